#!/bin/sh
# Kills a process that saves incidents and analyses at random moments, N
# times, then checks the database: the engine's integrity check and that
# every save was written whole or not at all. Not part of the test run.
#
#   tools/kill-loop.sh N             (BUILD_DIR defaults to ./build)
#   tools/kill-loop.sh --submit N    (SUBMIT_DELAY_MS: the server's reply delay, default 250;
#                                     KILL_AT_MS: kill every round at this moment instead of a random one)
#
# Ends with the line: kills=N inconsistencies=K integrity=ok|failed
#
#   tools/kill-loop.sh --server N    the same against a throwaway PostgreSQL
#                                    server (scripts/test-server.sh) instead of
#                                    the embedded file; the integrity check is
#                                    the server's amcheck. --server may also
#                                    come before --submit.
#
# With --submit, each round adds a few incidents waiting to be sent and
# presses Submit against the local VELM server (tools/velm_server), which
# answers after a delay; the round is killed at a random moment. Afterwards
# every incident the server imported must be marked as submitted or named
# by an open submission record (so that the next Submit asks about it), no
# incident may be marked that the server did not import, and no incident
# may have reached the server more often than the user agreed to send it
# again. Ends with the line:
#   kills=N accepted=A silent_duplicates=K marked_unaccepted=M
# (accepted: incidents the server imported; silent_duplicates: imports
# beyond those the user agreed to, plus imported incidents that the next
# Submit would send again without asking).
set -eu
SUBMIT=0
ON_SERVER=0
while [ $# -gt 0 ]; do
    case "$1" in
        --submit) SUBMIT=1; shift ;;
        --server) ON_SERVER=1; shift ;;
        *) break ;;
    esac
done
N=${1:-200}
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
[ -f "$BUILD_DIR/build.ninja" ] || cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
export QT_QPA_PLATFORM=offscreen
WORK=$(mktemp -d)
SERVER_PID=
# The database server's folder is its own: the server runs as another
# account, which may not enter WORK.
PG_DIR=
cleanup() {
    if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
    if [ -n "$PG_DIR" ]; then bash scripts/test-server.sh stop "$PG_DIR" >/dev/null || true; fi
    rm -rf "$WORK"
}
trap cleanup EXIT
if [ "$ON_SERVER" = 1 ]; then
    PG_DIR=$(mktemp -d /tmp/tolvane-kill-pg-XXXXXX)
    bash scripts/test-server.sh start "$PG_DIR" >/dev/null
    psql -q -X -v ON_ERROR_STOP=1 "host=$PG_DIR user=tolvane dbname=postgres" \
        -c "CREATE DATABASE killloop TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'"
    export TOLVANE_KILL_LOOP_SERVER="host=$PG_DIR user=tolvane dbname=killloop"
fi

# A random number of milliseconds from $1 to $2.
random_ms() {
    awk -v r="$(od -An -N4 -tu4 /dev/urandom)" -v lo="$1" -v hi="$2" 'BEGIN { printf "%d", lo + r % (hi - lo + 1) }'
}
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

if [ "$SUBMIT" = 1 ]; then
    cmake --build "$BUILD_DIR" --target tolvane_killloop velm_server >/dev/null
    EXE="$BUILD_DIR/bin/tolvane_killloop"
    DELAY=${SUBMIT_DELAY_MS:-250}
    "$BUILD_DIR/bin/velm_server" --port 0 --cert-dir "$WORK/certs" --record "$WORK/requests" --delay "$DELAY" \
        >"$WORK/server.out" 2>"$WORK/server.err" &
    SERVER_PID=$!
    tries=0
    while ! grep -q 'listening on' "$WORK/server.out" 2>/dev/null; do
        tries=$((tries + 1))
        if [ "$tries" -gt 300 ]; then cat "$WORK/server.err" >&2; echo "velm_server did not start" >&2; exit 1; fi
        sleep 0.1
    done
    PORT=$(sed -n 's|.*https://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$WORK/server.out" | head -n 1)
    DB="$WORK/db"
    "$EXE" submit-setup "$DB" "$PORT" "$WORK/certs/ca.pem"
    # One round left to finish shows how long a round takes; the kills fall
    # anywhere from shortly after the start to the end of a round.
    start=$(now_ms)
    "$EXE" submit "$DB" 100000 >/dev/null 2>>"$WORK/worker.log"
    ROUND_MS=$(( $(now_ms) - start ))
    LOW=$(( ROUND_MS / 5 ))
    HIGH=$(( ROUND_MS + ROUND_MS / 10 ))
    kills=0
    while [ "$kills" -lt "$N" ]; do
        "$EXE" submit "$DB" "$kills" >/dev/null 2>>"$WORK/worker.log" &
        pid=$!
        sleep "$(awk -v ms="${KILL_AT_MS:-$(random_ms "$LOW" "$HIGH")}" 'BEGIN { printf "%.3f", ms / 1000 }')"
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        kills=$((kills + 1))
    done
    "$EXE" submit-check "$DB" "$WORK/requests" >"$WORK/check.out" 2>>"$WORK/check.log"
    if [ -s "$WORK/check.log" ]; then cat "$WORK/check.log" >&2; fi
    [ -n "${KILL_AT_MS:-}" ] && LOW=$KILL_AT_MS && HIGH=$KILL_AT_MS
    echo "round=${ROUND_MS}ms kills_from=${LOW}ms to=${HIGH}ms server_delay=${DELAY}ms $(head -n 1 "$WORK/check.out")"
    echo "kills=$N $(tail -n 1 "$WORK/check.out")"
    exit 0
fi

cmake --build "$BUILD_DIR" --target tolvane_killloop >/dev/null
EXE="$BUILD_DIR/bin/tolvane_killloop"
"$EXE" create "$WORK"
kills=0
while [ "$kills" -lt "$N" ]; do
    "$EXE" work "$WORK" "$kills" >/dev/null 2>>"$WORK/worker.log" &
    pid=$!
    # Between 0.3 and 1.5 seconds: past the start, in the middle of saves.
    sleep "$(awk -v r="$(od -An -N2 -tu2 /dev/urandom)" 'BEGIN { printf "%.3f", 0.3 + (r % 1200) / 1000 }')"
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    kills=$((kills + 1))
done
result=$("$EXE" check "$WORK" 2>>"$WORK/check.log")
if [ -s "$WORK/check.log" ]; then cat "$WORK/check.log" >&2; fi
echo "kills=$N $result"
