#!/usr/bin/env bash
# Screenshots of the window on a virtual X server, to look at what a user sees: the idle window
# with a few pictures listed, a run in progress, the overwrite prompt with a long path, and the
# end-of-run summary under "Error Nonstop" (collapsed and with its details open), and a run to one
# of the targets beyond the designed four, lossless, with the list of further formats open; and a
# folder tree added with "Include sub-folders" and a name template in use.
#
# Usage: scripts/screenshot.sh OUTDIR
#   The program comes from build/ (or the build folder named by VESK_BUILD); PNG files go to OUTDIR.
#   QT_SCALE_FACTOR=1.5 (or 2) takes the shots at that scale.
# Needs: xvfb-run and xauth (Debian: xvfb, xauth), xdotool, xwd (x11-apps), and from netpbm
#   xwdtopnm, pnmtopng, ppmpat and ppmtobmp. Not part of the test suites.
set -euo pipefail

readonly WindowTitle="Vesk's Graphic Converter"
readonly ApplicationTitle="Veskconv"

usage()
{
  echo "usage: $0 OUTDIR" >&2
  exit 2
}

check_tools()
{
  local missing=()
  local tool
  for tool in xvfb-run xauth xdotool xwd xwdtopnm pnmtopng ppmpat ppmtobmp; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  if ((${#missing[@]} > 0)); then
    echo "screenshot.sh: missing tools: ${missing[*]}" >&2
    echo "  on Debian: apt-get install xvfb xauth xdotool x11-apps netpbm" >&2
    exit 2
  fi
}

# --- Inside the virtual X server --------------------------------------------------------------

# The id of the first visible window whose name is exactly name; fails after 30 seconds.
wait_for_window()
{
  local name=$1
  local id
  if ! id=$(timeout 30 xdotool search --sync --onlyvisible --name "^${name}\$" | head -n 1) || [ -z "$id" ]; then
    echo "screenshot.sh: no window \"$name\" appeared" >&2
    return 1
  fi
  # Give the window time to paint itself after it was mapped.
  sleep 1
  echo "$id"
}

capture()
{
  local id=$1 name=$2
  xwd -id "$id" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$outdir/$name.png" 2>/dev/null
  echo "wrote $outdir/$name.png"
}

# Starts the window with the settings given as key=value lines and the files given after "--".
start_window()
{
  local settings=()
  while (($# > 0)) && [ "$1" != "--" ]; do
    settings+=("$1")
    shift
  done
  shift
  mkdir -p "$XDG_CONFIG_HOME/veskconv"
  printf '[General]\n' >"$XDG_CONFIG_HOME/veskconv/veskconv.conf"
  printf '%s\n' "${settings[@]}" >>"$XDG_CONFIG_HOME/veskconv/veskconv.conf"
  "$program" "$@" >>"$work/program.log" 2>&1 &
  window_pid=$!
  window_id=$(wait_for_window "$WindowTitle")
}

stop_window()
{
  kill "$window_pid" 2>/dev/null || true
  wait "$window_pid" 2>/dev/null || true
}

# Presses keys in a window; without a window manager the window is given the focus directly.
press()
{
  local id=$1
  shift
  xdotool windowfocus --sync "$id"
  xdotool key --delay 100 "$@"
}

make_pictures()
{
  local data=$root/tests/data
  mkdir -p "$work/pictures" "$work/large"
  cp "$data/bmp/v3-24bit.bmp" "$work/pictures/harbour.bmp"
  cp "$data/pngsuite/basn2c08.png" "$work/pictures/gradient.png"
  cp "$data/spi/gif-palette.gif" "$work/pictures/palette.gif"
  cp "$data/metafile/drawing.emf" "$work/pictures/drawing.emf"
  cp "$data/spi/tiff-rgb.tif" "$work/pictures/scan.tif"
  # A HEIF photo named as a JPEG, and a second source whose target is harbour's.
  cp "$data/newformats/heic-irot.heic" "$work/pictures/holiday.jpg"
  cp "$data/pngsuite/basn2c08.png" "$work/pictures/harbour.png"
  # Pictures that fail: data that is no bitmap, and a kind that no reader knows.
  printf 'BM not a bitmap' >"$work/pictures/damaged.bmp"
  printf 'plain text' >"$work/pictures/notes.xyz"
  # A run slow enough to catch: forty large pictures to compress.
  ppmpat -camo 3000 2000 2>/dev/null | ppmtobmp >"$work/large/photo.bmp" 2>/dev/null
  local i
  for i in $(seq -w 1 40); do
    ln -s "$work/large/photo.bmp" "$work/large/photo-$i.bmp"
  done
}

shoot_idle()
{
  mkdir -p "$work/out"
  start_window "Destination=$work/out" -- "$work/pictures/harbour.bmp" "$work/pictures/gradient.png" \
    "$work/pictures/palette.gif" "$work/pictures/drawing.emf" "$work/pictures/scan.tif"
  capture "$window_id" 1-idle
  stop_window
}

shoot_run()
{
  mkdir -p "$work/out-run"
  start_window "Destination=$work/out-run" "TargetKind=3" -- "$work"/large/photo-*.bmp
  # Alt+C is the mnemonic of "&Convert ->".
  press "$window_id" alt+c
  sleep 3
  capture "$window_id" 2-run-in-progress
  stop_window
}

shoot_prompt()
{
  local folder=$work/converted-pictures-of-the-summer-holiday-2026/from-the-camera-of-the-family/sorted-by-day
  mkdir -p "$folder"
  printf 'old' >"$folder/harbour.bmp"
  start_window "Destination=$folder" "TargetKind=1" -- "$work/pictures/harbour.bmp"
  press "$window_id" alt+c
  local prompt
  prompt=$(wait_for_window "Warning")
  capture "$prompt" 3-overwrite-prompt
  press "$prompt" Escape
  stop_window
}

shoot_summary()
{
  mkdir -p "$work/out-summary"
  start_window "Destination=$work/out-summary" "TargetKind=1" "ErrorNonstop=true" -- \
    "$work/pictures/harbour.bmp" "$work/pictures/damaged.bmp" "$work/pictures/gradient.png" \
    "$work/pictures/missing.bmp" "$work/pictures/notes.xyz" "$work/pictures/scan.tif" \
    "$work/pictures/holiday.jpg" "$work/pictures/harbour.png"
  press "$window_id" alt+c
  local summary
  summary=$(wait_for_window "$ApplicationTitle")
  capture "$summary" 4-summary
  # From the default OK button, Tab reaches "Show Details..." and Space opens the details.
  press "$summary" Tab space
  sleep 1
  capture "$summary" 5-summary-details
  press "$summary" Return
  stop_window
}

shoot_more_targets()
{
  mkdir -p "$work/out-more"
  start_window "Destination=$work/out-more" "TargetKind=4" "Lossless=true" -- \
    "$work/pictures/harbour.bmp" "$work/pictures/gradient.png" "$work/pictures/palette.gif"
  press "$window_id" alt+c
  sleep 3
  capture "$window_id" 6-more-targets-run
  # The list of the fifth item opens on a click; its popup is a window of its own, the
  # program's visible window other than the main one.
  local scale=${QT_SCALE_FACTOR:-1}
  xdotool mousemove --window "$window_id" "$(awk -v s="$scale" 'BEGIN { printf "%d", 465 * s }')" \
    "$(awk -v s="$scale" 'BEGIN { printf "%d", 455 * s }')" click 1
  sleep 1
  local popup
  popup=$(xdotool search --onlyvisible --pid "$window_pid" 2>/dev/null | grep -vx "$window_id" | tail -n 1)
  capture "$popup" 7-more-targets-list
  stop_window
}

shoot_folder_tree()
{
  mkdir -p "$work/out-tree" "$work/album/2025/summer" "$work/album/2026"
  cp "$work/pictures/harbour.bmp" "$work/album/2025/summer/"
  cp "$work/pictures/gradient.png" "$work/album/2025/"
  cp "$work/pictures/drawing.emf" "$work/album/2026/"
  cp "$work/pictures/harbour.png" "$work/album/"
  start_window "Destination=$work/out-tree" "IncludeSubFolders=true" "NameTemplate={date}/{name}" -- "$work/album"
  capture "$window_id" 8-folder-tree
  stop_window
}

inside()
{
  work=$(mktemp -d)
  window_pid=
  trap 'stop_window; rm -rf "$work"' EXIT
  export XDG_CONFIG_HOME=$work/config
  export QT_QPA_PLATFORM=xcb
  make_pictures
  shoot_idle
  shoot_run
  shoot_prompt
  shoot_summary
  shoot_more_targets
  shoot_folder_tree
}

# --- Outside: check, then run this script again on a virtual X server --------------------------

root=$(cd "$(dirname "$0")/.." && pwd)
program=${VESK_BUILD:-$root/build}/app/veskconv

if [ "${1:-}" = "--inside" ]; then
  outdir=$2
  inside
  exit 0
fi

(($# == 1)) || usage
check_tools
if [ ! -x "$program" ]; then
  echo "screenshot.sh: no program at $program; build it first (cmake --build build --target veskconv)" >&2
  exit 2
fi
mkdir -p "$1"
outdir=$(cd "$1" && pwd)
VESK_BUILD=${VESK_BUILD:-$root/build} xvfb-run -a -s "-screen 0 2048x1536x24" "$0" --inside "$outdir"
