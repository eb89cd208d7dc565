#!/usr/bin/env bash
# Installs the library from BUILD_DIR into a scratch prefix, builds the consumer project
# against it (and once more through add_subdirectory), and runs every check program.
# Usage: run.sh SOURCE_DIR BUILD_DIR SCRATCH_DIR [CXX_FLAGS]
set -euo pipefail
src=$1 build=$2 scratch=$3 flags=${4:-}
rm -rf "$scratch"
mkdir -p "$scratch"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
# Internals stay out of the installed headers.
if find "$scratch/prefix/include" -path '*/detail/*' | grep -q .; then
  echo "internal headers were installed:" >&2
  find "$scratch/prefix/include" -path '*/detail/*' >&2
  exit 1
fi

run_checks() {
  local dir=$1
  local found=0
  for exe in "$dir"/*_check; do
    [ -x "$exe" ] || continue
    found=1
    echo "== $(basename "$exe")"
    "$exe"
  done
  [ "$found" = 1 ]
}

echo "-- find_package on the installed prefix"
cmake -S "$src/tests/consumer" -B "$scratch/installed" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_PREFIX_PATH="$scratch/prefix" -DCALDRIN_TEST_ROOT="$src" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$scratch/installed" >/dev/null
run_checks "$scratch/installed"

echo "-- add_subdirectory of the source tree"
cmake -S "$src/tests/consumer" -B "$scratch/subdir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCALDRIN_SOURCE_DIR="$src" -DCALDRIN_TEST_ROOT="$src" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$scratch/subdir" >/dev/null
run_checks "$scratch/subdir"
