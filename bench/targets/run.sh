#!/usr/bin/env bash
# Times the command-line benchmark's JPEG photographs written as WebP, AVIF and JPEG XL by
# veskconv-cli (--jobs 1 and 2), by each format's own library tool (cwebp, avifenc, cjxl; one
# process per file, as they take one file each) and by vips where Debian's vips writes the format,
# all at the same settings, and prints a table per format: medians of wall and CPU time, peak
# resident memory and the size of all outputs. Each round runs every tool once, so the load of a
# shared machine hits all of them alike.
#
#   bench/targets/run.sh [--rounds N] [--build DIR] [--corpus DIR] [--photos N] [--formats LIST]
#
#   --rounds   rounds to take medians over (default 3)
#   --build    a configured build folder; veskconv-cli is brought up to date in it
#              (default: a Release build in build-bench)
#   --corpus   the corpus folder, made or completed by bench/cli/make-corpus.sh
#              (default: bench/cli/corpus)
#   --photos   only the first N photographs of the corpus, by name (default: all)
#   --formats  comma-separated among webp, avif, jxl, jxl-pixels (default: all four)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/cli/common.sh
source "$here/../cli/common.sh"

# The settings every tool of a format is given.
readonly quality=80
readonly webp_method=4
readonly jxl_effort=7
# libaom's speed and the quantizer quality 80 maps to: what the AVIF target uses by default.
readonly avif_speed=6 avif_quantizer=13

declare -A walls=() cpus=() peaks=() bytes=() failed=()
warnings=()

warn() {
  echo "warning: $*" >&2
  warnings+=("$*")
}

# The writers. Each reads the photographs listed in $work/photos and writes OUTPUT/STEM.EXT; they
# run in a child shell under GNU time, so they see only exported functions and variables.

each_photo() {
  local photo stem
  while IFS= read -r photo; do
    stem=${photo##*/}
    "$@" "$photo" "$output/${stem%.*}"
  done <"$work/photos"
}

veskconv() {
  local jobs=$1
  shift
  xargs -d '\n' -a "$work/photos" "$veskconv_cli" --exist overwrite --quiet --jobs "$jobs" -o "$output" "$@"
}

cwebp_one() { cwebp -quiet -q "$quality" -m "$webp_method" -metadata all "$1" -o "$2.webp"; }
vips_webp_one() { vips webpsave "$1" "$2.webp" --Q "$quality" --effort "$webp_method"; }
avifenc_one() {
  avifenc --jobs all --speed "$avif_speed" --min "$avif_quantizer" --max "$avif_quantizer" \
    --minalpha "$avif_quantizer" --maxalpha "$avif_quantizer" "$1" "$2.avif" >/dev/null
}
cjxl_one() { cjxl "$1" "$2.jxl" -e "$jxl_effort" --lossless_jpeg=1 --quiet; }
cjxl_pixels_one() { cjxl "$1" "$2.jxl" -e "$jxl_effort" -q "$quality" --lossless_jpeg=0 --quiet; }
vips_jxl_one() { vips jxlsave "$1" "$2.jxl" --Q "$quality" --effort "$jxl_effort"; }

# Runs writer TOOL of FORMAT.
run_tool() {
  local format=$1 tool=$2
  case $format:$tool in
    webp:veskconv*) veskconv "${tool#veskconv}" --to webp --quality "$quality" --effort "$webp_method" ;;
    webp:cwebp) each_photo cwebp_one ;;
    webp:vips) each_photo vips_webp_one ;;
    avif:veskconv*) veskconv "${tool#veskconv}" --to avif --quality "$quality" ;;
    avif:avifenc) each_photo avifenc_one ;;
    jxl:veskconv*) veskconv "${tool#veskconv}" --to jxl --effort "$jxl_effort" ;;
    jxl:cjxl) each_photo cjxl_one ;;
    jxl-pixels:veskconv*) veskconv "${tool#veskconv}" --to jxl --jxl-reencode --quality "$quality" --effort "$jxl_effort" ;;
    jxl-pixels:cjxl) each_photo cjxl_pixels_one ;;
    jxl-pixels:vips) each_photo vips_jxl_one ;;
    *) return 1 ;;
  esac
}

tools_of() {
  case $1 in
    webp) echo veskconv1 veskconv2 cwebp vips ;;
    avif) echo veskconv1 veskconv2 avifenc ;;
    jxl) echo veskconv1 veskconv2 cjxl ;;
    jxl-pixels) echo veskconv1 veskconv2 cjxl vips ;;
  esac
}

extension_of() { [[ $1 == jxl-pixels ]] && echo jxl || echo "$1"; }

# Runs TOOL of FORMAT into an empty output folder under GNU time; adds its wall time (ms), CPU
# time (user + system, ms) and peak resident memory (KB) to its measurements, and notes the size
# of what it wrote.
time_run() {
  local format=$1 tool=$2 key="$1:$2" start end user system peak
  rm -rf "$output"
  mkdir -p "$output"
  sync
  start=$(date +%s%N)
  if ! /usr/bin/time -f '%U %S %M' -o "$work/time" bash -c 'set -euo pipefail; run_tool "$@"' _ "$format" "$tool"; then
    warn "$key failed"
    failed[$key]=1
    return
  fi
  end=$(date +%s%N)
  read -r user system peak < <(tail -n 1 "$work/time")
  walls[$key]+=" $(((end - start) / 1000000))"
  cpus[$key]+=" $(awk -v u="$user" -v s="$system" 'BEGIN { printf "%d", (u + s) * 1000 }')"
  ((peak > ${peaks[$key]:-0})) && peaks[$key]=$peak
  bytes[$key]=$(du -cb "$output" | tail -n 1 | cut -f 1)
  echo "  $key: $(((end - start) / 1000000)) ms, $((peak / 1024)) MiB" >&2
}

