#!/usr/bin/env bash
# Converts the test pictures to every target with several files at once, in a ThreadSanitizer
# build of the command-line converter: a data race between files in flight fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-tsan
# Line tables are all a race report needs, and take a fraction of full debug information's
# compile time.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_WERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVESK_TSAN=ON -DVESK_TESTS=OFF -DVESK_BENCH=OFF \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG"
cmake --build "$build" --target veskconv-cli

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Every kind of source, the plug-in formats and metafiles among them; some must fail to convert.
mapfile -t sources < <(find tests/data/bmp tests/data/dib tests/data/icon tests/data/lz \
  tests/data/metafile tests/data/spi tests/data/pngsuite -maxdepth 1 -type f | sort)

export TSAN_OPTIONS="halt_on_error=1 exitcode=66"
for target in jpeg png bmp "bmp --resize 50,75" lz; do
  out="$scratch/${target//[^a-z0-9]/_}"
  mkdir -p "$out"
  echo "converting ${#sources[@]} files to $target, 4 at a time"
  status=0
  # shellcheck disable=SC2086 # the target carries its options
  "$build/app/veskconv-cli" --to $target --jobs 4 --quiet "${sources[@]}" -o "$out" \
    2>"$scratch/errors" || status=$?
  # 1 only says that some sources failed, as some must.
  if [ "$status" -gt 1 ]; then
    cat "$scratch/errors"
    exit 1
  fi
done
echo "no data races"
