#!/bin/sh
# Rebuilds the BMP reader fixtures. ImageMagick 6 writes the variants it can (core, 40-byte and V5
# headers, RLE8, 16-bit subtypes); a few lines of Python write the rarer ones by hand. Every
# fixture then gets an independent decoding, NAME.rgba (8-bit red, green, blue, alpha, top row
# first), made by ImageMagick; the tests compare the reader with it.
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import os
import struct
import sys

work = sys.argv[1]


def pattern(x, y):
    return ((x * 37 + y * 91) % 256, (x * 11 + y * 53 + 80) % 256,
            (x * 73 + y * 29 + 160) % 256, (x * 23 + y * 41 + 40) % 256)


def write_source(name, width, height, pixel):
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
    return (i * 20, 255 - i * 17, i * 7)


# Sources for ImageMagick: full colour with alpha, and pictures with 2, 12 and up to 153
# colours, from which it makes 1-, 4- and 8-bit files.
write_source("true.pam", 9, 5, pattern)
write_source("two.ppm", 13, 3, lambda x, y: (200, 30, 90) if (x + y) % 3 else (10, 250, 120))
write_source("twelve.ppm", 7, 5, twelve)
write_source("many.ppm", 17, 9, lambda x, y: ((x * 5 + y) % 40 * 6, x * 3 % 7 * 40, y * 28))


def pad(row):
    return row + b"\0" * (-len(row) % 4)


