#!/usr/bin/env bash
# Times thumbnails of the command-line benchmark's JPEG photographs, long edge 800 at JPEG quality
# 80, with veskconv-cli (--jobs 1 and 2), vipsthumbnail, sharp (one file at a time and every file
# at once) and ImageMagick's mogrify, and prints one table of medians: wall time, CPU time (user +
# system) and peak resident memory. Each round runs every tool once, so the load of a shared
# machine hits all of them alike.
#
#   bench/thumbnails/run.sh [--rounds N] [--build DIR] [--corpus DIR]
#
#   --rounds  rounds to take medians over (default 3)
#   --build   a configured build folder; veskconv-cli is brought up to date in it
#             (default: a Release build in build-bench)
#   --corpus  the corpus folder, made or completed by bench/cli/make-corpus.sh
#             (default: bench/cli/corpus)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/cli/common.sh
source "$here/../cli/common.sh"

readonly long_edge=800 quality=80
readonly sharp_version=0.35.6
readonly tools=(veskconv1 veskconv2 vipsthumbnail sharp-sequential sharp-concurrent mogrify)

declare -A walls=() cpus=() peaks=() failed=() sizes=()
warnings=()

warn() {
  echo "warning: $*" >&2
  warnings+=("$*")
}

# The thumbnailers. Each reads $corpus/jpeg and writes OUTPUT/STEM.jpg; they run in a child shell
# under GNU time, so they see only exported functions and variables.

thumbnails_veskconv() {
  "$veskconv_cli" --to jpeg --quality "$quality" --long-edge "$long_edge" --exist overwrite --quiet \
    --jobs "$1" "$corpus"/jpeg/* -o "$output"
}

thumbnails_vipsthumbnail() { vipsthumbnail -s "$long_edge" -o "$output/%s.jpg[Q=$quality]" "$corpus"/jpeg/*; }

thumbnails_sharp() { node "$here/sharp_thumbnails.js" "$1" "$output" "$corpus"/jpeg/*; }

# /usr/bin's mogrify: ImageMagick 6 itself, whatever else comes first on PATH.
thumbnails_mogrify() {
  /usr/bin/mogrify -path "$output" -format jpg -thumbnail "${long_edge}x$long_edge" -quality "$quality" \
    "$corpus"/jpeg/*
}

run_tool() {
  case $1 in
    veskconv1) thumbnails_veskconv 1 ;;
    veskconv2) thumbnails_veskconv 2 ;;
    sharp-sequential) thumbnails_sharp sequential ;;
    sharp-concurrent) thumbnails_sharp concurrent ;;
    *) "thumbnails_$1" ;;
  esac
}

# Runs TOOL into an empty output folder under GNU time; adds its wall time (ms), CPU time (user +
# system, ms) and peak resident memory (KB) to its measurements.
time_run() {
  local tool=$1 start end elapsed user system peak
  rm -rf "$output"
  mkdir -p "$output"
  sync
  start=$(date +%s%N)
  if ! /usr/bin/time -f '%U %S %M' -o "$work/time" bash -c 'set -euo pipefail; "$@"' "$tool" run_tool "$tool"; then
    warn "$tool failed"
    failed[$tool]=1
    return
  fi
  end=$(date +%s%N)
  elapsed=$(((end - start) / 1000000))
  read -r user system peak < <(tail -n 1 "$work/time")
  walls[$tool]+=" $elapsed"
  cpus[$tool]+=" $(awk -v u="$user" -v s="$system" 'BEGIN { printf "%d", (u + s) * 1000 }')"
  ((peak > ${peaks[$tool]:-0})) && peaks[$tool]=$peak
  echo "  $tool: $elapsed ms, $((peak / 1024)) MiB" >&2
}

# Warns unless TOOL wrote, for every photograph, a JPEG file whose long edge is 800 and whose
# short edge is the photograph's scaled to it, give or take a pixel.
check_outputs() {
  local tool=$1 source stem file width height kind got_width got_height long short got_long got_short want_short
  for source in "$corpus"/jpeg/*; do
    stem=${source##*/}
    stem=${stem%.*}
    file=$output/$stem.jpg
    if [[ ! -f $file ]]; then
      warn "$tool: no $stem.jpg"
      continue
    fi
    read -r width height <<<"${sizes[$stem]}"
    read -r kind got_width got_height < <(identify -format '%m %w %h\n' "$file")
    long=$((width > height ? width : height)) short=$((width > height ? height : width))
    got_long=$((got_width > got_height ? got_width : got_height))
    got_short=$((got_width > got_height ? got_height : got_width))
    want_short=$(((short * long_edge + long / 2) / long))
    if [[ $kind != JPEG ]] || ((got_long != long_edge || got_short < want_short - 1 || got_short > want_short + 1)) ||
      (((width > height) != (got_width > got_height))); then
      warn "$tool: $stem.jpg is $kind $got_width x $got_height, expected JPEG of long edge $long_edge from $width x $height"
    fi
  done
}



