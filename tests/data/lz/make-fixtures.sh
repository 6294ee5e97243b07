#!/usr/bin/env bash
# Makes the SZDD fixtures with mscompress (Debian package of that name), each beside its original
# (the original keeps the name, the compressed file ends in "_"). Run from this folder.
# mscompress 0.4 encodes inputs shorter than 16 bytes wrongly (checked against a plain reading of
# the format), so the one-byte file is written by hand and "short" holds the smallest input it
# gets right.
set -euo pipefail
cd "$(dirname "$0")"
rm -f ./*.orig ./*_
python3 - <<'PY'
import random
random.seed(7)
files = {
    'empty.orig': b'',
    'short.orig': b'sixteen bytes!!\n',
    'text.orig': (b'The quick brown fox jumps over the lazy dog.\n' * 40),
    'binary.orig': bytes(random.getrandbits(8) for _ in range(5000)),
    'repeat.orig': b'\x00' * 20000 + b'ab' * 3000,
}
for name, data in files.items():
    open(name, 'wb').write(data)
PY
for original in ./*.orig; do
  cp "$original" "${original%.orig}.bin"
  mscompress "${original%.orig}.bin"
  rm -f "${original%.orig}.bin"
done
printf 'A' > one.orig
# Header: signature, mode "A", no missing character, length 1; then a flag byte for one literal.
printf 'SZDD\x88\xf0\x27\x33A\x00\x01\x00\x00\x00\x01A' > one.bin_
ls -l