def pack_indices(indices, bits):
    out = bytearray((len(indices) * bits + 7) // 8)
    for x, index in enumerate(indices):
        out[x * bits // 8] |= index << (8 - bits - (x * bits) % 8)
    return bytes(out)


def rows_bottom_up(rows):
    return b"".join(pad(row) for row in reversed(rows))


def quad_table(colors):
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in colors)


def mask_bytes(masks):
    return b"".join(struct.pack("<I", m) for m in masks)


def info_header(size, width, height, bits, compression=0, image_size=0, colors_used=0,
                masks=()):
    header = struct.pack("<IiiHHIIiiII", size, width, height, 1, bits, compression,
                         image_size, 2835, 2835, colors_used, 0) + mask_bytes(masks)
    return (header + b"\0" * size)[:size]


# Saves a hand-made file and, beside it in the work folder, the RGBA it is meant to decode to
# (top row first, opaque where the file has no alpha).
def save(name, headers, pixels, expected, gap=b""):
    offset = 14 + len(headers) + len(gap)
    data = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    with open(name, "wb") as f:
        f.write(data + headers + gap + pixels)
    with open(os.path.join(work, name[:-4] + ".rgba"), "wb") as f:
        f.write(bytes(c for row in expected for pixel in row for c in pixel))


def indexed_expected(rows, colors):
    return [[colors[i] + (255,) for i in row] for row in rows]


def channel(mask):
    shift = (mask & -mask).bit_length() - 1
    return shift, mask >> shift


# The pattern quantised to the masks, as stored words and as the colours they stand for.
def mask_picture(width, height, masks, bits):
    form = "<H" if bits == 16 else "<I"
    rows, expected = [], []
    for y in range(height):
        words, colors = [], []
        for x in range(width):
            word, color = 0, []
            for value, mask in zip(pattern(x, y), masks + (0,) * (4 - len(masks))):
                if not mask:
                    color.append(255 if len(color) == 3 else 0)
                    continue
                shift, top = channel(mask)
                stored = (value * top + 127) // 255
                word |= stored << shift
                color.append((stored * 255 + top // 2) // top)
            words.append(struct.pack(form, word))
            colors.append(tuple(color))
        rows.append(b"".join(words))
        expected.append(colors)
    return rows_bottom_up(rows), expected


palette16 = [((i * 53) % 256, (i * 97) % 256, (i * 151) % 256) for i in range(16)]


def index_rows(width, height, colors):
    return [[(x * 3 + y * 5) % colors for x in range(width)] for y in range(height)]


# OS/2 2.x header cut to 16 bytes: 4-bit, full table of quads.
rows = index_rows(7, 3, 16)
save("os2-16-4bit.bmp", info_header(16, 7, 3, 4) + quad_table(palette16),
     rows_bottom_up([pack_indices(r, 4) for r in rows]), indexed_expected(rows, palette16))

# Full 64-byte OS/2 2.x header, 8 bits with a short table of 20 colours.
colors20 = [((i * 13) % 256, 255 - i * 12, (i * 40) % 256) for i in range(20)]
rows = index_rows(11, 4, 20)
save("os2-64-8bit-short-table.bmp",
     info_header(64, 11, 4, 8, colors_used=20) + quad_table(colors20),
     rows_bottom_up([bytes(r) for r in rows]), indexed_expected(rows, colors20))

# 40-byte header, 8 bits, 5 colours used, and a gap between the table and the pixels that only
# the file header's offset skips.
colors5 = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255), (40, 80, 120)]
rows = index_rows(9, 3, 5)
save("v3-8bit-short-table-gap.bmp", info_header(40, 9, 3, 8, colors_used=5) + quad_table(colors5),
     rows_bottom_up([bytes(r) for r in rows]), indexed_expected(rows, colors5), gap=b"\xAA" * 6)

# 40-byte header, top-down 24-bit rows.
rows = [[pattern(x, y)[:3] for x in range(5)] for y in range(4)]
save("v3-24bit-top-down.bmp", info_header(40, 5, -4, 24),
     b"".join(pad(b"".join(bytes(p[::-1]) for p in row)) for row in rows),
     [[p + (255,) for p in row] for row in rows])

# 16 bits without masks are 5-5-5.
save("v3-16bit-555.bmp", info_header(40, 7, 3, 16),
     *mask_picture(7, 3, (0x7C00, 0x03E0, 0x001F), 16))

# 40-byte header followed by 5-6-5 masks.
masks = (0xF800, 0x07E0, 0x001F)
save("v3-16bit-565-bitfields.bmp", info_header(40, 5, 3, 16, 3) + mask_bytes(masks),
     *mask_picture(5, 3, masks, 16))

# 40-byte header followed by four masks (BI_ALPHABITFIELDS), channels in RGBA order.
masks = (0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF)
save("v3-32bit-alphabitfields.bmp", info_header(40, 5, 3, 32, 6) + mask_bytes(masks),
     *mask_picture(5, 3, masks, 32))

# 52-byte header with 10-bit channels that must be scaled down.
masks = (0x3FF00000, 0x000FFC00, 0x000003FF)
save("v3-52-32bit-10bit-channels.bmp", info_header(52, 7, 3, 32, 3, masks=masks),
     *mask_picture(7, 3, masks, 32))

# 56-byte header with an alpha mask.
masks = (0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
save("v3-56-32bit-alpha.bmp", info_header(56, 5, 3, 32, 3, masks=masks),
     *mask_picture(5, 3, masks, 32))

# V4 header, 16-bit 4-4-4-4 with alpha.
masks = (0x0F00, 0x00F0, 0x000F, 0xF000)
save("v4-16bit-4444.bmp", info_header(108, 7, 3, 16, 3, masks=masks),
     *mask_picture(7, 3, masks, 16))

# V5 header, 32 bits with red and blue swapped and no alpha mask.
masks = (0x000000FF, 0x0000FF00, 0x00FF0000, 0)
save("v5-32bit-xbgr.bmp", info_header(124, 5, 3, 32, 3, masks=masks),
     *mask_picture(5, 3, masks, 32))

# RLE4: runs, an odd literal, an even literal with its padding, a delta that leaves pixels
# unwritten, a line end and the end of bitmap.
rle4 = bytes([
    5, 0x12, 0, 3, 0x34, 0x50,                       # line 0: run, literal of 3
    0, 2, 1, 1, 2, 0xAB, 0, 0,                       # delta to x 9 on line 1, run
    0, 6, 0x01, 0x23, 0x45, 0, 5, 0x7E, 0, 1,        # line 2: literal of 6, run to the end
])
rows = [[0, 1, 2, 3, 4, 5, 7, 14, 7, 14, 7],
        [0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 11],
        [1, 2, 1, 2, 1, 3, 4, 5, 0, 0, 0]]
save("v3-rle4.bmp", info_header(40, 11, 3, 4, 2, len(rle4)) + quad_table(palette16), rle4,
     indexed_expected(rows, palette16))

# RLE8: an odd literal, a delta over two lines and data that stops without an end of bitmap.
palette8 = [(i * 16, 255 - i * 16, (i * 90) % 256) for i in range(16)]
rle8 = bytes([
    0, 3, 1, 2, 3, 0, 4, 9, 0, 0,                    # line 0: literal of 3, run
    0, 2, 2, 2,                                      # delta to x 2 on line 3
    5, 15,                                           # line 3: run
])
rows = [[0, 0, 15, 15, 15, 15, 15, 0, 0], [0] * 9, [0] * 9, [1, 2, 3, 9, 9, 9, 9, 0, 0]]
save("v3-rle8-delta-unterminated.bmp",
     info_header(40, 9, 4, 8, 1, len(rle8), colors_used=16) + quad_table(palette8), rle8,
     indexed_expected(rows, palette8))
PY

w="$work"
plain="-compress None"
convert "$w/two.ppm" -type Palette $plain BMP2:core-1bit.bmp
convert "$w/twelve.ppm" -type Palette $plain BMP2:core-4bit.bmp
convert "$w/many.ppm" -type Palette $plain BMP2:core-8bit.bmp
convert "$w/true.pam" -type TrueColor $plain BMP2:core-24bit.bmp
convert "$w/two.ppm" -type Palette $plain BMP3:v3-1bit.bmp
convert "$w/twelve.ppm" -type Palette $plain BMP3:v3-4bit.bmp
convert "$w/many.ppm" -type Palette $plain BMP3:v3-8bit.bmp
convert "$w/many.ppm" -type Palette -compress RLE BMP3:v3-rle8.bmp
convert "$w/true.pam" -type TrueColor $plain BMP3:v3-24bit.bmp
convert "$w/true.pam" -type TrueColorAlpha -define bmp3:alpha=true $plain BMP3:v3-32bit.bmp
convert "$w/twelve.ppm" -type Palette $plain BMP:v5-4bit.bmp
convert "$w/true.pam" -type TrueColorAlpha BMP:v5-32bit-argb.bmp
convert "$w/true.pam" -type TrueColor -define bmp:subtype=RGB565 BMP:v5-16bit-565.bmp
convert "$w/true.pam" -type TrueColorAlpha -define bmp:subtype=ARGB1555 BMP:v5-16bit-1555.bmp

# Where ImageMagick reads a file differently from the format, the intended decoding is the
# reference: it cannot read BI_ALPHABITFIELDS; it takes 3-byte colour table entries after the
# 64-byte OS/2 header, whose entries have 4; it takes an alpha mask from the bytes after a
# 52-byte header and drops the low bits of 10-bit channels; it widens 4-bit channels by
# multiplying by 16 (15 becomes 240); it refuses RLE data that ends without an end of bitmap.
intended="v3-32bit-alphabitfields os2-64-8bit-short-table v3-52-32bit-10bit-channels
v4-16bit-4444 v3-rle8-delta-unterminated"
for f in *.bmp; do
    name=${f%.bmp}
    case " $(echo $intended) " in
    *" $name "*) cp "$w/$name.rgba" "$name.rgba"; continue ;;
    esac
    convert "$f" -depth 8 "rgba:$name.rgba"
    # 5- and 6-bit channels may widen by bit replication or by rounding: one step apart.
    [ ! -e "$w/$name.rgba" ] || python3 - "$w/$name.rgba" "$name.rgba" <<'PY'
import sys
want, have = (open(name, "rb").read() for name in sys.argv[1:])
if len(want) != len(have) or any(abs(a - b) > 1 for a, b in zip(want, have)):
    sys.exit(f"{sys.argv[2]}: ImageMagick differs from the intended decoding")
PY
done
