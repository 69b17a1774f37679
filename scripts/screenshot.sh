#!/usr/bin/env bash
# Starts the application built by ./run.sh under a private Xvfb display in the
# development root, waits for its first frame and then for its window to
# settle, saves a picture of the screen and stops the program again. A root
# that a program runs in (the one ./run.sh is using) is refused: two
# programs would share its settings and databases. HOLVIK_ROOT names another
# root.
#   scripts/screenshot.sh OUT.png [SECONDS]
# The screen of the program that runs in the root (the one of ./run.sh, on
# the display its loop names in ROOT/program-display) is saved, starting
# nothing, by
#   scripts/screenshot.sh --running OUT.png [SECONDS]
# A run that is still starting (building, preparing its root) is waited for
# up to a minute; once its program has shown its first frame, the picture is
# taken after SECONDS (default 5), as the first form gives the program it
# starts.
# Until the program shows its window (a fresh root's comes about 10 s after
# the start) the screen is Xvfb's black root: no picture of it is saved; a
# program that shows no frame within HOLVIK_FIRST_FRAME_S seconds (60) or
# ends first is reported with status 1. A screen that is black once shown
# (live TV, whose video the broadcast stand-in does not draw, or a box that
# is off) is saved and named so.
set -euo pipefail
usage() {
  echo "usage: $0 OUT.png [SECONDS]" >&2
  echo "       $0 --running OUT.png [SECONDS]" >&2
  exit 2
}
running=
if [ "${1:-}" = --running ]; then
  running=1
  shift
  [ $# -eq 1 ] || [ $# -eq 2 ] || usage
fi
[ $# -ge 1 ] || usage
out=$(realpath -m "$1")
wait_s=${2:-5}
# A root named relative to where the script was started, as ./run.sh takes it.
[ -z "${HOLVIK_ROOT:-}" ] || HOLVIK_ROOT=$(realpath -m "$HOLVIK_ROOT")
cd "$(dirname "$0")/.."
src=$PWD
export HOLVIK_ROOT=${HOLVIK_ROOT:-$src/build/devroot}

# Whether display DISPLAY shows a window: until the program has loaded its
# screens and shows its window, Xvfb shows only its black root.
window_shown() {
  local id
  for id in $(DISPLAY=$1 xwininfo -root -children 2> /dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
    DISPLAY=$1 xwininfo -id "$id" 2> /dev/null | grep -q "Map State: IsViewable" && return 0
  done
  return 1
}

# Whether the picture FILE has a pixel that is not black.
drawn() {
  local max
  max=$(identify -format '%[max]' "$1" 2> /dev/null) || return 1
  [ -n "$max" ] && [ "${max%%.*}" != 0 ]
}

# Waits until the program shows its first frame on DISPLAY: its window is
# shown, and drawn (a window just shown is painted within a few frames; one
# still black after 5 s is a black screen: live TV, whose video the
# broadcast stand-in does not draw, or a box that is off). Waits up to LIMIT
# seconds for the window, and only while process PID (when not empty) runs;
# false otherwise, with the reason in $why (ended or none).
wait_first_frame() {
  local display=$1 limit=$2 pid=$3 probe deadline
  deadline=$((SECONDS + limit))
  why=
  until window_shown "$display"; do
    if [ -n "$pid" ] && ! kill -0 "$pid" 2> /dev/null; then
      why=ended
      return 1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      why=none
      return 1
    fi
    sleep 0.2
  done
  probe=$(mktemp --suffix=.png "${TMPDIR:-/tmp}/holvik-shot-XXXXXX")
  deadline=$((SECONDS + 5))
  until { DISPLAY=$display import -window root "$probe" 2> /dev/null && drawn "$probe"; } || [ "$SECONDS" -ge "$deadline" ]; do
    sleep 0.2
  done
  rm -f "$probe"
  return 0
}

# Saves the screen of DISPLAY to $out, saying so; a black one is named.
save_screen() {
  if ! DISPLAY=$1 import -window root "$out"; then
    echo "$0: the screen of display $1 could not be read; has the program of $HOLVIK_ROOT ended?" >&2
    exit 1
  fi
  if drawn "$out"; then
    echo "screen of display $1 saved to $out"
  else
    echo "screen of display $1 saved to $out: all black (live TV, whose video the broadcast stand-in does not draw, or a box that is off)"
  fi
}

# How long a program that has started may take to show its first frame
# (seconds; $HOLVIK_FIRST_FRAME_S, default 60).
first_frame_s=${HOLVIK_FIRST_FRAME_S:-60}
case $first_frame_s in
  '' | *[!0-9]*) echo "$0: HOLVIK_FIRST_FRAME_S=$first_frame_s is not a number of seconds" >&2; exit 2 ;;
esac

# Whether a process holds the lock of the root (./run.sh holds it from its
# start, before it builds): read from /proc/locks, so that this script takes
# nothing that a run starting at the same moment would find taken.
root_in_use() {
  local lock=$HOLVIK_ROOT/program.lock dev ino major minor
  [ -e "$lock" ] && [ -r /proc/locks ] || return 1
  read -r dev ino < <(stat -c '%d %i' "$lock") || return 1
  major=$(( ((dev >> 8) & 0xfff) | ((dev >> 32) & ~0xfff) ))
  minor=$(( (dev & 0xff) | ((dev >> 12) & ~0xff) ))
  grep -q " $(printf '%02x:%02x' "$major" "$minor"):$ino " /proc/locks
}

if [ -n "$running" ]; then
  # Only read: the running program's lock and files are its loop's.
  record=$HOLVIK_ROOT/program-display
  start_wait_s=60
  if [ ! -s "$record" ] && root_in_use; then
    echo "$0: the run in $HOLVIK_ROOT is starting (./run.sh builds and prepares its root first); waiting up to $start_wait_s s for its screen" >&2
    deadline=$((SECONDS + start_wait_s))
    while [ ! -s "$record" ] && [ "$SECONDS" -lt "$deadline" ] && root_in_use; do
      sleep 0.2
    done
    if [ -s "$record" ]; then
      starting=1
    else
      if root_in_use; then
        echo "$0: the run in $HOLVIK_ROOT has not started its program in $start_wait_s s (a first build takes minutes); try again once ./run.sh prints \"stop the run\"" >&2
      else
        echo "$0: the run in $HOLVIK_ROOT ended before it showed its screen" >&2
      fi
      exit 1
    fi
  fi
  if [ ! -s "$record" ]; then
    echo "$0: no program shows its screen in the development root $HOLVIK_ROOT; start one with ./run.sh, or name its root: HOLVIK_ROOT=DIR $0 --running $1" >&2
    exit 1
  fi
  display=$(sed -n 's/^DISPLAY=//p' "$record")
  auth=$(sed -n 's/^XAUTHORITY=//p' "$record")
  [ -z "$auth" ] || export XAUTHORITY="$auth"
  # The program's first frame (at once when it shows one), and SECONDS
  # after it when the run was starting.
  if ! wait_first_frame "$display" "$first_frame_s" "$(cat "$HOLVIK_ROOT/program.pid" 2> /dev/null || true)"; then
    if [ "$why" = ended ]; then
      echo "$0: the program of $HOLVIK_ROOT ended before it showed its screen; no picture saved" >&2
    else
      echo "$0: the program of $HOLVIK_ROOT has shown no frame on display $display in $first_frame_s s; no picture saved" >&2
    fi
    exit 1
  fi
  [ -z "${starting:-}" ] || sleep "$wait_s"
  save_screen "$display"
  exit 0
fi

mkdir -p "$HOLVIK_ROOT"
# Held until this script ends, by it and the program it starts, as the loop
# of ./run.sh holds it (scripts/devroot-boot.sh).
exec 9>> "$HOLVIK_ROOT/program.lock"
if ! flock -n 9; then
  echo "$0: the development root $HOLVIK_ROOT is in use by another program (./run.sh?); its screen: $0 --running $1; or stop it, or name another root: HOLVIK_ROOT=DIR $0 $*" >&2
  exit 1
fi
program=$src/build/run/src/Holvik_ISDB
if [ ! -x "$program" ]; then
  echo "$0: build the program first (./run.sh builds build/run)" >&2
  exit 1
fi
scripts/devroot-setup.sh "$HOLVIK_ROOT"

display=:$((100 + $$ % 100))
Xvfb "$display" -screen 0 1280x720x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
app=
cleanup() {
  if [ -n "$app" ]; then kill "$app" 2> /dev/null || true; wait "$app" 2> /dev/null || true; fi
  kill "$xvfb" 2> /dev/null || true
  wait "$xvfb" 2> /dev/null || true
}
trap cleanup EXIT
sleep 1
(cd "$HOLVIK_ROOT" && DISPLAY=$display QT_QPA_PLATFORM=xcb exec "$program") > "$HOLVIK_ROOT/screenshot-console.txt" 2>&1 &
app=$!
if ! wait_first_frame "$display" "$first_frame_s" "$app"; then
  if [ "$why" = ended ]; then
    echo "$0: the program ended before it showed its screen; no picture saved; see $HOLVIK_ROOT/screenshot-console.txt" >&2
  else
    echo "$0: the program has shown no frame in $first_frame_s s (its screen is all black); no picture saved; see $HOLVIK_ROOT/screenshot-console.txt" >&2
  fi
  exit 1
fi
sleep "$wait_s"
kill -0 "$app" 2> /dev/null || { echo "$0: the program ended; see $HOLVIK_ROOT/screenshot-console.txt" >&2; exit 1; }
save_screen "$display"
