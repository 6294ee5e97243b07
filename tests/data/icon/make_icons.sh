#!/bin/sh
# Writes the icon fixtures with ImageMagick 6, a writer independent of ours. Run in this folder.
# ImageMagick stores a two-colour picture at 1 bit per pixel and a gradient at 32, and a 256 x 256
# picture as PNG.
set -e
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -size 16x16 xc:red "$work/red16.png"
convert -size 24x24 xc:yellow "$work/yellow24.png"
convert -size 32x32 xc:blue "$work/blue32.png"
convert -size 32x32 gradient:red-blue "$work/gradient32.png"
convert -size 48x48 xc:green "$work/green48.png"
convert -size 256x256 xc:orange "$work/orange256.png"
# Two 32 x 32 pictures, the deeper one second, beside a larger one.
convert "$work/red16.png" "$work/blue32.png" "$work/gradient32.png" "$work/green48.png" multi.ico
# No 32 x 32 picture: the largest is shown, and it is not the last.
convert "$work/red16.png" "$work/green48.png" "$work/yellow24.png" no32.ico
# A 256 x 256 picture, whose size bytes read 0.
convert "$work/red16.png" "$work/orange256.png" large.ico
# Every colour depth ImageMagick writes beside the 1-bit pictures of multi.ico: 4 and 8 bits from
# palette pictures, 32 bits with partial and with shaped opacity.
convert -size 20x20 gradient:red-blue -colors 12 -alpha off -type palette "$work/p12.png"
convert -size 24x24 plasma:fractal -colors 200 -alpha off -type palette "$work/p200.png"
convert -size 28x20 gradient:white-black -alpha set -channel A -evaluate set 50% +channel "$work/semi.png"
convert -size 12x12 xc:none +antialias -fill "#2080C0" -draw "circle 6,6 6,1" "$work/disc.png"
convert "$work/p12.png" "$work/p200.png" "$work/semi.png" "$work/disc.png" depths.ico
# ImageMagick's own reading of each picture, as straight RGBA rows from the top: the oracle the
# decoded pictures are compared with.
for i in 0 1 2 3; do convert "depths.ico[$i]" -depth 8 "rgba:depths-$i.rgba"; done
for i in 0 1 2 3; do convert "multi.ico[$i]" -depth 8 "rgba:multi-$i.rgba"; done
