#!/usr/bin/env bash
# Runs the PNG codec benchmark against libpng on a photograph: four photos of Debian's
# plasma-workspace-wallpapers package (2560 x 1600 each) tiled two by two into one 5120 x 3200
# picture (16.4 megapixels). Installs the package when it is missing; extra arguments go to the
# benchmark (for example --benchmark_repetitions=5).
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! dpkg-query -W -f='${Status}' plasma-workspace-wallpapers 2>/dev/null | grep -q "install ok installed"; then
  sudo=()
  ((EUID == 0)) || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends plasma-workspace-wallpapers
fi

build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESK_TESTS=OFF >/dev/null
cmake --build "$build" --target png_bench

photos=/usr/share/wallpapers
exec "$build"/bench/png/png_bench \
  "$photos/Path/contents/images/2560x1600.jpg" \
  "$photos/OneStandsOut/contents/images/2560x1600.jpg" \
  "$photos/ColorfulCups/contents/images/2560x1600.jpg" \
  "$photos/FallenLeaf/contents/images/2560x1600.jpg" \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true "$@"
