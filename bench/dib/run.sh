#!/usr/bin/env bash
# Benchmarks the DIB engine on a 24-bit 6000 x 4000 BMP and times cp on the same file. The
# picture is a photograph of Debian's plasma-workspace-wallpapers package stretched to
# 6000 x 4000 by ImageMagick; both packages are installed when missing. Extra arguments go to
# the benchmark.
set -euo pipefail
cd "$(dirname "$0")/../.."

missing=()
for package in plasma-workspace-wallpapers imagemagick; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]} > 0)); then
  sudo=()
  ((EUID == 0)) || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESK_TESTS=OFF >/dev/null
cmake --build "$build" --target dib_bench

data="$build/bench-data"
mkdir -p "$data"
picture="$data/photo-6000x4000.bmp"
if [[ ! -f "$picture" ]]; then
  convert /usr/share/wallpapers/Path/contents/images/2560x1600.jpg -resize '6000x4000!' \
    -type truecolor "BMP3:$picture"
fi

"$build"/bench/dib/dib_bench "$picture" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true "$@"

# cp of the same file to a target beside it, warm cache, best and median of nine.
cat "$picture" >/dev/null
times=()
for _ in 1 2 3 4 5 6 7 8 9; do
  start=$(date +%s%N)
  cp "$picture" "$data/copy.bmp"
  end=$(date +%s%N)
  times+=($(((end - start) / 1000)))
done
rm -f "$data/copy.bmp"
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "cp $(stat -c %s "$picture") bytes: best $((sorted[0] / 1000)).$(((sorted[0] % 1000) / 100)) ms," \
  "median $((sorted[4] / 1000)).$(((sorted[4] % 1000) / 100)) ms"
