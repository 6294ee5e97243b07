#!/usr/bin/env bash
# Fuzzes the readers with libFuzzer, starting from each target's kept corpus: the hand-picked seeds
# in fuzz/seeds/<name>/ and what earlier campaigns found that grew coverage, in fuzz/corpus/<name>/.
#
#   scripts/fuzz.sh [SECONDS]                  every target for SECONDS (default 30) on a scratch copy
#                                              of its corpus, as many at once as there are cores; a
#                                              finding fails the script
#   scripts/fuzz.sh --campaign MINUTES [NAME...]
#                                              every target (or those named) for MINUTES, going on
#                                              past findings; what grew coverage is merged back into
#                                              fuzz/corpus/ and the CPU time is logged in
#                                              fuzz/campaigns.tsv
#   scripts/fuzz.sh --coverage                 the line coverage of each decoder from its corpus
#
# Findings are left in build-fuzz/findings/<target>/; keep each under tests/data/crashers/ once
# mended.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=short
seconds=30
minutes=0
case "${1:-}" in
  --campaign)
    mode=campaign
    minutes=${2:?--campaign needs the minutes per target}
    # libFuzzer takes a time of 0 as no limit at all.
    [[ "$minutes" =~ ^[1-9][0-9]*$ ]] || { echo "--campaign needs a whole number of minutes, 1 or more" >&2; exit 2; }
    shift 2
    ;;
  --coverage)
    mode=coverage
    shift
    ;;
  "") ;;
  *)
    seconds=$1
    shift
    ;;
esac

