#!/usr/bin/env bash
# Builds the corpus of the command-line benchmark: the JPEG photographs of at least 2 megapixels
# that Debian's mate-backgrounds and lomiri-wallpapers-16.04 packages ship, as shipped (jpeg/),
# as 24-bit BMP (bmp/) and as 8-bit RGB PNG (png/), both made by ImageMagick, and as PPM decoded
# by libjpeg-turbo's djpeg (ppm/, what the JPEG encode floor reads). Installs the packages when
# missing and keeps the files already made, so running it again is quick.
#
#   bench/cli/make-corpus.sh [FOLDER]        (default: bench/cli/corpus)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/cli/common.sh
source "$here/common.sh"

readonly min_pixels=2000000
# Shipped among the photographs, but a computer-drawn colour gradient.
readonly not_photographs=(umang_by_Abhishek_Mudgal.jpg)

candidate_files() {
  find /usr/share/backgrounds/mate/nature -maxdepth 1 -type f
  dpkg-query -L lomiri-wallpapers-16.04 | grep -E '^/usr/share/backgrounds/[^/]+$'
}

is_photograph_name() {
  local name=$1 excluded
  for excluded in "${not_photographs[@]}"; do
    [[ $name == "$excluded" ]] && return 1
  done
  return 0
}

# Prints "PIXELS PATH" for each JPEG photograph large enough.
select_photographs() {
  local path kind width height
  while IFS= read -r path; do
    is_photograph_name "$(basename "$path")" || continue
    read -r kind width height < <(identify -format '%m %w %h\n' "$path" 2>/dev/null || echo none 0 0)
    if [[ $kind == JPEG ]] && ((width * height >= min_pixels)); then
      echo "$((width * height)) $path"
    fi
  done < <(candidate_files | sort)
}

# Runs "COMMAND... PARTIAL" unless TARGET exists, then renames PARTIAL to TARGET, so an
# interrupted run leaves no half-written file behind.
make_once() {
  local target=$1
  shift
  [[ -s $target ]] && return
  "$@" "$target.partial"
  mv "$target.partial" "$target"
}

write_bmp() { magick_convert "$1" -strip -type TrueColor "BMP3:$2"; }
write_png() { magick_convert "$1" -strip -type TrueColor -depth 8 "PNG24:$2"; }
write_ppm() { djpeg -ppm -outfile "$2" "$1"; }

add_photograph() {
  local source=$1 folder=$2 stem
  stem=$(basename "${source%.*}")
  cmp -s "$source" "$folder/jpeg/$stem.jpg" || cp "$source" "$folder/jpeg/$stem.jpg"
  make_once "$folder/bmp/$stem.bmp" write_bmp "$folder/jpeg/$stem.jpg"
  make_once "$folder/png/$stem.png" write_png "$folder/jpeg/$stem.jpg"
  make_once "$folder/ppm/$stem.ppm" write_ppm "$folder/jpeg/$stem.jpg"
  [[ -n $(bmp_24bit_size "$folder/bmp/$stem.bmp") ]] || echo "warning: $stem.bmp is not a 24-bit BMP" >&2
  [[ -n $(png_8bit_rgb_size "$folder/png/$stem.png") ]] || echo "warning: $stem.png is not an 8-bit RGB PNG" >&2
}

main() {
  local folder=${1:-$here/corpus}
  install_missing_packages mate-backgrounds lomiri-wallpapers-16.04 imagemagick libjpeg-turbo-progs
  mkdir -p "$folder"/{jpeg,bmp,png,ppm}

  local pixels path count=0 total=0 largest=0 largest_path=
  while read -r pixels path; do
    add_photograph "$path" "$folder"
    count=$((count + 1))
    total=$((total + pixels))
    if ((pixels > largest)); then
      largest=$pixels
      largest_path=$path
    fi
  done < <(select_photographs)

  echo "corpus in $folder: $count photographs, $(awk -v p="$total" 'BEGIN {printf "%.1f", p / 1e6}') megapixels;" \
    "largest $(basename "$largest_path"), $(identify -format '%w x %h' "$largest_path")"
}

main "$@"
