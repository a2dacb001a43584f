#!/bin/sh
# A load run against a throwaway PostgreSQL server (scripts/test-server.sh):
# N copies of the program, each logged on with the server role of a user of
# one of two hospitals, open incidents of both hospitals and change and save
# their own hospital's incidents and analyses for SECONDS seconds while
# copies are killed at random (SIGKILL) and started again; the server's row
# security must keep every other hospital's incident from them (each such
# try is counted on the line refused_other_hospital=R opened_other_hospital=0).
# Then the database is checked:
# no lost update (each save's history row follows the one before it and the
# stored value is the last one's), no incident of one hospital changed by a
# user of the other, no lock left that keeps a new copy from an incident, and
# the server's integrity (amcheck). Not part of the test run.
#
#   tools/server-load.sh N SECONDS      (BUILD_DIR defaults to ./build;
#                                        INCIDENTS, default 200, over both hospitals)
#
# Ends with the line:
#   clients=N saves=S lost=0 cross_hospital=0 stale_locks=0
set -eu
N=${1:?usage: tools/server-load.sh N SECONDS}
SECONDS_TO_RUN=${2:?usage: tools/server-load.sh N SECONDS}
INCIDENTS=${INCIDENTS:-200}
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
[ -f "$BUILD_DIR/build.ninja" ] || cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
cmake --build "$BUILD_DIR" --target tolvane_serverload >/dev/null
EXE="$BUILD_DIR/bin/tolvane_serverload"
export QT_QPA_PLATFORM=offscreen

WORK=$(mktemp -d)
# The database server's folder is its own: the server runs as another
# account, which may not enter WORK.
PG_DIR=$(mktemp -d /tmp/tolvane-load-pg-XXXXXX)
PIDS=""
cleanup() {
    for p in $PIDS; do kill -9 "$p" 2>/dev/null || true; done
    bash scripts/test-server.sh stop "$PG_DIR" >/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
bash scripts/test-server.sh start "$PG_DIR" >/dev/null
psql -q -X -v ON_ERROR_STOP=1 "host=$PG_DIR user=tolvane dbname=postgres" \
    -c "CREATE DATABASE loadrun TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'"
# The owner (the server's own account, trusted on its socket) sets up and
# checks; every user logs on with his own role and password.
DB="host=$PG_DIR user=tolvane dbname=loadrun"
USERS_DB="host=$PG_DIR dbname=loadrun"
NUMBERS="$WORK/incidents"
"$EXE" setup "$DB" "$USERS_DB" "$INCIDENTS" "$NUMBERS" >"$WORK/setup.out"

USERS="admin1 review1 admin2 review2"
# The user of client $1: the four users in turn.
user_of() { echo "$USERS" | awk -v i="$1" '{ print $((i % NF) + 1) }'; }
random_below() { awk -v r="$(od -An -N4 -tu4 /dev/urandom)" -v n="$1" 'BEGIN { printf "%d", r % n }'; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

seed=0
start_client() {
    seed=$((seed + 1))
    "$EXE" work "$USERS_DB" "$(user_of "$1")" "$seed" "$NUMBERS" >>"$WORK/tries-$1.out" 2>>"$WORK/worker-$1.log" &
    echo $!
}
i=0
while [ "$i" -lt "$N" ]; do
    eval "pid_$i=$(start_client "$i")"
    i=$((i + 1))
done
all_pids() { j=0; while [ "$j" -lt "$N" ]; do eval "printf '%s ' \$pid_$j"; j=$((j + 1)); done; }
PIDS=$(all_pids)

started=$(now_ms)
end=$((started + SECONDS_TO_RUN * 1000))
kills=0
while [ "$(now_ms)" -lt "$end" ]; do
    # Every 0.5 to 3 seconds one client, chosen at random, is killed and
    # started again.
    sleep "$(awk -v r="$(od -An -N2 -tu2 /dev/urandom)" 'BEGIN { printf "%.3f", 0.5 + (r % 2500) / 1000 }')"
    [ "$(now_ms)" -lt "$end" ] || break
    k=$(random_below "$N")
    eval "victim=\$pid_$k"
    kill -9 "$victim" 2>/dev/null || true
    wait "$victim" 2>/dev/null || true
    kills=$((kills + 1))
    eval "pid_$k=$(start_client "$k")"
    PIDS=$(all_pids)
done
# Time is up: every client stops where it is.
for p in $PIDS; do kill -9 "$p" 2>/dev/null || true; done
for p in $PIDS; do wait "$p" 2>/dev/null || true; done
PIDS=""
ran=$(( $(now_ms) - started ))

"$EXE" check "$DB" "$N" >"$WORK/check.out" 2>"$WORK/check.log" || true
if [ -s "$WORK/check.log" ]; then head -n 50 "$WORK/check.log" >&2; fi
errors=$(cat "$WORK"/worker-*.log 2>/dev/null | grep -c '' || true)
echo "$(cat "$WORK/setup.out") ran=${ran}ms kills=$kills worker_messages=$errors"
refused=$(cat "$WORK"/tries-*.out 2>/dev/null | grep -c '^refused ' || true)
opened=$(cat "$WORK"/tries-*.out 2>/dev/null | grep -c '^opened ' || true)
echo "refused_other_hospital=$refused opened_other_hospital=$opened"
head -n 1 "$WORK/check.out"
if [ -n "${LOAD_KEEP_LOGS:-}" ]; then cat "$WORK"/worker-*.log > "$LOAD_KEEP_LOGS" 2>/dev/null || true; fi
tail -n 1 "$WORK/check.out"
