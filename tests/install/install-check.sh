#!/bin/sh
# Installs the build into a temporary prefix and checks the installation: every file in its place,
# a menu entry the desktop accepts, man pages without warnings, a plug-in header that compiles on
# its own, and an installed converter that finds the installed plug-ins and host by itself.
# Usage: install-check.sh CMAKE C_COMPILER BUILD_DIR GIF_FILE
set -eu
cmake=$1
compiler=$2
build=$3
gif=$4

prefix=$(mktemp -d)
elsewhere=$(mktemp -d)
trap 'rm -rf "$prefix" "$elsewhere"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$cmake" --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install into $prefix failed"

for file in bin/veskconv bin/veskconv-cli bin/veskconv-spi-host \
            lib/veskconv/spi/gif.spi lib/veskconv/spi/tiff.spi lib/veskconv/spi/webp.spi \
            lib/veskconv/spi/heif.spi lib/veskconv/spi/jxl.spi lib/veskconv/spi/raw.spi \
            include/veskconv/SusiePlugin.h \
            share/applications/veskconv.desktop \
            share/icons/hicolor/scalable/apps/veskconv.svg \
            share/man/man1/veskconv.1 share/man/man1/veskconv-cli.1 \
            share/man/man1/veskconv-spi-host.1; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done

entry=$prefix/share/applications/veskconv.desktop
notes=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate refuses the menu entry: $notes"
[ -z "$notes" ] || fail "desktop-file-validate has notes on the menu entry: $notes"

for page in veskconv veskconv-cli veskconv-spi-host; do
  notes=$(groff -man -Tutf8 -ww -z "$prefix/share/man/man1/$page.1" 2>&1)
  [ -z "$notes" ] || fail "groff warns about the man page $page.1: $notes"
  if grep -q '@' "$prefix/share/man/man1/$page.1"; then
    fail "the man page $page.1 holds an unfilled @VARIABLE@"
  fi
done

echo '#include <veskconv/SusiePlugin.h>' >"$elsewhere/plugin.c"
"$compiler" -fsyntax-only -Wall -Werror -I"$prefix/include" "$elsewhere/plugin.c" ||
  fail "the installed plug-in header does not compile on its own"

# From a folder without plug-ins and without a Susie folder, only the installed plug-in folder can
# give the converter its GIF reader, and only the installed plug-in host can run it.
cd "$elsewhere"
info=$(env -u SUSIE_PLUGIN_DIR "$prefix/bin/veskconv-cli" info "$gif" 2>&1) ||
  fail "veskconv-cli info failed: $info"
case $info in
  *gif.spi*) ;;
  *) fail "the installed veskconv-cli read the GIF without the installed plug-in: $info" ;;
esac
echo "installed and checked under $prefix"
