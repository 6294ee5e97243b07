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

# The median of the numbers in $1 (whitespace-separated); the mean of the middle two for an even
# count, rounded down.
median() {
  tr ' ' '\n' <<<"$1" | grep . | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

seconds() { awk -v ms="$1" 'BEGIN { printf "%.2f", ms / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Brings veskconv-cli up to date in $build (a Release build in build-bench when unset) and sets
# $veskconv_cli; a build that is not Release is warned about through the caller's warn.
build_veskconv() {
  if [[ -z $build ]]; then
    build=$PWD/build-bench
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt" || warn "$build is not a Release build"
  cmake --build "$build" --target veskconv-cli >/dev/null
  # shellcheck disable=SC2034 # read by the script that sources this file
  veskconv_cli=$build/app/veskconv-cli
}
