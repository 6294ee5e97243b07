#!/bin/sh
# Builds row_writer_memory and writes a 20000 x 20000 picture to each target format, printing
# each writer's peak resident memory. The files go to a temporary folder removed afterwards.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
cmake --build "$root/build" --target row_writer_memory >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for format in jpeg png bmp; do
    "$root/build/bench/rows/row_writer_memory" "$format" "$out/picture.$format" "$@"
    ls -l "$out/picture.$format" | awk '{ printf "  file: %.1f MB\n", $5 / 1048576 }'
done
