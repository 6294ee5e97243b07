#!/bin/sh
# Makes the photo fixtures from Debian's own tools: netpbm (pamflip, pnmtojpeg, pnmtopng,
# pnmtotiff), jpegtran, exiftool for the tags, lcms2 (through MakeIccProfile.c) for the colour
# profile and python3 for the two deliberately damaged files. Run once from this folder; the
# outputs are committed. The upright picture is 64 x 48 in four flat quadrants: red, green /
# blue, white.
#
#   test-profile.icc     the colour profile MakeIccProfile.c writes
#   orient-N.jpg/.tif    the picture stored as EXIF orientation N says (1..8), so that each reads
#                        upright; the JPEG files carry an EXIF thumbnail
#   orient-6-indexed.tif orientation 6 in a colour-table TIFF
#   orient-6-ragged.jpg  orient-6.jpg cut losslessly (jpegtran) to 40 x 60 stored pixels: its
#                        bottom row of 16 x 16 blocks is partial, so the quarter turn that
#                        orientation 6 asks for cannot be made on the blocks alone
#   photo.jpg            upright, 300 dpi, EXIF with camera, date and GPS, XMP with a city and
#                        GPS, and the test profile over two APP2 markers
#   photo.png            upright, pHYs 3780 per metre, iCCP, eXIf with GPS, iTXt XMP
#   damaged-exif.jpg     photo.jpg's pixels with an EXIF block whose first directory lies
#                        outside it, and no other metadata
#   broken-icc.jpg       photo.jpg's pixels with two ICC markers that both say "1 of 2"
#   photo-p3.jpg         photo.jpg with the Display P3 profile of ../newformats in place of the
#                        test profile, whose table of zeros has no white point for libjxl
#   cmyk-profile.icc     a CMYK profile, and cmyk-profile.jpg, a CMYK picture that embeds it,
#   cmyk-profile.jpg     both written by MakeCmykJpeg.c (lcms2 and libjpeg)
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cc -O1 -o "$work/make-icc" MakeIccProfile.c -llcms2
"$work/make-icc" test-profile.icc
cc -O1 -o "$work/make-cmyk" MakeCmykJpeg.c -llcms2 -ljpeg -lm
"$work/make-cmyk" cmyk-profile.icc cmyk-profile.jpg

python3 - "$work/upright.ppm" <<'PY'
import sys
width, height = 64, 48
colours = {(0, 0): (255, 0, 0), (1, 0): (0, 255, 0), (0, 1): (0, 0, 255), (1, 1): (255, 255, 255)}
rows = bytearray()
for y in range(height):
    for x in range(width):
        rows += bytes(colours[(x * 2 // width, y * 2 // height)])
open(sys.argv[1], "wb").write(b"P6\n%d %d\n255\n" % (width, height) + rows)
PY

# The stored pixels of orientation N: the upright picture turned the opposite way.
stored() {
    case "$1" in
        1) cat "$work/upright.ppm" ;;
        2) pamflip -lr "$work/upright.ppm" ;;
        3) pamflip -r180 "$work/upright.ppm" ;;
        4) pamflip -tb "$work/upright.ppm" ;;
        5) pamflip -transpose "$work/upright.ppm" ;;
        6) pamflip -r90 "$work/upright.ppm" ;;
        7) pamflip -transpose "$work/upright.ppm" | pamflip -r180 ;;
        8) pamflip -r270 "$work/upright.ppm" ;;
    esac
}

pamflip -null "$work/upright.ppm" | pnmtojpeg -quality 90 > "$work/thumb.jpg"
for n in 1 2 3 4 5 6 7 8; do
    stored "$n" | pnmtojpeg -quality 95 > "orient-$n.jpg"
    exiftool -q -overwrite_original "-IFD0:Orientation#=$n" "-ThumbnailImage<=$work/thumb.jpg" \
        -IFD0:Make=VeskConv "orient-$n.jpg"
    stored "$n" | pnmtotiff -truecolor -lzw 2>/dev/null > "orient-$n.tif"
    exiftool -q -overwrite_original "-IFD0:Orientation#=$n" "orient-$n.tif"
done

jpegtran -copy all -crop 40x60+0+0 orient-6.jpg > orient-6-ragged.jpg

# The same as a colour-table TIFF, which the TIFF reader decodes by another path.
stored 6 | pnmtotiff -lzw 2>/dev/null > orient-6-indexed.tif
exiftool -q -overwrite_original "-IFD0:Orientation#=6" orient-6-indexed.tif

pnmtojpeg -quality 95 -density 300x300dpi "$work/upright.ppm" > photo.jpg
exiftool -q -overwrite_original "-ICC_Profile<=test-profile.icc" -Make=VeskConv -Model=Fixture \
    -DateTimeOriginal="2026:01:02 03:04:05" -GPSLatitude=35.6586 -GPSLatitudeRef=N \
    -GPSLongitude=139.7454 -GPSLongitudeRef=E -XMP-photoshop:City=Tokyo \
    -XMP-exif:GPSLatitude=35.6586N -XMP-exif:GPSLongitude=139.7454E -XMP-dc:Title=Quadrants \
    photo.jpg

pnmtopng -size "3780 3780 1" "$work/upright.ppm" > photo.png
exiftool -q -overwrite_original "-ICC_Profile<=test-profile.icc" -Make=VeskConv \
    -GPSLatitude=35.6586 -GPSLatitudeRef=N -XMP-photoshop:City=Tokyo photo.png

python3 - <<'PY'
import struct

def jpeg_with(markers, source="photo.jpg"):
    data = open(source, "rb").read()
    # Keep SOI, drop every APPn, put the given markers first.
    out, position = bytearray(data[:2]), 2
    while data[position] == 0xFF and 0xE0 <= data[position + 1] <= 0xEF:
        position += 2 + struct.unpack(">H", data[position + 2:position + 4])[0]
    for code, payload in markers:
        out += bytes([0xFF, code]) + struct.pack(">H", len(payload) + 2) + payload
    return bytes(out) + data[position:]

# A little-endian TIFF header whose first directory lies far beyond the block.
bad_exif = b"Exif\0\0" + b"II*\0" + struct.pack("<I", 0x7FFFFF00) + b"\0" * 16
open("damaged-exif.jpg", "wb").write(jpeg_with([(0xE1, bad_exif)]))
profile = open("test-profile.icc", "rb").read()
icc = [(0xE2, b"ICC_PROFILE\0" + bytes([1, 2]) + profile[:60000])] * 2
open("broken-icc.jpg", "wb").write(jpeg_with(icc))

data = open("photo.jpg", "rb").read()
out, position = bytearray(data[:2]), 2
while data[position + 1] != 0xDA:
    length = struct.unpack(">H", data[position + 2:position + 4])[0]
    if not data[position + 4:position + 16].startswith(b"ICC_PROFILE\0"):
        out += data[position:position + 2 + length]
    if data[position + 1] == 0xE1 and data[position + 4:].startswith(b"http://ns.adobe.com/xap/1.0/\0"):
        p3 = open("../newformats/profile.icc", "rb").read()
        payload = b"ICC_PROFILE\0" + bytes([1, 1]) + p3
        out += bytes([0xFF, 0xE2]) + struct.pack(">H", len(payload) + 2) + payload
    position += 2 + length
open("photo-p3.jpg", "wb").write(bytes(out) + data[position:])
PY