# Warns unless TOOL wrote, for every photograph, a file of the format that vips reads whole, with
# the photograph's number of pixels (turned or not).
check_outputs() {
  local format=$1 tool=$2 extension photo stem file width height got_width got_height
  extension=$(extension_of "$format")
  while IFS= read -r photo; do
    stem=${photo##*/}
    stem=${stem%.*}
    file=$output/$stem.$extension
    width=$(vipsheader -f width "$photo" 2>/dev/null) height=$(vipsheader -f height "$photo" 2>/dev/null)
    if ! vips avg "$file" >/dev/null 2>&1; then
      warn "$format:$tool: $stem.$extension is missing or does not decode"
      continue
    fi
    got_width=$(vipsheader -f width "$file" 2>/dev/null) got_height=$(vipsheader -f height "$file" 2>/dev/null)
    ((got_width * got_height == width * height)) ||
      warn "$format:$tool: $stem.$extension is $got_width x $got_height, the photograph $width x $height"
  done <"$work/photos"
}


mebibytes() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }

tool_label() {
  case $1 in
    veskconv1) echo "veskconv-cli, --jobs 1" ;;
    veskconv2) echo "veskconv-cli, --jobs 2" ;;
    *) echo "$1" ;;
  esac
}

print_table() {
  local format=$1 tool key wall j1=''
  [[ -n ${walls[$format:veskconv1]:-} && -z ${failed[$format:veskconv1]:-} ]] && j1=$(median "${walls[$format:veskconv1]}")
  echo "| $format | wall | CPU (user + system) | peak memory | output | wall / --jobs 1 |"
  echo "|---|---:|---:|---:|---:|---:|"
  for tool in $(tools_of "$format"); do
    key=$format:$tool
    if [[ -n ${failed[$key]:-} || -z ${walls[$key]:-} ]]; then
      echo "| $(tool_label "$tool") | failed | | | | |"
      continue
    fi
    wall=$(median "${walls[$key]}")
    printf '| %s | %s s | %s s | %d MiB | %s MiB | %s |\n' "$(tool_label "$tool")" "$(seconds "$wall")" \
      "$(seconds "$(median "${cpus[$key]}")")" $((peaks[$key] / 1024)) "$(mebibytes "${bytes[$key]}")" \
      "$([[ -n $j1 ]] && ratio "$wall" "$j1" || echo n/a)"
  done
}

print_versions() {
  echo "veskconv-cli $(git -C "$here" rev-parse --short HEAD), cwebp $(cwebp -version), avifenc" \
    "$(dpkg-query -W -f='${Version}' libavif-bin), cjxl $(dpkg-query -W -f='${Version}' libjxl-tools)," \
    "vips $(vips --version | sed 's/^vips-//'); $(nproc) cores"
}


main() {
  local rounds=3 photos=0 formats=webp,avif,jxl,jxl-pixels format tool round
  build='' corpus=$here/../cli/corpus
  while (($# > 0)); do
    case $1 in
      --rounds) rounds=$2 ;;
      --build) build=$(realpath "$2") ;;
      --corpus) corpus=$(realpath -m "$2") ;;
      --photos) photos=$2 ;;
      --formats) formats=$2 ;;
      *) echo "usage: $0 [--rounds N] [--build DIR] [--corpus DIR] [--photos N] [--formats LIST]" >&2 && exit 2 ;;
    esac
    shift 2
  done
  cd "$here/../.."

  install_missing_packages webp libavif-bin libjxl-tools libvips-tools time
  veskconv_cli=''
  build_veskconv
  "$here/../cli/make-corpus.sh" "$corpus"
  corpus=$(realpath "$corpus")

  work=$corpus/targets-run
  mkdir -p "$work"
  trap 'rm -rf "$work"' EXIT
  output=$work/out
  find "$corpus/jpeg" -maxdepth 1 -type f | sort | { ((photos > 0)) && head -n "$photos" || cat; } >"$work/photos"
  export work output veskconv_cli quality webp_method jxl_effort avif_speed avif_quantizer
  export -f run_tool each_photo veskconv cwebp_one vips_webp_one avifenc_one cjxl_one cjxl_pixels_one vips_jxl_one

  xargs -d '\n' -a "$work/photos" cat >/dev/null
  local started=$SECONDS
  for ((round = 1; round <= rounds; round++)); do
    echo "round $round of $rounds" >&2
    for format in ${formats//,/ }; do
      for tool in $(tools_of "$format"); do
        time_run "$format" "$tool"
        ((round == 1)) && [[ -z ${failed[$format:$tool]:-} ]] && check_outputs "$format" "$tool"
      done
    done
  done

  echo
  echo "$(print_versions); $rounds rounds in $(((SECONDS - started) / 60)) min, load average now" \
    "$(cut -d ' ' -f 1-3 /proc/loadavg)"
  echo "$(wc -l <"$work/photos") JPEG photographs, quality $quality. Medians of wall and CPU time; peak memory is" \
    "the largest over the rounds."
  for format in ${formats//,/ }; do
    echo
    print_table "$format"
  done
  if ((${#warnings[@]} > 0)); then
    echo
    printf 'warning: %s\n' "${warnings[@]}"
  fi
}

main "$@"
