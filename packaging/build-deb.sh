#!/usr/bin/env bash
# Makes the Debian package from a Release build of its own (build-deb/) with Debian's hardening
# flags (dpkg-buildflags, everything on: fortified functions, stack protector, full RELRO with
# immediate binding), then checks it with lintian where lintian is installed.
#
#   packaging/build-deb.sh          ->  build-deb/veskconv_<version>-<release>_amd64.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-deb

# dpkg-buildflags adds -g -O2 for Debian's own packages; the Release build type brings -O3, and the
# package is stripped, so both are left out.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CFLAGS="$CPPFLAGS ${CFLAGS/-g -O2 /}"
export CXXFLAGS="$CPPFLAGS ${CXXFLAGS/-g -O2 /}"
export LDFLAGS

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESK_WERROR=ON \
  -DVESK_TESTS=OFF -DVESK_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
nice cmake --build "$build" -j2
(cd "$build" && cpack -G DEB)
if command -v lintian >/dev/null; then
  lintian --info "$build"/veskconv_*.deb
fi
