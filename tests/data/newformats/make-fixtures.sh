#!/bin/sh
# Rebuilds the fixtures of the HEIF, JPEG XL and camera raw reader plug-ins from one asymmetric
# 64x48 picture (a red block in its top left corner on a gradient), written here by Python
# together with its raw pixels, upright.rgba and alpha.rgba (8-bit red, green, blue, alpha, top
# row first), which the tests take as the expected pictures:
#   heic-irot.heic    the picture stored turned a quarter left, with an irot box that turns it
#                     back (libheif's encoder, through make-heic.c: heif-enc writes no irot),
#                     lossless HEVC, with profile.icc and an EXIF block whose orientation is 6
#   avif-alpha.avif   the picture with a horizontal alpha ramp, lossless (avifenc -l)
#   jxl-lossless.jxl  the picture, lossless (cjxl -d 0), with profile.icc, and EXIF and XMP
#                     boxes added by exiftool (cjxl 0.7 does not carry a PNG's eXIf chunk)
#   dng-turned.dng    the picture stored turned a quarter left as linear 16-bit RGB with
#                     orientation 6 and the shot's exposure and date, a DNG written by Python
#   profile.icc       a Display P3 profile made by lcms2 (make-icc.c)
# and the colour fixtures of flat patches (make-colour-patches.c, which says what each holds):
# p3-icc.heic, p3-nclx.heic, p3-icc.jpg, cmyk-icc.jpg (through ../photo/cmyk-profile.icc) and
# gamma-1.png.
# Needs python3, a C compiler, libheif-dev, liblcms2-dev, libjpeg-dev, libpng-dev, libavif-bin,
# libjxl-tools and exiftool.
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cc -O2 -o "$work/make-icc" make-icc.c $(pkg-config --cflags --libs lcms2)
cc -O2 -o "$work/make-heic" make-heic.c $(pkg-config --cflags --libs libheif)
cc -O2 -o "$work/make-colour-patches" make-colour-patches.c \
    $(pkg-config --cflags --libs libheif lcms2 libjpeg libpng)
"$work/make-icc" profile.icc
"$work/make-colour-patches" ../photo/cmyk-profile.icc

python3 - "$work" <<'PY'
import os
import struct
import sys
import zlib

work = sys.argv[1]
WIDTH, HEIGHT = 64, 48


def upright(x, y):
    if x < 16 and y < 12:
        return (230, 20, 20)
    return (x * 4, y * 5, 128)


def alpha(x, y):
    return x * 4 + 3


def stored(a, b):
    """The upright picture turned a quarter left: turning it a quarter right (orientation 6)
    gives the upright one back."""
    return upright(WIDTH - 1 - b, a)


def write_ppm(name, width, height, pixel):
    body = bytes(c for y in range(height) for x in range(width) for c in pixel(x, y))
    with open(os.path.join(work, name), "wb") as f:
        f.write(f"P6\n{width} {height}\n255\n".encode() + body)


def chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def write_png(name, pixel, channels, extra=b""):
    rows = b"".join(b"\0" + bytes(c for x in range(WIDTH) for c in pixel(x, y))
                    for y in range(HEIGHT))
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6 if channels == 4 else 2, 0, 0, 0)
    with open(os.path.join(work, name), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def write_rgba(name, pixel):
    with open(name, "wb") as f:
        f.write(bytes(c for y in range(HEIGHT) for x in range(WIDTH) for c in pixel(x, y)))


def ifd(entries, start, order="<"):
    """A TIFF directory at offset start: entries are (tag, type, count, value bytes); values
    longer than 4 bytes follow the directory. Returns the directory and its values."""
    entries = sorted(entries)
    values_at = start + 2 + 12 * len(entries) + 4
    head, tail = struct.pack(order + "H", len(entries)), b""
    for tag, kind, count, value in entries:
        if len(value) <= 4:
            head += struct.pack(order + "HHI", tag, kind, count) + value.ljust(4, b"\0")
        else:
            head += struct.pack(order + "HHII", tag, kind, count, values_at + len(tail))
            tail += value + (b"\0" if len(value) % 2 else b"")
    return head + struct.pack(order + "I", 0) + tail


ASCII, SHORT, LONG, RATIONAL, SRATIONAL, BYTE = 2, 3, 4, 5, 10, 1


def text(tag, value):
    return (tag, ASCII, len(value) + 1, value.encode() + b"\0")


def short(tag, *values):
    return (tag, SHORT, len(values), struct.pack("<%dH" % len(values), *values))


def long_(tag, *values):
    return (tag, LONG, len(values), struct.pack("<%dI" % len(values), *values))


def exif(orientation):
    """A little-endian EXIF block naming the camera, with the given orientation."""
    return b"II*\0" + struct.pack("<I", 8) + ifd(
        [text(271, "VeskConv"), text(272, "Fixture camera"), short(274, orientation)], 8)


def dng(name):
    width, height = HEIGHT, WIDTH
    pixels = b"".join(struct.pack("<3H", *(c * 257 for c in stored(x, y)))
                      for y in range(height) for x in range(width))
    # XYZ to camera: the camera sees linear sRGB, so the inverse of sRGB's D65 matrix.
    matrix = [3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415, 0.0557, -0.2040, 1.0570]
    entries = [
        long_(254, 0), long_(256, width), long_(257, height), short(258, 16, 16, 16),
        short(259, 1), short(262, 34892), text(271, "VeskConv"), text(272, "Fixture camera"),
        long_(273, 0), short(274, 6), short(277, 3), long_(278, height),
        long_(279, len(pixels)), short(284, 1),
        long_(34665, 0),
        (50706, BYTE, 4, bytes([1, 4, 0, 0])), (50707, BYTE, 4, bytes([1, 1, 0, 0])),
        text(50708, "VeskConv Fixture camera"), long_(50717, 65535, 65535, 65535),
        (50721, SRATIONAL, 9, b"".join(struct.pack("<iI", round(v * 10000), 10000)
                                       for v in matrix)),
        (50728, RATIONAL, 3, struct.pack("<6I", 1, 1, 1, 1, 1, 1)), short(50778, 21),
    ]
    # The directories first and the pixels last, so that a file cut short loses pixels.
    exif_at = 8 + len(ifd(entries, 8))
    shot = ifd([(33434, RATIONAL, 1, struct.pack("<2I", 1, 250)),
                (33437, RATIONAL, 1, struct.pack("<2I", 28, 10)), short(34855, 200),
                text(36867, "2026:12:15 10:20:30"),
                (37386, RATIONAL, 1, struct.pack("<2I", 50, 1))], exif_at)
    entries[8] = long_(273, exif_at + len(shot))
    entries[14] = long_(34665, exif_at)
    with open(name, "wb") as f:
        f.write(b"II*\0" + struct.pack("<I", 8) + ifd(entries, 8) + shot + pixels)


write_rgba("upright.rgba", lambda x, y: upright(x, y) + (255,))
write_rgba("alpha.rgba", lambda x, y: upright(x, y) + (alpha(x, y),))
write_ppm("stored.ppm", HEIGHT, WIDTH, stored)
with open(os.path.join(work, "exif-turned.tif"), "wb") as f:
    f.write(exif(6))
with open("profile.icc", "rb") as f:
    profile = f.read()
iccp = chunk(b"iCCP", b"fixture\0\0" + zlib.compress(profile))
write_png("upright.png", upright, 3, iccp)
write_png("alpha.png", lambda x, y: upright(x, y) + (alpha(x, y),), 4)
dng("dng-turned.dng")
PY

"$work/make-heic" "$work/stored.ppm" 6 "$work/exif-turned.tif" profile.icc heic-irot.heic
avifenc -l "$work/alpha.png" avif-alpha.avif >/dev/null
cjxl -d 0 "$work/upright.png" jxl-lossless.jxl >/dev/null 2>&1
exiftool -q -q -m -overwrite_original -Make=VeskConv -Model="Fixture camera" \
    -XMP-dc:Description="VeskConv fixture" jxl-lossless.jxl
