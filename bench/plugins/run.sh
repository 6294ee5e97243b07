#!/usr/bin/env bash
# The cost of running reader plug-ins out of process: a batch of GIF, TIFF and WebP pictures
# converted to BMP by veskconv-cli with --jobs 1 and --jobs 2, in process (--plugins-in-process)
# and through the plug-in host, each timed ROUNDS times (default 5) in turn; prints the medians.
#
#   bench/plugins/run.sh [BUILD] [ROUNDS]        (default: build, 5)
#
# BUILD is a configured build folder (an optimised one: Release or RelWithDebInfo).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
rounds=${2:-5}
readonly per_format=40 width=640 height=480

cmake --build "$build" --target veskconv-cli veskconv-spi-host ppm_to_webp gif_spi tiff_spi webp_spi >/dev/null

corpus=$build/plugin-corpus
if [[ ! -f $corpus/done ]]; then
  rm -rf "$corpus" && mkdir -p "$corpus"
  patterns=(gingham2 gingham3 madras tartan poles squig camo anticamo)
  for ((i = 0; i < per_format; ++i)); do
    ppm=$corpus/p$i.ppm
    ppmpat "-${patterns[i % ${#patterns[@]}]}" -randomseed=$i "$width" "$height" >"$ppm" 2>/dev/null
    pnmquant 256 "$ppm" 2>/dev/null | ppmtogif 2>/dev/null >"$corpus/g$i.gif"
    pnmtotiff -lzw "$ppm" 2>/dev/null >"$corpus/t$i.tif"
    "$build/bench/plugins/ppm_to_webp" "$ppm" "$corpus/w$i.webp"
    rm "$ppm"
  done
  touch "$corpus/done"
fi
files=("$corpus"/*.gif "$corpus"/*.tif "$corpus"/*.webp)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Prints "wall user+system" seconds of one batch; the host processes' time counts as the
# converter's children.
time_batch() {
  rm -f "$out"/*
  /usr/bin/time -f "%e %U %S" -o "$out.time" \
    "$build/app/veskconv-cli" --quiet --exist overwrite --to bmp "$@" "${files[@]}" -o "$out"
  awk '{printf "%s %.2f\n", $1, $2 + $3}' "$out.time"
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

declare -A wall cpu
modes=("in-process --jobs 1" "in-process --jobs 2" "host --jobs 1" "host --jobs 2")
for ((round = 0; round < rounds; ++round)); do
  for mode in "${modes[@]}"; do
    read -r placement option jobs <<<"$mode"
    extra=()
    [[ $placement == in-process ]] && extra=(--plugins-in-process)
    read -r w c < <(time_batch "${extra[@]}" "$option" "$jobs")
    wall[$mode]+="$w "
    cpu[$mode]+="$c "
  done
done

echo "${#files[@]} files (${per_format} each of GIF, TIFF, WebP, ${width} x ${height}), $rounds rounds, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-22s %10s %10s\n' mode "wall s" "CPU s"
for mode in "${modes[@]}"; do
  printf '%-22s %10s %10s\n' "$mode" "$(tr ' ' '\n' <<<"${wall[$mode]}" | grep . | median)" \
    "$(tr ' ' '\n' <<<"${cpu[$mode]}" | grep . | median)"
done
