#!/usr/bin/env bash
# A throwaway PostgreSQL server for the test suite.
#   test-server.sh start DIR   creates a cluster in DIR (removing one left
#                              there by an interrupted run) and starts it,
#                              listening only on a Unix socket in DIR
#   test-server.sh start DIR tls
#                              the same, also listening on 127.0.0.1 with
#                              TLS only, on a free port written to DIR/port,
#                              with its own CA (DIR/ca.crt) and a server
#                              certificate for localhost
#   test-server.sh stop DIR    stops it and removes DIR
# TEST_SERVER_OPTIONS adds server settings to the start (e.g. the
# benchmark's "-c shared_buffers=2GB").
# The server runs as an unprivileged account (the tests may run as root,
# which the server refuses), trusts only its own account's connections
# through its socket, whose folder only that account and root can enter
# (every other role logs on with its password, by SCRAM), and skips the
# disk flushes a throwaway cluster does not need.
set -euo pipefail
action=${1:?start or stop}
dir=${2:?folder}
mode=${3:-}
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -n "$bindir" ] || { echo "test-server: PostgreSQL is not installed (scripts/install-deps.sh installs it)" >&2; exit 1; }

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}

stop() {
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}

case "$action" in
  start)
    stop
    mkdir -p "$dir"
    chmod 700 "$dir"
    [ "$(id -u)" -eq 0 ] && chown nobody "$dir"
    as_owner "$bindir/initdb" -D "$dir/data" -U tolvane --auth=trust --encoding=UTF8 --locale=C >"$dir/initdb.log" 2>&1 \
      || { cat "$dir/initdb.log" >&2; exit 1; }
    cat >"$dir/data/pg_hba.conf" <<HBA
local   all all scram-sha-256
hostssl all all 127.0.0.1/32 scram-sha-256
HBA
    sed -i '1i local   all tolvane trust' "$dir/data/pg_hba.conf"
    options="-c listen_addresses='' -k $dir -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200"
    if [ "$mode" = tls ]; then
      port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
      openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tolvane test CA" \
        -keyout "$dir/ca.key" -out "$dir/ca.crt" >/dev/null 2>&1
      openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$dir/data/server.key" \
        -out "$dir/server.csr" >/dev/null 2>&1
      printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$dir/san.ext"
      openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" -CAcreateserial -days 2 \
        -extfile "$dir/san.ext" -out "$dir/data/server.crt" >/dev/null 2>&1
      chmod 600 "$dir/data/server.key"
      [ "$(id -u)" -eq 0 ] && chown nobody "$dir/data/server.key" "$dir/data/server.crt"
      chmod 644 "$dir/ca.crt"
      echo "$port" >"$dir/port"
      options="-c listen_addresses='127.0.0.1' -p $port -k $dir -c ssl=on -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=50"
    fi
    options="$options ${TEST_SERVER_OPTIONS:-}"
    as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 -o "$options" \
      start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
    echo "test-server: running in $dir"
    ;;
  stop)
    stop
    echo "test-server: stopped and removed $dir"
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
