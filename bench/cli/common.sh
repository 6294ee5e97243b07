# shellcheck shell=bash
# Helpers that make-corpus.sh and run.sh share; sourced, not run.

# Debian's ImageMagick 6 itself, whatever else may come first on PATH.
magick_convert() { /usr/bin/convert "$@"; }

install_missing_packages() {
  local package missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  ((${#missing[@]} == 0)) && return
  local sudo=()
  ((EUID == 0)) || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Unsigned little-endian number of BYTES bytes at OFFSET of FILE.
read_little_endian() {
  local file=$1 offset=$2 bytes=$3
  od -An -t "u$bytes" -j "$offset" -N "$bytes" "$file" | tr -d ' '
}

# Prints "WIDTH HEIGHT" of a BMP that is 24-bit and uncompressed, nothing otherwise.
bmp_24bit_size() {
  local file=$1 height
  [[ $(head -c 2 "$file") == BM ]] || return 0
  [[ $(read_little_endian "$file" 28 2) == 24 && $(read_little_endian "$file" 30 4) == 0 ]] || return 0
  height=$(od -An -t d4 -j 22 -N 4 "$file" | tr -d ' ')
  echo "$(read_little_endian "$file" 18 4) ${height#-}"
}

# Prints "WIDTH HEIGHT" of a PNG that is 8-bit RGB without interlacing, nothing otherwise.
png_8bit_rgb_size() {
  local file=$1
  [[ $(od -An -c -j 12 -N 4 "$file" | tr -d ' ') == IHDR ]] || return 0
  [[ $(read_little_endian "$file" 24 1) == 8 && $(read_little_endian "$file" 25 1) == 2 \
    && $(read_little_endian "$file" 28 1) == 0 ]] || return 0
  od -An -t u1 -j 16 -N 8 "$file" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8}'
}
