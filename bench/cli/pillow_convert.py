"""Pillow's side of the command-line benchmark: converts FILE... into OUTPUT_DIR in one process.

    /usr/bin/python3 pillow_convert.py jpeg|png|bmp OUTPUT_DIR FILE...

Settings are the nearest to the other tools': JPEG quality 80, baseline, 4:2:0, no Huffman
optimisation; PNG at zlib level 6 (Pillow 9.4 chooses the row filters itself); BMP 24-bit.
"""
import sys
from pathlib import Path

from PIL import Image

SAVE_OPTIONS = {
    "jpeg": ("JPEG", ".jpg", {"quality": 80, "subsampling": 2, "optimize": False, "progressive": False}),
    "png": ("PNG", ".png", {"compress_level": 6}),
    "bmp": ("BMP", ".bmp", {}),
}


def main(target_kind, output_dir, files):
    file_format, extension, options = SAVE_OPTIONS[target_kind]
    for source in map(Path, files):
        with Image.open(source) as picture:
            rgb = picture if picture.mode == "RGB" else picture.convert("RGB")
            rgb.save(Path(output_dir) / (source.stem + extension), file_format, **options)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3:])
