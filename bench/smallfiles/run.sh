#!/usr/bin/env bash
# Times many small pictures converted in one process: 2,000 PNG files of 96 x 64 (made here with
# netpbm, each a different gradient) to JPEG at quality 80, by veskconv-cli (--jobs 1 and 2), by
# Pillow in one Python process, by GraphicsMagick's and ImageMagick's mogrify, and prints a table of
# medians of wall and CPU time, then the system calls veskconv-cli makes per file (strace -c).
# What each file costs beyond its pixels shows here: opening, reading headers, handing work to
# the jobs. Each round runs every tool once, so the load of a shared machine hits all alike.
#
#   bench/smallfiles/run.sh [--rounds N] [--build DIR] [--files N]
#
#   --rounds  rounds to take medians over (default 3)
#   --build   a configured build folder; veskconv-cli is brought up to date in it
#             (default: a Release build in build-bench)
#   --files   how many pictures (default 2000); they are made once in build-bench/smallfiles
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/cli/common.sh
source "$here/../cli/common.sh"

readonly tools=(veskconv1 veskconv2 pillow graphicsmagick imagemagick)
readonly width=96 height=64 quality=80
declare -A walls=() cpus=() failed=()
warnings=()

warn() {
  echo "warning: $*" >&2
  warnings+=("$*")
}

# Each picture its own gradient, so that no two files compress alike.
make_pictures() {
  local count=$1 n colour
  mkdir -p "$pictures"
  for ((n = 1; n <= count; n++)); do
    [[ -s $pictures/p$n.png ]] && continue
    colour=$(printf 'rgb:%02x/%02x/%02x' $((n * 37 % 256)) $((n * 91 % 256)) $((n * 13 % 256)))
    pamgradient "$colour" rgb:ff/ff/ff rgb:00/00/00 "$colour" "$width" "$height" | pamtopnm | pnmtopng >"$pictures/p$n.png" 2>/dev/null
  done
  find "$pictures" -name 'p*.png' | sort -V | head -n "$count" >"$work/files"
  sed 's|.*/||' "$work/files" >"$work/names"
}

run_tool() {
  case $1 in
    veskconv1 | veskconv2)
      xargs -d '\n' -a "$work/files" "$veskconv_cli" --to jpeg --quality "$quality" --jobs "${1#veskconv}" \
        --exist overwrite --quiet -o "$output" ;;
    # Debian's Python, whatever else may come first on PATH.
    pillow) xargs -d '\n' -a "$work/files" /usr/bin/python3 "$here/../cli/pillow_convert.py" jpeg "$output" ;;
    # gm writes each file's path below the output folder: it is given names in the pictures' folder.
    graphicsmagick)
      cd "$pictures" && xargs -d '\n' -a "$work/names" gm mogrify -output-directory "$output" -format jpg \
        -quality "$quality" -sampling-factor 2x2 ;;
    imagemagick)
      xargs -d '\n' -a "$work/files" /usr/bin/mogrify -path "$output" -format jpg -quality "$quality" \
        -sampling-factor 2x2,1x1,1x1 ;;
  esac
}
export -f run_tool

time_run() {
  local tool=$1 start end user system
  rm -rf "$output"
  mkdir -p "$output"
  sync
  start=$(date +%s%N)
  if ! /usr/bin/time -f '%U %S' -o "$work/time" bash -c 'set -euo pipefail; run_tool "$@"' _ "$tool"; then
    warn "$tool failed"
    failed[$tool]=1
    return
  fi
  end=$(date +%s%N)
  local written
  written=$(find "$output" -name '*.jpg' | wc -l)
  ((written == $(wc -l <"$work/files"))) || warn "$tool wrote $written files"
  read -r user system < <(tail -n 1 "$work/time")
  walls[$tool]+=" $(((end - start) / 1000000))"
  cpus[$tool]+=" $(awk -v u="$user" -v s="$system" 'BEGIN { printf "%d", (u + s) * 1000 }')"
}


tool_label() {
  case $1 in
    veskconv1) echo "veskconv-cli --jobs 1" ;;
    veskconv2) echo "veskconv-cli --jobs 2" ;;
    pillow) echo "Pillow, one Python process" ;;
    graphicsmagick) echo "GraphicsMagick mogrify" ;;
    imagemagick) echo "ImageMagick mogrify" ;;
  esac
}

print_table() {
  local tool pillow='' jobs1='' wall
  [[ -z ${failed[pillow]:-} ]] && pillow=$(median "${walls[pillow]}")
  [[ -z ${failed[veskconv1]:-} ]] && jobs1=$(median "${walls[veskconv1]}")
  echo "| $(wc -l <"$work/files") PNG of $width x $height -> JPEG q$quality | wall | CPU | wall / Pillow | wall / --jobs 1 |"
  echo "|---|---:|---:|---:|---:|"
  for tool in "${tools[@]}"; do
    if [[ -n ${failed[$tool]:-} ]]; then
      echo "| $(tool_label "$tool") | failed | | | |"
      continue
    fi
    wall=$(median "${walls[$tool]}")
    printf '| %s | %s s | %s s | %s | %s |\n' "$(tool_label "$tool")" "$(seconds "$wall")" \
      "$(seconds "$(median "${cpus[$tool]}")")" "$([[ -n $pillow ]] && ratio "$wall" "$pillow" || echo n/a)" \
      "$([[ -n $jobs1 ]] && ratio "$wall" "$jobs1" || echo n/a)"
  done
}

# The system calls of one --jobs 1 run, per file, for the calls that matter per file.
print_system_calls() {
  local files
  files=$(wc -l <"$work/files")
  rm -rf "$output" && mkdir -p "$output"
  strace -f -c -o "$work/strace" bash -c 'run_tool veskconv1' >/dev/null 2>&1 || {
    warn "strace failed"
    return
  }
  echo
  echo "| system call | calls per file |"
  echo "|---|---:|"
  awk -v files="$files" '$NF ~ /^(openat|newfstatat|fstat|lseek|read|write|close|futex|linkat|statx)$/ {
      printf "| %s | %.1f |\n", $NF, $4 / files }' "$work/strace"
}


main() {
  local rounds=3 count=2000 round tool
  build=''
  while (($# > 0)); do
    case $1 in
      --rounds) rounds=$2 ;;
      --build) build=$(realpath "$2") ;;
      --files) count=$2 ;;
      *) echo "usage: $0 [--rounds N] [--build DIR] [--files N]" >&2 && exit 2 ;;
    esac
    shift 2
  done
  cd "$here/../.."
  install_missing_packages netpbm python3-pil graphicsmagick imagemagick strace
  build_veskconv
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  pictures=$PWD/build-bench/smallfiles output=$work/out
  export veskconv_cli work output quality here pictures
  make_pictures "$count"
  for ((round = 1; round <= rounds; round++)); do
    for tool in "${tools[@]}"; do time_run "$tool"; done
  done
  print_table
  print_system_calls
  for warning in "${warnings[@]}"; do echo "warning: $warning"; done
}

main "$@"
