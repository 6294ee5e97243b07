#!/usr/bin/env bash
# Times veskconv-cli side by side with ImageMagick 6, the vips command-line tool and Pillow on six
# conversions of a corpus of real photographs, next to each conversion's floor (libjpeg-turbo's own
# djpeg and cjpeg, zlib alone, reading and copying files) and, for the JPEG targets, libjpeg-turbo
# decoding and encoding in one process (jpeg_floor), and prints one table of medians. Each round
# runs every tool on every task, so the load of a shared machine hits all of them alike.
#
#   bench/cli/run.sh [--rounds N] [--build DIR] [--corpus DIR]
#
#   --rounds  rounds to take medians over (default 5)
#   --build   a configured build folder; veskconv-cli, zlib_floor and jpeg_floor are brought up to
#             date in it
#             (default: a Release build in build-bench)
#   --corpus  the corpus folder, made or completed by make-corpus.sh (default: bench/cli/corpus)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/cli/common.sh
source "$here/common.sh"

readonly tasks=(jpeg-jpeg jpeg-png jpeg-bmp png-bmp bmp-png bmp-jpeg)
# The tasks whose floor libjpeg-turbo also gives in one process: jpeg_floor's mode for each.
declare -A in_process_modes=([jpeg-jpeg]=transcode [bmp-jpeg]=encode)
readonly peers=(imagemagick vips pillow)
readonly floor_halves=(jpeg-decode jpeg-encode png-decode png-encode bmp-decode bmp-encode)

declare -A times=() peaks=() failed=() sizes=()
warnings=()

warn() {
  echo "warning: $*" >&2
  warnings+=("$*")
}

extension_of() {
  case $1 in
    jpeg) echo jpg ;;
    *) echo "$1" ;;
  esac
}

# The conversions. Each reads the corpus folder of its task's source kind and writes into $output;
# they run in a child shell under GNU time, so they see only exported functions and variables.

convert_veskconv() {
  local jobs=$1 task=$2 target=${2#*-} options=()
  case $target in
    jpeg) options=(--quality 80) ;;
  esac
  "$veskconv_cli" --to "$target" "${options[@]}" --exist overwrite --jobs "$jobs" --quiet \
    "$corpus/${task%-*}"/* -o "$output"
}

convert_imagemagick() {
  local task=$1 target=${1#*-} options=()
  case $target in
    jpeg) options=(-quality 80 -sampling-factor "2x2,1x1,1x1" -interlace none -define jpeg:optimize-coding=false) ;;
    # 6.9.11 still filters adaptively with png:compression-filter=0; 1 is what gives filter None.
    png) options=(-define png:compression-level=6 -define png:compression-filter=1 -define png:compression-strategy=0
      -define png:color-type=2 -define png:bit-depth=8) ;;
    bmp) options=(-type TrueColor -define bmp:format=bmp3) ;;
  esac
  mogrify -path "$output" -format "$(extension_of "$target")" -strip "${options[@]}" "$corpus/${task%-*}"/*
}

convert_vips() {
  local task=$1 source stem
  for source in "$corpus/${task%-*}"/*; do
    stem=${source##*/}
    stem=${stem%.*}
    case ${task#*-} in
      jpeg) vips jpegsave "$source" "$output/$stem.jpg" --Q 80 --strip ;;
      png) vips pngsave "$source" "$output/$stem.png" --compression 6 --filter none --strip ;;
      # vips has no BMP writer of its own: magicksave hands the picture to ImageMagick.
      bmp) vips magicksave "$source" "$output/$stem.bmp" --format bmp3 --strip ;;
    esac
  done
}

convert_pillow() {
  local task=$1
  /usr/bin/python3 "$here/pillow_convert.py" "${task#*-}" "$output" "$corpus/${task%-*}"/*
}

run_tool() {
  local tool=$1 task=$2
  case $tool in
    veskconv1) convert_veskconv 1 "$task" ;;
    veskconv2) convert_veskconv 2 "$task" ;;
    *) "convert_$tool" "$task" ;;
  esac
}

floor_jpeg_decode() {
  local file
  for file in "$corpus"/jpeg/*; do
    djpeg -ppm -outfile /dev/null "$file"
  done
}

floor_jpeg_encode() {
  local file stem
  for file in "$corpus"/ppm/*; do
    stem=${file##*/}
    cjpeg -quality 80 -outfile "$output/${stem%.*}.jpg" "$file"
  done
}

