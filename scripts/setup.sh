#!/usr/bin/env bash
# Installs the Debian packages VeskConv needs to build and test, only those that are missing.
set -euo pipefail

packages=(
  cmake
  ninja-build
  ccache
  mold
  g++
  pkg-config
  libgtest-dev
  libbenchmark-dev
  libjpeg62-turbo-dev
  libturbojpeg0-dev
  libjpeg-turbo-progs
  zlib1g-dev
  libdeflate-dev
  libisal-dev
  libpng-dev
  libmspack-dev
  libgif-dev
  libtiff-dev
  libwebp-dev
  libheif-dev
  libavif-dev
  libjxl-dev
  libraw-dev
  libexif-dev
  libexiv2-dev
  liblcms2-dev
  libseccomp-dev
  qt6-base-dev
  qt6-tools-dev
  qt6-tools-dev-tools
  qt6-l10n-tools
  qt6-translations-l10n
  fonts-noto-cjk
  xvfb
  xauth
  desktop-file-utils
  groff-base
  clang
  libclang-rt-14-dev
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo=()
if ((EUID != 0)); then
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
