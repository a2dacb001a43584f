#!/usr/bin/env bash
# Starts the built program once, offscreen, from a fresh program folder: it
# creates and seeds a new database, logs on as the first user with the
# initial password, shows the main window and closes. Fails unless all of
# that happened and the program exited cleanly.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$here/$build/bin/Tolvane" "$dir/"
cp -r "$here/$build/bin/help" "$dir/" 2>/dev/null || true
password=${TOLVANE_INITIAL_PASSWORD:-velm}
set +e
QT_QPA_PLATFORM=offscreen TOLVANE_SMOKE_LOGON="super:$password" timeout 120 "$dir/Tolvane" >"$dir/out.txt" 2>&1
rc=$?
set -e
cat "$dir/out.txt"
if [ $rc -ne 0 ]; then
    echo "smoke start: FAILED (exit $rc)"
    exit 1
fi
if ! grep -q "smoke: main window shown" "$dir/out.txt"; then
    echo "smoke start: FAILED (the main window was not shown)"
    exit 1
fi
if [ ! -f "$dir/Live/Tolvane.db" ]; then
    echo "smoke start: FAILED (no database was created)"
    exit 1
fi
echo "smoke start: ok"
