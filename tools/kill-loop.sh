#!/bin/sh
# Kills a process that saves incidents and analyses at random moments, N
# times, then checks the database: the engine's integrity check and that
# every save was written whole or not at all. Not part of the test run.
#
#   tools/kill-loop.sh N        (BUILD_DIR defaults to ./build)
#
# Ends with the line: kills=N inconsistencies=K integrity=ok|failed
set -eu
N=${1:-200}
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
[ -f "$BUILD_DIR/build.ninja" ] || cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
cmake --build "$BUILD_DIR" --target tolvane_killloop >/dev/null
EXE="$BUILD_DIR/bin/tolvane_killloop"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export QT_QPA_PLATFORM=offscreen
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
