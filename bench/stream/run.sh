#!/bin/bash
# Peak memory of the command-line converter streaming rows: a 20000 x 20000 PNG and baseline JPEG
# (made with netpbm and libjpeg's cjpeg from a generated picture) converted to every target and
# to a JPEG of long edge 2000, one file at a time, and a batch of photo-sized JPEG files. Prints
# one line per run: the source, the target, the peak resident memory in MB (/usr/bin/time's %M)
# and the seconds taken.
#
#   bench/stream/run.sh [BUILD_DIR [SIDE]]   (default: build, where app/veskconv-cli is built, and
#                                           20000 pixels a side)
set -euo pipefail
source "$(dirname "$0")/../cli/common.sh"
install_missing_packages netpbm libjpeg-turbo-progs time
build=${1:-build}
side=${2:-20000}
cli=$(realpath "$build/app/veskconv-cli")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A four-colour gradient: what matters here is the picture's size, not its content.
make_sources() {
  local side=$1 name=$2
  pamgradient red green blue white "$side" "$side" -maxval 255 | pamtopnm > "$work/$name.ppm"
  pnmtopng "$work/$name.ppm" > "$work/$name.png"
  cjpeg -quality 90 "$work/$name.ppm" > "$work/$name.jpg"
  rm "$work/$name.ppm"
}

# Converts with the options given and prints the peak memory; the targets go afterwards.
measure() {
  local label=$1 target=$2
  shift 2
  mkdir -p "$work/out"
  /usr/bin/time -f "%M %e" -o "$work/time" \
    "$cli" --jobs 1 --max-pixels 0 --exist overwrite --quiet "$@" -o "$work/out" >/dev/null
  read -r kilobytes seconds < "$work/time"
  printf '%-26s %-22s %6d MB %8s s\n' "$label" "$target" $((kilobytes / 1024)) "$seconds"
  rm -rf "$work/out"
}

make_sources "$side" large
for source in large.png large.jpg; do
  label="$source ($side x $side)"
  measure "$label" jpeg --to jpeg "$work/$source"
  measure "$label" "progressive jpeg" --to jpeg --progressive "$work/$source"
  measure "$label" png --to png "$work/$source"
  measure "$label" bmp --to bmp "$work/$source"
  measure "$label" "jpeg, long edge 2000" --to jpeg --long-edge 2000 "$work/$source"
done
rm "$work"/large.*

# A batch of twelve 4000 x 3000 photo-sized files.
for n in $(seq 1 12); do
  pamgradient red green blue white 4000 3000 -maxval 255 | pamtopnm | cjpeg -quality 90 > "$work/photo-$n.jpg"
done
for target in jpeg png bmp; do measure "12 photos (4000 x 3000)" "$target" --to "$target" "$work"/photo-*.jpg; done
