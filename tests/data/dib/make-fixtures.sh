#!/bin/sh
# Rebuilds the DIB engine's BMP fixtures. ImageMagick 6 writes the 1-, 4-, 8- (plain and RLE8),
# 24-bit and core-header files; a few lines of Python write what it does not: RLE4 with deltas
# and absolute runs, a top-down 24-bit file, a colour table of 300 entries, a gap before the
# pixels, and 16- and 32-bit files with and without bit-field masks. Each file that ImageMagick
# reads (all but the 300-entry table and the 16- and 32-bit files, whose widening the tests
# compute themselves) also gets NAME.rgba, ImageMagick's decoding (8-bit red, green, blue, alpha,
# top row first), which the tests compare with the engine.
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import os
import struct
import sys

work = sys.argv[1]
width, height = 13, 7


def colour(x, y):
    return ((x * 40 + y * 13) % 256, (x * 7 + y * 50) % 256, (x * 90 + y * 3) % 256)


with open(os.path.join(work, "picture.ppm"), "wb") as f:
    f.write(f"P6\n{width} {height}\n255\n".encode())
    f.write(bytes(c for y in range(height) for x in range(width) for c in colour(x, y)))


def pad(row):
    return row + b"\0" * (-len(row) % 4)


def bmp(name, header_fields, table, pixels, gap=b""):
    info = struct.pack("<IiiHHIIiiII", 40, *header_fields)
    offset = 14 + len(info) + len(table) + len(gap)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    with open(name, "wb") as f:
        f.write(file_header + info + table + gap + pixels)


def bottom_up(rows):
    return b"".join(pad(r) for r in reversed(rows))


# RLE4, 9 x 4, odd width: a run that starts on an odd column, an absolute run with padding and
# an early end of line, a delta over a whole row, and an end of line past the last row.
grey16 = b"".join(struct.pack("<BBBB", i * 17, i * 17, 255 - i * 17, 0) for i in range(16))
rle4 = bytes([
    3, 0x12, 6, 0x34, 0, 0,            # row 0: 1 2 1, then 3 4 3 4 3 4 from column 3
    0, 5, 0x56, 0x78, 0x90, 0, 0, 0,   # row 1: 5 6 7 8 9, the rest stays 0
    0, 2, 2, 1,                        # from (0, 2) to (2, 3)
    5, 0xCD, 0, 0,                     # row 3: C D C D C from column 2
    0, 1,
])
bmp("4bit-rle.bmp", (9, 4, 1, 4, 2, len(rle4), 2835, 2835, 16, 0), grey16, rle4)

top_down_rows = [bytes(c for x in range(width) for c in reversed(colour(x, y))) for y in range(height)]
bmp("24bit-top-down.bmp", (width, -height, 1, 24, 0, 0, 0, 0, 0, 0), b"",
    b"".join(pad(r) for r in top_down_rows))

# 300 colour entries: 256 are kept, 44 skipped; the pixels use the first 256.
table300 = b"".join(struct.pack("<BBBB", i % 256, (i * 3) % 256, 255 - i % 256, 0) for i in range(300))
rows8 = [bytes((x * 19 + y * 31) % 256 for x in range(width)) for y in range(height)]
bmp("8bit-300-colours.bmp", (width, height, 1, 8, 0, 0, 3780, 3780, 300, 0), table300, bottom_up(rows8))

# clrUsed 0 (256 entries implied), zero resolutions and 6 bytes between the table and the pixels.
table256 = b"".join(struct.pack("<BBBB", i, 255 - i, (i * 7) % 256, 0) for i in range(256))
bmp("8bit-gap.bmp", (width, height, 1, 8, 0, 0, 0, 0, 0, 0), table256, bottom_up(rows8), gap=b"GAPGAP")


def words16(value_of):
    rows = [b"".join(struct.pack("<H", value_of(x, y)) for x in range(width)) for y in range(height)]
    return bottom_up(rows)


def rgb555(x, y):
    r, g, b = colour(x, y)
    return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3 | (x & 1) << 15


def rgb565(x, y):
    r, g, b = colour(x, y)
    return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3


masks565 = struct.pack("<III", 0xF800, 0x07E0, 0x001F)
bmp("16bit-555.bmp", (width, height, 1, 16, 0, 0, 3780, 3780, 0, 0), b"", words16(rgb555))
bmp("16bit-565.bmp", (width, height, 1, 16, 3, 0, 3780, 3780, 0, 0), masks565, words16(rgb565))


def words32(value_of):
    rows = [b"".join(struct.pack("<I", value_of(x, y)) for x in range(width)) for y in range(height)]
    return bottom_up(rows)


def xrgb(x, y):
    r, g, b = colour(x, y)
    return (x * 11 + y) % 256 << 24 | r << 16 | g << 8 | b


def ten_bit(x, y):
    r, g, b = colour(x, y)
    return (r * 4 + x % 4) << 20 | (g * 4 + y % 4) << 10 | b * 4


masks1010 = struct.pack("<III", 0x3FF00000, 0x000FFC00, 0x000003FF)
bmp("32bit.bmp", (width, height, 1, 32, 0, 0, 3780, 3780, 0, 0), b"", words32(xrgb))
bmp("32bit-10bit-masks.bmp", (width, height, 1, 32, 3, 0, 3780, 3780, 0, 0), masks1010, words32(ten_bit))
PY

picture="$work/picture.ppm"
convert "$picture" -type bilevel BMP3:1bit.bmp
convert "$picture" -colors 12 -type palette -compress none BMP3:4bit.bmp
convert "$picture" -colors 40 -type palette -compress none BMP3:8bit.bmp
convert "$picture" -colors 40 -type palette -compress RLE BMP3:8bit-rle.bmp
convert "$picture" -colors 40 -type palette BMP2:core-8bit.bmp
convert "$picture" -type truecolor BMP3:24bit.bmp

for name in 1bit 4bit 8bit 8bit-rle core-8bit 24bit 4bit-rle 24bit-top-down 8bit-gap; do
  convert "$name.bmp" -depth 8 "RGBA:$name.rgba"
done
