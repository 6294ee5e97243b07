#!/usr/bin/env bash
# Builds VeskConv and runs every test: once in an optimised build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer; then it checks the parallel batch under ThreadSanitizer and fuzzes
# the readers briefly from their kept corpora. The time of each phase is printed at the end, also
# when a phase fails.
#
#   scripts/test.sh           everything
#   scripts/test.sh --quick   the optimised build and its tests only
set -euo pipefail
cd "$(dirname "$0")/.."

quick=false
case "${1:-}" in
  --quick) quick=true ;;
  "") ;;
  *)
    echo "usage: scripts/test.sh [--quick]" >&2
    exit 2
    ;;
esac

jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

phases=()
current=
started=$SECONDS
phase_started=$SECONDS

minutes() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

begin_phase() {
  current=$1
  phase_started=$SECONDS
  echo "== $current"
}

end_phase() {
  phases+=("$(printf '%-36s %7s' "$current" "$(minutes $((SECONDS - phase_started)))")")
  current=
}

summary() {
  local status=$?
  [ -n "$current" ] && phases+=("$(printf '%-36s %7s  (failed)' "$current" "$(minutes $((SECONDS - phase_started)))")")
  echo
  echo "== Time per phase"
  printf '%s\n' "${phases[@]}"
  printf '%-36s %7s\n' "total" "$(minutes $((SECONDS - started)))"
  exit "$status"
}
trap summary EXIT

configure_and_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DVESK_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
}

run_tests() {
  ctest --test-dir "$1" --output-on-failure -j "$jobs"
}

begin_phase "set-up"
scripts/setup.sh
end_phase

# Benchmarks run by hand only (bench/README.md), so the test builds leave them out.
begin_phase "release build"
configure_and_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_BENCH=OFF
end_phase
begin_phase "release tests"
run_tests build
end_phase

$quick && exit 0

# The sanitizers' build uses clang, which compiles instrumented code in less than half gcc's time
# (and so also checks that the code builds warning-free with a second compiler).
begin_phase "sanitized build"
configure_and_build build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=ON -DVESK_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
end_phase
begin_phase "sanitized tests"
run_tests build-sanitize
end_phase

begin_phase "parallel batch under ThreadSanitizer"
scripts/race-check.sh
end_phase
begin_phase "fuzzing"
scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
end_phase