tool_label() {
  case $1 in
    veskconv1) echo "veskconv-cli, --jobs 1" ;;
    veskconv2) echo "veskconv-cli, --jobs 2" ;;
    sharp-sequential) echo 'sharp, one file at a time' ;;
    sharp-concurrent) echo 'sharp, all files at once' ;;
    *) echo "$1" ;;
  esac
}

print_table() {
  local tool wall j1=''
  if [[ -n ${walls[veskconv1]:-} && -z ${failed[veskconv1]:-} ]]; then
    j1=$(median "${walls[veskconv1]}")
  fi
  echo "| tool | wall | CPU (user + system) | peak memory | wall / veskconv-cli, --jobs 1 |"
  echo "|---|---:|---:|---:|---:|"
  for tool in "${tools[@]}"; do
    if [[ -n ${failed[$tool]:-} || -z ${walls[$tool]:-} ]]; then
      echo "| $(tool_label "$tool") | failed | | | |"
      continue
    fi
    wall=$(median "${walls[$tool]}")
    printf '| %s | %s s | %s s | %d MiB | %s |\n' "$(tool_label "$tool")" "$(seconds "$wall")" \
      "$(seconds "$(median "${cpus[$tool]}")")" $((peaks[$tool] / 1024)) \
      "$([[ -n $j1 ]] && ratio "$wall" "$j1" || echo n/a)"
  done
}

print_versions() {
  echo "veskconv-cli $(git -C "$here" rev-parse --short HEAD), vips $(vips --version | sed 's/^vips-//')" \
    "(vipsthumbnail), sharp $(node -p "require('$here/sharp/node_modules/sharp').versions.sharp") with its libvips" \
    "$(node -p "require('$here/sharp/node_modules/sharp').versions.vips") (node $(node --version)," \
    "sharp concurrency $(node -p "require('$here/sharp/node_modules/sharp').concurrency()")), ImageMagick" \
    "$(dpkg-query -W -f='${Version}' imagemagick-6.q16) (mogrify); $(nproc) cores"
}

install_sharp() {
  command -v npm >/dev/null || install_missing_packages nodejs npm
  [[ $(node -p "require('$here/sharp/node_modules/sharp/package.json').version" 2>/dev/null) == "$sharp_version" ]] ||
    npm install --prefix "$here/sharp" --no-save --no-package-lock --no-audit --no-fund "sharp@$sharp_version"
}


read_picture_sizes() {
  local file stem
  for file in "$corpus"/jpeg/*; do
    stem=${file##*/}
    sizes[${stem%.*}]=$(identify -format '%w %h' "$file")
  done
}

run_rounds() {
  local round tool
  for ((round = 1; round <= rounds; round++)); do
    echo "round $round of $rounds" >&2
    for tool in "${tools[@]}"; do
      time_run "$tool"
      if ((round == 1)) && [[ -z ${failed[$tool]:-} ]]; then
        check_outputs "$tool"
      fi
    done
  done
}

main() {
  rounds=3 build='' corpus=$here/../cli/corpus
  while (($# > 0)); do
    case $1 in
      --rounds) rounds=$2 ;;
      --build) build=$(realpath "$2") ;;
      --corpus) corpus=$(realpath -m "$2") ;;
      *) echo "usage: $0 [--rounds N] [--build DIR] [--corpus DIR]" >&2 && exit 2 ;;
    esac
    shift 2
  done
  cd "$here/../.."

  install_missing_packages imagemagick libvips-tools time
  install_sharp
  veskconv_cli=''
  build_veskconv
  "$here/../cli/make-corpus.sh" "$corpus"
  corpus=$(realpath "$corpus")
  read_picture_sizes

  work=$corpus/thumbnails-run
  mkdir -p "$work"
  trap 'rm -rf "$work"' EXIT
  output=$work/out
  export corpus output here veskconv_cli long_edge quality
  export -f run_tool thumbnails_veskconv thumbnails_vipsthumbnail thumbnails_sharp thumbnails_mogrify

  cat "$corpus"/jpeg/* >/dev/null
  local started=$SECONDS
  run_rounds

  echo
  echo "$(print_versions); $rounds rounds in $(((SECONDS - started) / 60)) min, load average now" \
    "$(cut -d ' ' -f 1-3 /proc/loadavg)"
  echo "${#sizes[@]} JPEG photographs to long edge $long_edge, JPEG quality $quality. Medians of wall and CPU" \
    "time; peak memory is the largest over the rounds."
  echo
  print_table
  if ((${#warnings[@]} > 0)); then
    echo
    printf 'warning: %s\n' "${warnings[@]}"
  fi
}

main "$@"