all_names() {
  for seedDir in fuzz/seeds/*/; do basename "$seedDir"; done
}
if (($# > 0)); then names=("$@"); else mapfile -t names < <(all_names); fi

build_fuzzers() {
  # Line tables are all a finding's report needs, and take a fraction of full debug information's
  # compile time.
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVESK_FUZZ=ON \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" >/dev/null
  cmake --build build-fuzz
}

# What any run of a target may take: an input slower than this or a process larger is a finding.
limits=(-rss_limit_mb=4096 -timeout=25)

# Fills the folder $2 with target $1's kept corpus.
copy_corpus() {
  mkdir -p "$2"
  cp fuzz/seeds/"$1"/* "$2"/
  if [ -d fuzz/corpus/"$1" ]; then cp fuzz/corpus/"$1"/* "$2"/ 2>/dev/null || true; fi
}

# Runs target $1 for $2 seconds from a scratch copy of its corpus; extra arguments go to libFuzzer.
# Its output goes to build-fuzz/logs/<name>.log, the CPU seconds it took (its children's too) to
# build-fuzz/logs/<name>.cpu.
run_target() {
  local name=$1 limit=$2
  shift 2
  local target=build-fuzz/fuzz/${name}_fuzzer
  local work=build-fuzz/corpus/$name findings=build-fuzz/findings/$name log=build-fuzz/logs/$name
  rm -rf "$work"
  mkdir -p "$findings" build-fuzz/logs
  copy_corpus "$name" "$work"
  local TIMEFORMAT='%U %S'
  { time ASAN_OPTIONS=detect_leaks=1 "$target" "$work" -max_total_time="$limit" \
    "${limits[@]}" -artifact_prefix="$findings"/ -print_final_stats=1 "$@" \
    >"$log.log" 2>&1; } 2>"$log.cpu"
}

# Runs every target, as many at once as there are cores; extra arguments go to libFuzzer.
run_all() {
  local limit=$1 running=0
  shift
  for name in "${names[@]}"; do
    if ((running >= $(nproc))); then
      wait -n || true
      ((running--))
    fi
    echo "fuzzing ${name}_fuzzer for ${limit}s"
    run_target "$name" "$limit" "$@" &
    ((++running))
  done
  wait || true
}

# Says how each target's short run ended; fails on any finding.
report_short_runs() {
  local failed=0
  for name in "${names[@]}"; do
    local log=build-fuzz/logs/$name.log
    if grep -qE '^==[0-9]+== ?ERROR|^SUMMARY: |deadly signal' "$log" ||
      ! grep -q '^stat::number_of_executed_units' "$log"; then
      echo "== ${name}_fuzzer found a problem:"
      tail -n 40 "$log"
      failed=1
    else
      echo "${name}_fuzzer: $(grep -oE 'stat::number_of_executed_units: [0-9]+' "$log" | tail -n 1 | cut -d' ' -f2) runs, no finding"
    fi
  done
  return "$failed"
}

# Keeps what target $1's campaign found beyond its seeds that grows coverage: libFuzzer's merge
# into a copy of the seeds, then everything but the seeds back into fuzz/corpus/<name>/.
merge_back() {
  local name=$1 merged
  merged=$(mktemp -d)
  cp fuzz/seeds/"$name"/* "$merged"/
  local kept=()
  [ -d fuzz/corpus/"$name" ] && kept=(fuzz/corpus/"$name")
  build-fuzz/fuzz/"${name}"_fuzzer -merge=1 "${limits[@]}" "$merged" \
    "${kept[@]}" build-fuzz/corpus/"$name" >build-fuzz/logs/"$name".merge.log 2>&1
  for seed in fuzz/seeds/"$name"/*; do rm -f "$merged/$(basename "$seed")"; done
  rm -rf fuzz/corpus/"$name"
  mkdir -p fuzz/corpus/"$name"
  cp "$merged"/* fuzz/corpus/"$name"/ 2>/dev/null || true
  rm -rf "$merged"
}

campaign() {
  # Findings of earlier runs stay in the same folders; the log counts this campaign's alone.
  local started
  started=$(mktemp)
  [ -f fuzz/campaigns.tsv ] ||
    printf 'date\ttarget\tseconds\tcpu_seconds\tcorpus_files\tfindings\n' >fuzz/campaigns.tsv
  # A campaign goes on past crashes, out-of-memory and slow inputs, keeping each as a finding.
  run_all "$((minutes * 60))" -fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1
  for name in "${names[@]}"; do
    merge_back "$name"
    local cpu files findings
    cpu=$(awk '{printf "%.0f", $1 + $2}' build-fuzz/logs/"$name".cpu)
    files=$(find fuzz/corpus/"$name" -type f | wc -l)
    findings=$(find build-fuzz/findings/"$name" -type f -newer "$started" | wc -l)
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$(date -u +%F)" "$name" "$((minutes * 60))" "$cpu" "$files" \
      "$findings" >>fuzz/campaigns.tsv
    echo "${name}_fuzzer: ${cpu} CPU seconds, corpus beyond the seeds ${files} files, findings ${findings}"
  done
  rm -f "$started"
}

# The sources of each target's decoder, for its coverage figure.
declare -A decoder_sources=(
  [bmp_reader]='graphics/BmpReader\.cpp'
  [dib_stream]='dib/NkDIBFile\.cpp'
  [dib_rle]='dib/NkDIBRle\.cpp'
  [packed_dib]='dib/NkDIB(File|Storage)\.cpp'
  [icon_reader]='icon/(Icon|IconPicture)\.cpp'
  [jpeg_image]='jpeg/(JPEG|JPEGCodec)\.cpp'
  [location_removal]='graphics/(MetadataEdit|IccProfile)\.cpp'
  [metafile_player]='metafile/(EmfPlayer|WmfPlayer|Metafile)\.cpp'
  [photo_metadata]='graphics/(MetadataEdit|IccProfile)\.cpp|png/GLDPNGMetadata\.cpp'
  [picture_data]='spi/SPIBmpPictureData\.cpp'
  [png_reader]='png/(GLDPNG|GLDPNGRead|GLDPNGReadRows|GLDZLIB|VEVStream)\.cpp'
  [row_readers]='jpeg/JPEGRowReader\.cpp|png/GLDPNGRowReader\.cpp|graphics/BmpRowReader\.cpp'
  [spi_plugins]='plugins/.*\.(c|cpp)'
  [szdd_expander]='platform/LzExpand\.cpp'
)

coverage() {
  local build=build-coverage
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DVESK_COVERAGE=ON -DVESK_TESTS=OFF -DVESK_BENCH=OFF >/dev/null
  local targets=()
  for name in "${names[@]}"; do targets+=("${name}_fuzzer"); done
  [[ " ${names[*]} " == *" spi_plugins "* ]] && targets+=(gif_spi tiff_spi webp_spi heif_spi jxl_spi raw_spi)
  cmake --build "$build" --target "${targets[@]}"
  printf '%-18s %8s %8s %9s\n' target files lines covered
  for name in "${names[@]}"; do
    local work profiles=$build/profiles/$name
    work=$(mktemp -d)
    copy_corpus "$name" "$work"
    rm -rf "$profiles"
    mkdir -p "$profiles"
    local objects=("$build/fuzz/${name}_fuzzer")
    if [ "$name" = spi_plugins ]; then
      for plugin in "$build"/app/*.spi; do objects+=(-object "$plugin"); done
    fi
    LLVM_PROFILE_FILE="$profiles/%p.profraw" "$build/fuzz/${name}_fuzzer" "$work"/* >/dev/null 2>&1 || true
    llvm-profdata merge -sparse "$profiles"/*.profraw -o "$profiles/merged.profdata"
    local files
    mapfile -t files < <(git ls-files | grep -E "^(${decoder_sources[$name]})$")
    llvm-cov report "${objects[@]}" -instr-profile="$profiles/merged.profdata" "${files[@]}" |
      awk -v name="$name" -v n="$(find "$work" -type f | wc -l)" \
        '/^TOTAL/ { printf "%-18s %8d %8d %9s\n", name, n, $8, $10 }'
    rm -rf "$work"
  done
}

case $mode in
  short)
    build_fuzzers
    run_all "$seconds"
    report_short_runs
    ;;
  campaign)
    build_fuzzers
    campaign
    ;;
  coverage) coverage ;;
esac
