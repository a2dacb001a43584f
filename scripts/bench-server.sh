#!/usr/bin/env bash
# The benchmark on a database server: starts a throwaway PostgreSQL server
# (scripts/test-server.sh) unless BENCH_SERVER names one (a connection string
# without dbname), runs BUILD/bench/tolvane_bench_server against it, and
# stops the throwaway server at the end. The generated database lives only
# as long as the throwaway server; on a named server it is kept and reused.
#   scripts/bench-server.sh BUILD_DIR
set -euo pipefail
build=${1:?build folder}
cd "$(dirname "$0")/.."
pg_dir=
cleanup() {
  if [ -n "$pg_dir" ]; then bash scripts/test-server.sh stop "$pg_dir" >/dev/null || true; fi
}
trap cleanup EXIT
if [ -z "${BENCH_SERVER:-}" ]; then
  pg_dir=$(mktemp -d /tmp/tolvane-bench-pg-XXXXXX)
  # A server for a hospital network keeps its hot tables in its own cache;
  # PostgreSQL's default (128 MB) is sized for a small machine, not for a
  # million incidents. The tests' servers keep the default.
  TEST_SERVER_OPTIONS="-c shared_buffers=${BENCH_SHARED_BUFFERS:-2GB}" \
    bash scripts/test-server.sh start "$pg_dir" >/dev/null
  export BENCH_SERVER="host=$pg_dir user=tolvane"
fi
"$build/bench/tolvane_bench_server"
