#!/usr/bin/env bash
# Starts the application built by ./run.sh under a private Xvfb display in the
# development root, waits for its first drawn frame and for its window to
# settle and saves a picture of the screen, then stops the program again. A root that a program runs in (the
# one ./run.sh is using) is refused: two programs would share its settings
# and databases. HOLVIK_ROOT names another root.
#   scripts/screenshot.sh OUT.png [SECONDS]
# The screen of the program that runs in the root (the one of ./run.sh, on
# the display its loop names in ROOT/program-display) is saved, starting
# nothing, by
#   scripts/screenshot.sh --running OUT.png [SECONDS]
# A run that is still starting (building, preparing its root) is waited for
# up to a minute; once its program has drawn its first frame, the picture is
# taken after SECONDS (default 5), as the first form gives the program it
# starts.
# A screen is black until the program has drawn on it (the first frame of a
# fresh root comes about 10 s after the start); a picture of a screen that
# is still all black is not saved, and the script says so and ends with 1
# (the screen of a box that is off is black too).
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

# Takes a picture of display DISPLAY into FILE; false when the screen could
# not be read.
grab() {
  DISPLAY=$1 import -window root "$2" 2> /dev/null
}

# Whether the picture FILE has a pixel that is not black.
drawn() {
  local max
  max=$(identify -format '%[max]' "$1" 2> /dev/null) || return 1
  [ -n "$max" ] && [ "${max%%.*}" != 0 ]
}

# Waits until the screen of DISPLAY shows a drawn frame, for up to LIMIT
# seconds and while process PID (when not empty) runs; false otherwise,
# with the reason in $why.
wait_drawn() {
  local display=$1 limit=$2 pid=$3 probe deadline
  probe=$(mktemp --suffix=.png "${TMPDIR:-/tmp}/holvik-shot-XXXXXX")
  deadline=$((SECONDS + limit))
  why=
  while :; do
    if grab "$display" "$probe" && drawn "$probe"; then
      rm -f "$probe"
      return 0
    fi
    if [ -n "$pid" ] && ! kill -0 "$pid" 2> /dev/null; then
      why=ended
      break
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      why=black
      break
    fi
    sleep 0.5
  done
  rm -f "$probe"
  return 1
}

# Saves the screen of DISPLAY to $out unless it is all black; false (with
# the reason in $why) when it is, or when it could not be read.
save_screen() {
  local shot
  shot=$(mktemp --suffix=.png "${TMPDIR:-/tmp}/holvik-shot-XXXXXX")
  why=
  if ! grab "$1" "$shot"; then
    why=unreadable
  elif ! drawn "$shot"; then
    why=black
  else
    mv "$shot" "$out"
    return 0
  fi
  rm -f "$shot"
  return 1
}

# How long a program that has started may take to draw its first frame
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
  # A program that has just started is given its first frame and SECONDS;
  # one that runs, what is left of its time for a first frame (a box that
  # is off stays black).
  if [ -n "${starting:-}" ]; then
    wait_drawn "$display" "$first_frame_s" "" && sleep "$wait_s"
  else
    age=$(ps -o etimes= -p "$(cat "$HOLVIK_ROOT/program.pid" 2> /dev/null || echo 0)" 2> /dev/null || true)
    age=${age// /}
    wait_drawn "$display" $((first_frame_s - ${age:-$first_frame_s})) "" || true
  fi
  if ! save_screen "$display"; then
    if [ "$why" = black ]; then
      echo "$0: the screen of display $display is all black: its program has drawn nothing yet, or the box is off; no picture saved" >&2
    else
      echo "$0: the screen of display $display could not be read; has the program of $HOLVIK_ROOT ended?" >&2
    fi
    exit 1
  fi
  echo "screen of display $display saved to $out"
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
if ! wait_drawn "$display" "$first_frame_s" "$app"; then
  if [ "$why" = ended ]; then
    echo "$0: the program ended before it drew its screen; see $HOLVIK_ROOT/screenshot-console.txt" >&2
  else
    echo "$0: the program has drawn no frame in $first_frame_s s (its screen is all black); no picture saved; see $HOLVIK_ROOT/screenshot-console.txt" >&2
  fi
  exit 1
fi
sleep "$wait_s"
kill -0 "$app" 2> /dev/null || { echo "$0: the program ended; see $HOLVIK_ROOT/screenshot-console.txt" >&2; exit 1; }
if ! save_screen "$display"; then
  echo "$0: the screen is all black $wait_s s after the program's first frame (or could not be read); no picture saved; see $HOLVIK_ROOT/screenshot-console.txt" >&2
  exit 1
fi
echo "screen saved to $out"
