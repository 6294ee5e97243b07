#!/bin/sh
# Rebuilds the fixtures of the shipped reader plug-ins. ImageMagick 6 writes GIF, TIFF and WebP
# files from a few generated source pictures; each fixture then gets an independent decoding,
# NAME.rgba (8-bit red, green, blue, alpha, top row first, first image only), also made by
# ImageMagick. The tests compare the plug-ins' pictures with it.
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert=/usr/bin/convert-im6.q16

python3 - "$work" <<'PY'
import os
import sys

work = sys.argv[1]


def write(name, width, height, pixel):
    channels = len(pixel(0, 0))
    if channels == 4:
        header = (f"P7\nWIDTH {width}\nHEIGHT {height}\nDEPTH 4\nMAXVAL 255\n"
                  "TUPLTYPE RGB_ALPHA\nENDHDR\n").encode()
    else:
        header = f"P6\n{width} {height}\n255\n".encode()
    body = bytes(c for y in range(height) for x in range(width) for c in pixel(x, y))
    with open(os.path.join(work, name), "wb") as f:
        f.write(header + body)


def twelve(x, y):
    i = (x + 2 * y) % 12
    return (i * 20, 255 - i * 17, (i * 53) % 256)


# A full-colour gradient, a picture of twelve colours, and one whose corners are transparent.
write("photo.ppm", 37, 23, lambda x, y: (x * 7 % 256, y * 11 % 256, (x * y) % 256))
write("twelve.ppm", 13, 7, twelve)
write("twelve-b.ppm", 13, 7, lambda x, y: twelve(x + 5, y))
write("cut.pam", 17, 9,
      lambda x, y: twelve(x, y) + ((0,) if (x < 3 and y < 3) or (x > 13 and y > 5) else (255,)))
PY

make() {
    name=$1
    shift
    "$convert" "$@" "$name"
    "$convert" "$name[0]" -depth 8 "rgba:$name.rgba"
}

make gif-palette.gif "$work/twelve.ppm"
make gif-interlaced.gif "$work/photo.ppm" -colors 200 -interlace GIF
make gif-transparent.gif "$work/cut.pam"
make gif-animated.gif -delay 10 "$work/twelve.ppm" "$work/twelve-b.ppm"

make tiff-rgb.tif "$work/photo.ppm" -compress none
make tiff-rgb-lzw-strips.tif "$work/photo.ppm" -compress lzw -define tiff:rows-per-strip=4
make tiff-rgb-zip.tif "$work/photo.ppm" -compress zip
make tiff-rgb16.tif "$work/photo.ppm" -depth 16 -compress none
make tiff-tiled.tif "$work/photo.ppm" -define tiff:tile-geometry=16x16 -compress lzw
make tiff-gray.tif "$work/photo.ppm" -colorspace gray -compress none
make tiff-bilevel.tif "$work/photo.ppm" -monochrome -compress group4
make tiff-palette8.tif "$work/photo.ppm" -colors 200 -type palette -compress lzw
make tiff-palette4.tif "$work/twelve.ppm" -type palette -depth 4 -compress none
make tiff-cmyk.tif "$work/photo.ppm" -colorspace cmyk -compress none

make webp-lossless.webp "$work/photo.ppm" -define webp:lossless=true
make webp-lossy.webp "$work/photo.ppm" -quality 80
make webp-alpha.webp "$work/cut.pam" -define webp:lossless=true
"$convert" -delay 10 "$work/twelve.ppm" "$work/twelve-b.ppm" -define webp:lossless=true \
    webp-animated.webp

# The RGB picture with the new formats' colour profile and an XMP packet, for the metadata the
# plug-in hands over.
cp tiff-rgb.tif tiff-profile.tif
exiftool -q -q -m -overwrite_original "-ICC_Profile<=../newformats/profile.icc" \
    -XMP-dc:Description="VeskConv fixture" tiff-profile.tif
