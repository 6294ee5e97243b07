#!/usr/bin/env bash
# What each converter keeps of a photograph's metadata by default, for the JPEG, PNG and BMP
# targets: EXIF, GPS, ICC profile, XMP, the orientation tag written and the size of the pixels
# written (orient-6.jpg is stored 48x64 with orientation 6, upright it is 64x48).
# Usage: bench/metadata/compare.sh PATH/TO/veskconv-cli
# Needs exiftool and, for the peers, ImageMagick's convert, vips and Python's Pillow
# (Debian: libimage-exiftool-perl imagemagick libvips-tools python3-pil); a missing peer is left out.
set -euo pipefail
cli=${1:?usage: $0 PATH/TO/veskconv-cli}
here=$(cd "$(dirname "$0")" && pwd)
photos=$here/../../tests/data/photo
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert_with() {
  local tool=$1 source=$2 target=$3
  case $tool in
  veskconv)
    local kind=${target##*.} extra=()
    [[ $kind == bmp ]] && extra=(--resize 100,100)
    [[ $kind == jpg ]] && kind=jpeg
    rm -rf "$work/out-veskconv" && mkdir -p "$work/out-veskconv"
    "$cli" --quiet --to "$kind" --output "$work/out-veskconv" "${extra[@]}" "$source" >/dev/null
    mv "$work/out-veskconv"/* "$target" ;;
  imagemagick) /usr/bin/convert "$source" "$target" ;;
  vips) vips copy "$source" "$target" ;;
  pillow) /usr/bin/python3 -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])' "$source" "$target" ;;
  esac
}

available() {
  case $1 in
  veskconv) [[ -x $cli ]] ;;
  imagemagick) [[ -x /usr/bin/convert ]] && /usr/bin/convert -version 2>/dev/null | grep -q ImageMagick ;;
  vips) command -v vips >/dev/null ;;
  pillow) /usr/bin/python3 -c 'import PIL' 2>/dev/null ;;
  esac
}

yes_no() { [[ -n $1 ]] && echo yes || echo no; }

describe() {
  local file=$1 tags
  tags=$(exiftool -s -G1 -a "$file" 2>/dev/null)
  printf '%s | %s | %s | %s | %s | %s' \
    "$(yes_no "$(grep -E '^\[(IFD0|ExifIFD)\]' <<<"$tags" | grep -v -E 'XResolution|YResolution|ResolutionUnit' || true)")" \
    "$(yes_no "$(grep -E '^\[GPS\]|XMP-exif\] +GPS|XMP-photoshop\] +City' <<<"$tags" || true)")" \
    "$(yes_no "$(grep -E '^\[ICC_Profile\]' <<<"$tags" || true)")" \
    "$(yes_no "$(grep -E '^\[XMP-(dc|photoshop|exif)\]' <<<"$tags" || true)")" \
    "$(exiftool -s3 -n -Orientation "$file")" \
    "$(exiftool -s3 -ImageSize "$file")"
}

echo "| converter | source → target | EXIF | GPS | ICC | XMP | orientation tag | pixels |"
echo "|---|---|---|---|---|---|---|---|"
for tool in veskconv imagemagick vips pillow; do
  available "$tool" || { echo "| $tool | not installed | | | | | | |"; continue; }
  for source in photo.jpg orient-6.jpg; do
    for kind in jpg png bmp; do
      target=$work/$tool-${source%.*}.$kind
      if convert_with "$tool" "$photos/$source" "$target" 2>/dev/null; then
        echo "| $tool | $source → $kind | $(describe "$target") |"
      else
        echo "| $tool | $source → $kind | failed | | | | | |"
      fi
    done
  done
done
