#!/usr/bin/env bash
# Installs what is missing, builds a release and opens the registration wizard.
#   ./run.sh                       against a caldrin-server started here on 127.0.0.1 (a free
#                                  port, a fresh database), stopped when the wizard closes
#   ./run.sh --server HOST[:PORT]  (or any other option of caldrin) without a local server
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCALDRIN_BUILD_TESTS=OFF >/dev/null

if [ $# -gt 0 ]; then
  cmake --build "$build" --target caldrin
  exec "$build/app/caldrin" "$@"
fi

cmake --build "$build" --target caldrin caldrin-server
server_bin="$build/tools/server/caldrin-server"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/caldrin-run.XXXXXX")
server_pid=""
stop_server() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$server_bin" --listen 127.0.0.1:0 --db "$scratch/accounts.db" >"$scratch/server.out" 2>"$scratch/server.err" &
server_pid=$!

# The server writes its login address as the first line of its output.
address=""
for _ in $(seq 1 100); do
  if [ -s "$scratch/server.out" ]; then
    address=$(head -n 1 "$scratch/server.out" | grep -oE '[0-9]+(\.[0-9]+){3}:[0-9]+' | head -n 1 || true)
    [ -n "$address" ] && break
  fi
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "run.sh: caldrin-server stopped at start:" >&2
    cat "$scratch/server.err" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$address" ]; then
  echo "run.sh: caldrin-server gave no login address within 10 seconds" >&2
  exit 1
fi

echo "caldrin-server listens on $address (database in $scratch)" >&2
"$build/app/caldrin" --server "$address"
