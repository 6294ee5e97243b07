#!/usr/bin/env bash
# Installs what is missing, builds VeskConv and starts its window.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target veskconv
exec build/app/veskconv "$@"
