#!/usr/bin/env bash
# The cost of running reader plug-ins out of process: batches of GIF, TIFF and WebP pictures
# converted to BMP by veskconv-cli with --jobs 1 and --jobs 2, in process (--plugins-in-process)
# and through the plug-in host, each timed ROUNDS times (default 5) in turn; prints the medians
# and, from the CPU times at --jobs 1, the hosts' cost at start and per file. Two batches: many
# small pictures (the worst case for a cost per file) and fewer photo-sized ones. The cost at
# start (a host per plug-in found, and one per plug-in and job that reads) is what one picture of
# each format costs more through the hosts; the cost per file is the rest, spread over the others.
#
#   bench/plugins/run.sh [BUILD] [ROUNDS]        (default: build, 5)
#
# BUILD is a configured build folder (an optimised one: Release or RelWithDebInfo).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
rounds=${2:-5}

cmake --build "$build" --target veskconv-cli veskconv-spi-host ppm_to_webp gif_spi tiff_spi webp_spi >/dev/null

# make_corpus FOLDER COUNT WIDTH HEIGHT: COUNT pictures of each format, made once.
make_corpus() {
  local corpus=$1 count=$2 width=$3 height=$4
  [[ -f $corpus/done ]] && return
  rm -rf "$corpus" && mkdir -p "$corpus"
  local patterns=(gingham2 gingham3 madras tartan poles squig camo anticamo)
  for ((i = 0; i < count; ++i)); do
    local ppm=$corpus/p$i.ppm
    ppmpat "-${patterns[i % ${#patterns[@]}]}" -randomseed=$i "$width" "$height" >"$ppm" 2>/dev/null
    pnmquant 256 "$ppm" 2>/dev/null | ppmtogif 2>/dev/null >"$corpus/g$i.gif"
    pnmtotiff -lzw "$ppm" 2>/dev/null >"$corpus/t$i.tif"
    "$build/bench/plugins/ppm_to_webp" "$ppm" "$corpus/w$i.webp"
    rm "$ppm"
  done
  touch "$corpus/done"
}

out=$(mktemp -d)
trap 'rm -rf "$out" "$out.time"' EXIT

# Prints "wall user+system" seconds of one batch; the host processes' time counts as the
# converter's children.
time_batch() {
  rm -f "$out"/*
  /usr/bin/time -f "%e %U %S" -o "$out.time" \
    "$build/app/veskconv-cli" --quiet --exist overwrite --to bmp "$@" "${files[@]}" -o "$out"
  awk '{printf "%s %.3f\n", $1, $2 + $3}' "$out.time"
}

median() { tr ' ' '\n' | grep . | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# The extra CPU seconds of the hosts for one picture of each format at --jobs 1: their start-up.
start_cost() {
  local corpus=$build/plugin-corpus-$1 inproc=() host=()
  files=("$corpus"/g0.gif "$corpus"/t0.tif "$corpus"/w0.webp)
  for ((round = 0; round < rounds; ++round)); do
    inproc+=("$(time_batch --plugins-in-process --jobs 1 | cut -d' ' -f2)")
    host+=("$(time_batch --jobs 1 | cut -d' ' -f2)")
  done
  awk -v inproc="$(median <<<"${inproc[*]}")" -v host="$(median <<<"${host[*]}")" 'BEGIN {printf "%.3f", host - inproc}'
}

# bench_set NAME COUNT WIDTH HEIGHT
bench_set() {
  local corpus=$build/plugin-corpus-$1
  make_corpus "$corpus" "$2" "$3" "$4"
  local start
  start=$(start_cost "$1")
  files=("$corpus"/*.gif "$corpus"/*.tif "$corpus"/*.webp)
  declare -A wall cpu
  local modes=("in-process --jobs 1" "in-process --jobs 2" "host --jobs 1" "host --jobs 2")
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
  echo "$1: ${#files[@]} files ($2 each of GIF, TIFF, WebP, $3 x $4), $rounds rounds, load $(cut -d' ' -f1-3 /proc/loadavg)"
  printf '%-22s %10s %10s\n' mode "wall s" "CPU s"
  for mode in "${modes[@]}"; do
    printf '%-22s %10s %10s\n' "$mode" "$(median <<<"${wall[$mode]}")" "$(median <<<"${cpu[$mode]}")"
  done
  awk -v inproc="$(median <<<"${cpu["in-process --jobs 1"]}")" -v host="$(median <<<"${cpu["host --jobs 1"]}")" \
    -v n="${#files[@]}" -v start="$start" 'BEGIN {
      printf "hosts at start %.0f ms of CPU; per file %.2f ms of CPU, %.1f %% of the batch at --jobs 1\n\n",
        start * 1000, (host - inproc - start) * 1000 / (n - 3), (host - inproc - start) * 100 / host}'
}

bench_set small 40 640 480
bench_set photo 10 1920 1280
