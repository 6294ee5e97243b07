#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds (default
# 30) on a scratch copy of its seed corpus. A crash fails the script and leaves the input in
# build-fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVESK_FUZZ=ON
cmake --build build-fuzz

# Each target <name>_fuzzer seeds from fuzz/seeds/<name>/.
for seedDir in fuzz/seeds/*/; do
  name=$(basename "$seedDir")
  target=${name}_fuzzer
  corpus=build-fuzz/corpus/$target
  findings=build-fuzz/findings/$target
  rm -rf "$corpus"
  mkdir -p "$corpus" "$findings"
  cp "$seedDir"* "$corpus"/
  echo "fuzzing $target for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=1 build-fuzz/fuzz/"$target" "$corpus" \
    -max_total_time="$seconds" -rss_limit_mb=4096 -artifact_prefix="$findings"/ -print_final_stats=1 \
    2>&1 | tail -n 15
done