floor_png_decode() { "$zlib_floor" inflate "$corpus"/png/*; }
floor_png_encode() { "$zlib_floor" deflate "$corpus"/bmp/* -o "$output"; }
floor_bmp_decode() { cat "$corpus"/bmp/* >/dev/null; }
floor_bmp_encode() { cp "$corpus"/bmp/* "$output"/; }
in_process_floor() { "$jpeg_floor" "$1" "$corpus/$2"/* -o "$output"; }

# Runs COMMAND... into an empty output folder under GNU time; adds its wall time (ms) and peak
# resident memory (KB, the largest process for per-file loops) to KEY's measurements.
time_run() {
  local key=$1 start end peak
  shift
  rm -rf "$output"
  mkdir -p "$output"
  sync
  start=$(date +%s%N)
  if ! /usr/bin/time -f %M -o "$work/peak" bash -c 'set -euo pipefail; "$@"' "$key" "$@"; then
    warn "$key failed"
    failed[$key]=1
    return
  fi
  end=$(date +%s%N)
  times[$key]+=" $(((end - start) / 1000000))"
  peak=$(tail -n 1 "$work/peak")
  ((peak > ${peaks[$key]:-0})) && peaks[$key]=$peak
  echo "  $key: $(((end - start) / 1000000)) ms, $((peak / 1024)) MiB" >&2
}

# What a correct output of TARGET kind for a picture of SIZE ("WIDTH HEIGHT") reads as.
expected_description() {
  local target=$1 size=$2
  case $target in
    jpeg) echo "$size baseline quality 80 sampling 2x2,1x1,1x1" ;;
    *) echo "$size" ;;
  esac
}

describe_output() {
  local target=$1 file=$2
  case $target in
    jpeg) identify -format '%w %h %[interlace] quality %Q sampling %[jpeg:sampling-factor]' "$file" |
      sed 's/ None / baseline /; s/ JPEG / progressive /' ;;
    png) png_8bit_rgb_size "$file" ;;
    bmp) bmp_24bit_size "$file" ;;
  esac
}

# Warns unless TOOL wrote, for every source of TASK, a file of the task's target kind (JPEG
# baseline at quality 80 with 4:2:0 sampling, 8-bit RGB PNG, 24-bit BMP) of the source's size.
check_outputs() {
  local tool=$1 task=$2 target=${2#*-} source stem file got want
  for source in "$corpus/${task%-*}"/*; do
    stem=${source##*/}
    stem=${stem%.*}
    file=$output/$stem.$(extension_of "$target")
    want=$(expected_description "$target" "${sizes[$stem]}")
    got=$([[ -f $file ]] && describe_output "$target" "$file" || echo "no file")
    [[ $got == "$want" ]] || warn "$tool, $task: $stem gives '${got:-not a 24-bit BMP or 8-bit RGB PNG}', expected '$want'"
  done
}

# Median of KEY in ms, or nothing when KEY has no measurement.
median_of() {
  [[ -n ${times[$1]:-} && -z ${failed[$1]:-} ]] && median "${times[$1]}"
  return 0
}

tool_cell() {
  local key=$1:$2 median
  median=$(median_of "$key")
  if [[ -n ${failed[$key]:-} ]]; then
    echo failed
  elif [[ -z $median ]]; then
    echo n/a
  else
    echo "$(seconds "$median") s, $((peaks[$key] / 1024)) MiB"
  fi
}

task_label() {
  local source=${1%-*} target=${1#*-}
  echo "${source^^} → ${target^^}"
}

task_floor_ms() {
  local task=$1 decode encode
  decode=$(median_of "floor:${task%-*}-decode")
  encode=$(median_of "floor:${task#*-}-encode")
  [[ -n $decode && -n $encode ]] && echo $((decode + encode))
  return 0
}

print_table() {
  local task floor in_process j1 j2
  echo "| task | floor | in process | veskconv j1 | j1 / floor | j1 / in process | veskconv j2 | j2 / j1 | ImageMagick | vips | Pillow |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|"
  for task in "${tasks[@]}"; do
    floor=$(task_floor_ms "$task")
    in_process=$(median_of "in-process:$task")
    j1=$(median_of "veskconv1:$task")
    j2=$(median_of "veskconv2:$task")
    printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$(task_label "$task")" \
      "$([[ -n $floor ]] && echo "$(seconds "$floor") s" || echo n/a)" \
      "$([[ -n $in_process ]] && echo "$(seconds "$in_process") s" || echo n/a)" \
      "$(tool_cell veskconv1 "$task")" "$([[ -n $j1 && -n $floor ]] && ratio "$j1" "$floor" || echo n/a)" \
      "$([[ -n $j1 && -n $in_process ]] && ratio "$j1" "$in_process" || echo n/a)" \
      "$(tool_cell veskconv2 "$task")" "$([[ -n $j1 && -n $j2 ]] && ratio "$j2" "$j1" || echo n/a)" \
      "$(tool_cell imagemagick "$task")" "$(tool_cell vips "$task")" "$(tool_cell pillow "$task")"
  done
}

mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }

