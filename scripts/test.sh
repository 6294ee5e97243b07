#!/usr/bin/env bash
# Builds VeskConv and runs every test: once in an optimised build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer; when clang is present, it also checks the parallel batch under
# ThreadSanitizer and briefly fuzzes the readers.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

build_and_test() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DVESK_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== Release build"
build_and_test build -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "== Sanitized build"
build_and_test build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=ON

if command -v clang++ >/dev/null 2>&1; then
  echo "== Parallel batch under ThreadSanitizer"
  scripts/race-check.sh
  echo "== Fuzzing"
  scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
fi
