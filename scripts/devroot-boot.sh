#!/bin/sh
# Runs the program in the development root $HOLVIK_ROOT as the board runs
# it: when the program reboots the board (a settings reset, an HDMI mode
# change, the video-error watchdog), the reboot stand-in ends it and it
# starts again on the same root, as after the board's boot. Any other end
# of the program (POWER off and quit, a crash, a signal) ends the run with
# the program's status; a stop of the run (Ctrl-C) ends it as that signal
# ends a command (status 130), unless the program crashed on its way out.
#
#   scripts/devroot-boot.sh PROGRAM [ARG ...]
#
# While the program runs, ROOT/program.pid names it. The reboot stand-in
# that scripts/devroot-setup.sh writes ends that process only when it is
# the stand-in's own caller, after leaving ROOT/reboot-requested for this
# loop; without the file it only records the command. While the loop runs
# with $DISPLAY set, ROOT/program-display names that display.
set -u
root=${HOLVIK_ROOT:?HOLVIK_ROOT must name the development root}
[ $# -ge 1 ] || { echo "usage: $0 PROGRAM [ARG ...]" >&2; exit 2; }
pidfile=$root/program.pid
marker=$root/reboot-requested
displayfile=$root/program-display
name=$(basename "$1")
child=
# The signal that stopped the run, and its number.
stopping=
stop_number=
# A stop of the run is passed to the program and ends the loop: the program
# runs in the background, where an interrupt from the terminal would not
# reach it.
stop() {
  stopping=$1
  stop_number=$2
  [ -z "$child" ] || kill -TERM "$child" 2>/dev/null || true
}
trap 'stop INT 2' INT
trap 'stop TERM 15' TERM
trap 'stop HUP 1' HUP

# One program per development root: a second one (another ./run.sh, a
# screenshot) would share the first one's settings, databases and pid file.
# The lock goes with the last process that holds it: this loop, the program.
# ./run.sh takes it before it starts anything in the root and passes it on
# as descriptor 9, which is then kept.
lock_id=$(stat -c %d:%i "$root/program.lock" 2>/dev/null) || lock_id=
if [ -z "$lock_id" ] || [ "$(stat -L -c %d:%i "/proc/$$/fd/9" 2>/dev/null)" != "$lock_id" ]; then
  exec 9>> "$root/program.lock"
fi
if ! flock -n 9; then
  echo "$0: the development root $root is in use by another program; stop it, or name another root with HOLVIK_ROOT" >&2
  exit 1
fi
# Only the loop that holds the root cleans up after it: a refused one leaves
# the running program's files alone.
trap 'rm -f "$pidfile" "$displayfile"' EXIT

# The display the program shows its screen on, and the authority file that
# opens it (xvfb-run's private one), for scripts/screenshot.sh --running.
if [ -n "${DISPLAY:-}" ]; then
  {
    echo "DISPLAY=$DISPLAY"
    [ -z "${XAUTHORITY:-}" ] || echo "XAUTHORITY=$XAUTHORITY"
  } > "$displayfile"
fi

rm -f "$marker"
while :; do
  # The pid file is written before the program replaces the shell, so it
  # names the program from its first instruction on.
  sh -c 'echo $$ > "$0" && exec "$@"' "$pidfile" "$@" &
  child=$!
  [ -z "$stopping" ] || kill -TERM "$child" 2>/dev/null || true
  # A trapped signal interrupts wait; the program is waited for until it
  # has really ended.
  while :; do
    wait "$child"
    status=$?
    kill -0 "$child" 2>/dev/null || break
  done
  child=
  rm -f "$pidfile"
  if [ -z "$stopping" ] && [ -f "$marker" ]; then
    rm -f "$marker"
    echo "reboot: starting $name again"
    continue
  fi
  # The program ended as the stop made it (by the SIGTERM passed on, or its
  # display gone with the run): the run ends by the signal that stopped it,
  # so that whoever started it sees an interrupted command, not a program
  # that was killed. A crash on the way out keeps its status.
  if [ -n "$stopping" ] && { [ "$status" -le 128 ] || [ "$status" -eq $((128 + 15)) ]; }; then
    rm -f "$pidfile" "$displayfile"
    trap - EXIT "$stopping"
    kill -s "$stopping" $$
    exit $((128 + stop_number))
  fi
  exit "$status"
done