print_largest_photograph() {
  local stem largest='' most=0 width height decoded kind file
  for stem in "${!sizes[@]}"; do
    read -r width height <<<"${sizes[$stem]}"
    if ((width * height > most)); then
      most=$((width * height))
      largest=$stem
    fi
  done
  read -r width height <<<"${sizes[$largest]}"
  decoded=$((width * height * 3))
  echo "Largest photograph: $largest, $width x $height, decoded (w*h*3) $(mib "$decoded") MiB."
  for kind in jpeg png bmp; do
    file=$corpus/$kind/$largest.$(extension_of "$kind")
    echo "  as ${kind^^}: file $(mib "$(stat -c %s "$file")") MiB;" \
      "1.5 x (decoded + file) = $(mib $((3 * (decoded + $(stat -c %s "$file")) / 2))) MiB"
  done
}

print_versions() {
  echo "ImageMagick $(dpkg-query -W -f='${Version}' imagemagick-6.q16) (mogrify), $(vips --version)," \
    "Pillow $(/usr/bin/python3 -c 'import PIL; print(PIL.__version__)'), libjpeg-turbo" \
    "$(dpkg-query -W -f='${Version}' libjpeg62-turbo), zlib $(dpkg-query -W -f='${Version}' zlib1g)"
}

# Builds the floors and veskconv-cli; without veskconv-cli the table shows n/a in its columns.
build_programs() {
  if [[ -z $build ]]; then
    build=$PWD/build-bench
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESK_TESTS=OFF >/dev/null
  fi
  grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt" || warn "$build is not a Release build"
  cmake --build "$build" --target zlib_floor jpeg_floor
  zlib_floor=$build/bench/cli/zlib_floor
  jpeg_floor=$build/bench/cli/jpeg_floor
  if cmake --build "$build" --target veskconv-cli; then
    veskconv_cli=$build/app/veskconv-cli
  else
    warn "veskconv-cli did not build; its columns show n/a"
  fi
}

read_picture_sizes() {
  local file stem
  for file in "$corpus"/jpeg/*; do
    stem=${file##*/}
    sizes[${stem%.*}]=$(identify -format '%w %h' "$file")
  done
}

run_rounds() {
  local round half task tool
  for ((round = 1; round <= rounds; round++)); do
    echo "round $round of $rounds" >&2
    for half in "${floor_halves[@]}"; do
      time_run "floor:$half" "floor_${half/-/_}"
    done
    for task in "${!in_process_modes[@]}"; do
      time_run "in-process:$task" in_process_floor "${in_process_modes[$task]}" "${task%-*}"
    done
    for task in "${tasks[@]}"; do
      for tool in "${tools[@]}"; do
        time_run "$tool:$task" run_tool "$tool" "$task"
        if ((round == 1)) && [[ -z ${failed[$tool:$task]:-} ]]; then
          check_outputs "$tool" "$task"
        fi
      done
    done
  done
}

main() {
  rounds=5 build='' corpus=$here/corpus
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

  install_missing_packages imagemagick libvips-tools python3-pil libjpeg-turbo-progs time zlib1g-dev
  veskconv_cli='' zlib_floor='' jpeg_floor=''
  build_programs
  "$here/make-corpus.sh" "$corpus"
  read_picture_sizes

  tools=(veskconv1 veskconv2 "${peers[@]}")
  [[ -n $veskconv_cli ]] || tools=("${peers[@]}")
  work=$corpus/run
  output=$work/out
  mkdir -p "$work"
  export corpus output here veskconv_cli zlib_floor jpeg_floor
  export -f extension_of run_tool convert_veskconv convert_imagemagick convert_vips convert_pillow \
    floor_jpeg_decode floor_jpeg_encode floor_png_decode floor_png_encode floor_bmp_decode floor_bmp_encode \
    in_process_floor

  cat "$corpus"/{jpeg,png,bmp,ppm}/* >/dev/null
  local started=$SECONDS
  run_rounds
  rm -rf "$work"

  echo
  echo "$(print_versions); $rounds rounds in $(((SECONDS - started) / 60)) min, load average now $(cut -d ' ' -f 1-3 /proc/loadavg)"
  echo "Medians of wall time per whole corpus; peak memory is the largest over the rounds."
  echo
  print_table
  echo
  print_largest_photograph
  if ((${#warnings[@]} > 0)); then
    echo
    printf 'warning: %s\n' "${warnings[@]}"
  fi
}

main "$@"
