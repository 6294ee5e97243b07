#!/usr/bin/env bash
# Times the window's run of the command-line benchmark's JPEG photographs to PNG, for the program
# as it is and for an earlier commit of it, on a virtual X server: the window starts with the
# photographs listed and the PNG target chosen, Alt+C starts the run, and the run ends when the
# last target is in place (targets are put in place whole, so a present file is a finished one).
# Rounds alternate between the two programs; prints each run and the medians.
#
#   bench/window/run.sh [--rounds N] [--baseline COMMIT] [--corpus DIR]
#
#   --rounds    rounds to take medians over (default 3)
#   --baseline  the earlier commit to compare with (default 3f264a0, the window before its
#               conversion ran off its own thread and PNG compression used spare cores)
#   --corpus    the command-line benchmark's corpus (default bench/cli/corpus, made by
#               bench/cli/make-corpus.sh)
#
# Needs xvfb-run, xauth and xdotool. Both programs are built as Release, the current one in
# build-bench, the earlier one in a detached worktree beside the checkout.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

rounds=3
baseline=3f264a0
corpus=$root/bench/cli/corpus
while (($# > 0)); do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --baseline) baseline=$2; shift 2 ;;
    --corpus) corpus=$2; shift 2 ;;
    --inside) shift; break ;;
    *) echo "usage: $0 [--rounds N] [--baseline COMMIT] [--corpus DIR]" >&2; exit 2 ;;
  esac
done

readonly WindowTitle="Vesk's Graphic Converter"

build_release() {
  local source=$1 build=$2
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
  cmake --build "$build" --target veskconv >/dev/null
}

# Seconds from Alt+C until the last of the sources' targets is in place, for one program.
time_window_run() {
  local program=$1 out=$work/out config=$work/config/veskconv
  rm -rf "$out" && mkdir -p "$out" "$config"
  printf '[General]\nDestination=%s\nTargetKind=3\n' "$out" >"$config/veskconv.conf"
  "$program" "${sources[@]}" >>"$work/program.log" 2>&1 &
  local pid=$! id
  id=$(timeout 30 xdotool search --sync --onlyvisible --name "^${WindowTitle}\$" | head -n 1)
  sleep 1
  xdotool windowfocus --sync "$id"
  local start end
  start=$(date +%s.%N)
  xdotool key alt+c
  while (($(find "$out" -maxdepth 1 -name '*.png' | wc -l) < ${#sources[@]})); do
    sleep 0.05
  done
  end=$(date +%s.%N)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$end - $start" | bc
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

inside() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  export XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb
  sources=("$corpus"/jpeg/*.jpg)
  local current=() earlier=() round seconds
  for ((round = 1; round <= rounds; ++round)); do
    seconds=$(time_window_run "$earlier_program")
    earlier+=("$seconds")
    echo "round $round: $baseline_name ${seconds} s" >&2
    seconds=$(time_window_run "$current_program")
    current+=("$seconds")
    echo "round $round: current ${seconds} s" >&2
  done
  local earlier_median current_median
  earlier_median=$(printf '%s\n' "${earlier[@]}" | median)
  current_median=$(printf '%s\n' "${current[@]}" | median)
  echo "${#sources[@]} photographs to PNG in the window, medians of $rounds rounds:"
  echo "  $baseline_name: $earlier_median s"
  echo "  current: $current_median s"
  echo "  current / $baseline_name: $(echo "scale=2; $current_median / $earlier_median" | bc)"
}

if [[ ${1:-} == run ]]; then
  inside
  exit 0
fi

[[ -d $corpus/jpeg ]] || "$root/bench/cli/make-corpus.sh" "$corpus"
build_release "$root" "$root/build-bench"
worktree=$(dirname "$root")/veskconv-window-baseline
[[ -d $worktree ]] || git -C "$root" worktree add --detach "$worktree" "$baseline" >/dev/null
git -C "$worktree" checkout --detach -q "$baseline"
build_release "$worktree" "$worktree/build"
export current_program=$root/build-bench/app/veskconv earlier_program=$worktree/build/app/veskconv
export baseline_name=$baseline
xvfb-run -a -s "-screen 0 1024x768x24" "$0" --rounds "$rounds" --corpus "$corpus" --inside run
