#!/bin/sh
# One program per development root: while the loop ./run.sh runs the program
# in holds a root, ./run.sh, the screenshot script and a second loop refuse
# that root with a message, start nothing and leave the running program's
# files alone, so that its next reboot still starts it again; the screenshot
# script's --running mode saves the running program's screen on the display
# the loop names, taking nothing, and waits for a run that is still starting
# (its root taken, its program not yet started) or says that it ended; once
# the loop has ended the root is free.
#   one_program_per_root_test.sh SETUP_SCRIPT BOOT_SCRIPT SCREENSHOT_SCRIPT RUN_SCRIPT
set -eu
setup=$1
boot=$2
shot=$3
run=$4
root=$(mktemp -d "${TMPDIR:-/tmp}/one-program-XXXXXX")
loop=
xvfb=
shooter=
holder=
cleanup() {
  for p in "$(cat "$root/loop.pid" 2>/dev/null)" "$loop" "$xvfb" "$shooter" "$holder"; do
    if [ -n "$p" ]; then kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; fi
  done
  rm -rf "$root"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in console.txt shot.txt second.txt run.txt running-shot.txt; do
    [ ! -e "$root/$f" ] || { echo "--- $f" >&2; cat "$root/$f" >&2; }
  done
  exit 1
}
/bin/sh "$setup" "$root"

# The display the program shows its screen on, as xvfb-run gives ./run.sh.
Xvfb -displayfd 3 -screen 0 320x240x24 -nolisten tcp 3> "$root/xvfb-display" > "$root/xvfb.log" 2>&1 &
xvfb=$!
timeout 30 sh -c 'until [ -s "$0" ]; do kill -0 "$1" || exit 1; sleep 0.1; done' "$root/xvfb-display" "$xvfb" ||
  fail "the X server did not start"
display=:$(cat "$root/xvfb-display")

# Counts its starts, shows its screen (a window with a picture), says it
# runs and runs until the test tells it to end or to reboot as the
# application does (a shell with the stand-ins' search path only); a start
# that outlives its reboot ends.
printf 'P3\n2 2\n255\n0 0 128 0 0 128 0 0 128 0 0 128\n' > "$root/screen.ppm"
mkfifo "$root/running" "$root/end"
cat > "$root/program" <<'PROGRAM'
#!/bin/sh
echo start >> "$HOLVIK_ROOT/starts"
display -geometry +0+0 "$HOLVIK_ROOT/screen.ppm" > /dev/null 2>&1 &
viewer=$!
trap 'kill $viewer 2>/dev/null' EXIT
trap 'exit 143' TERM
echo running > "$HOLVIK_ROOT/running"
read -r line < "$HOLVIK_ROOT/end"
[ "$line" = reboot ] || exit 0
env -i PATH="$HOLVIK_ROOT/bin:/usr/bin:/bin" /bin/sh -c reboot
echo "the program outlived its reboot"
exit 99
PROGRAM
chmod 755 "$root/program"
wait_running() {
  timeout 30 sh -c 'read -r line < "$0"' "$root/running" || fail "$1"
}
# Until FILE says TEXT, or its writer PID has ended.
wait_for_line() { # FILE TEXT PID WHAT
  timeout 30 sh -c 'until grep -q "$1" "$0" 2>/dev/null; do kill -0 "$2" 2>/dev/null || exit 1; sleep 0.1; done' \
    "$1" "$2" "$3" || fail "$4"
}

# Started as ./run.sh starts it: the root's lock already taken on descriptor
# 9 by a parent that holds it for the whole run (and builds before it starts
# the loop: here until the test says so), and passed on to the loop.
mkfifo "$root/built"
(
  cd "$root"
  exec 9>> "$root/program.lock"
  flock -n 9 || exit 97
  echo locked > "$root/locked"
  read -r line < "$root/built"
  HOLVIK_ROOT=$root DISPLAY=$display XAUTHORITY=$root/authority /bin/sh "$boot" "$root/program" &
  echo $! > "$root/loop.pid"
  wait $!
) > "$root/console.txt" 2>&1 &
loop=$!
timeout 30 sh -c 'until [ -s "$0" ]; do sleep 0.1; done' "$root/locked" || fail "the run did not take its root"

# While the run builds, the screenshot of its screen waits for it and takes
# the picture once its program shows.
HOLVIK_ROOT=$root bash "$shot" --running "$root/starting.png" 0 > "$root/starting-shot.txt" 2>&1 &
shooter=$!
wait_for_line "$root/starting-shot.txt" "is starting" "$shooter" \
  "the screenshot of a starting run did not say that it is starting"
echo built > "$root/built"
wait_running "the program did not start"
status=0
wait "$shooter" || status=$?
shooter=
[ "$status" -eq 0 ] || { cat "$root/starting-shot.txt" >&2; fail "the screenshot of a starting run ended with $status"; }
[ "$(head -c 4 "$root/starting.png" | od -An -tx1 | tr -d ' ')" = 89504e47 ] || fail "no picture of the started run's screen"
pid=$(cat "$root/program.pid")
printf 'DISPLAY=%s\nXAUTHORITY=%s\n' "$display" "$root/authority" > "$root/display-expected"
cmp -s "$root/program-display" "$root/display-expected" || fail "the loop did not name its display and authority file"
echo launcher-was-here > "$root/launcher.log"

# Each refused run ends with 1, says why and leaves the running program's
# files as they were.
refused() { # WHAT OUTPUT STATUS
  [ "$3" -eq 1 ] || fail "$1 ended with $3 on a root in use, not 1"
  grep -q "is in use by another program" "$root/$2" || fail "$1 did not say why"
  [ "$(cat "$root/program.pid" 2>/dev/null)" = "$pid" ] || fail "$1 took the running program's pid file"
  cmp -s "$root/program-display" "$root/display-expected" || fail "$1 took the running loop's display record"
  [ "$(cat "$root/launcher.log")" = launcher-was-here ] || fail "$1 wrote over the launcher stand-in's log"
  [ "$(wc -l < "$root/starts")" -eq 1 ] || fail "$1 started a second program on the root"
}
status=0
HOLVIK_ROOT=$root bash "$shot" "$root/shot.png" 1 > "$root/shot.txt" 2>&1 || status=$?
refused "the screenshot script" shot.txt $status
[ ! -e "$root/shot.png" ] || fail "the screenshot script took a picture"

status=0
HOLVIK_ROOT=$root timeout 30 /bin/sh "$boot" "$root/program" > "$root/second.txt" 2>&1 || status=$?
refused "a second loop" second.txt $status

# ./run.sh refuses before it installs or builds anything (its copy here has
# an install step that only notes that it ran).
mkdir -p "$root/src/scripts"
cp "$run" "$root/src/run.sh"
printf '#!/bin/sh\ntouch "%s/installed"\nexit 3\n' "$root" > "$root/src/scripts/install-deps.sh"
chmod 755 "$root/src/scripts/install-deps.sh"
status=0
HOLVIK_ROOT=$root timeout 30 bash "$root/src/run.sh" > "$root/run.txt" 2>&1 || status=$?
refused "./run.sh" run.txt $status
[ ! -e "$root/installed" ] || fail "./run.sh went on to install and build on a root in use"

# The running program's screen, on its loop's display; nothing is started or
# taken.
HOLVIK_ROOT=$root bash "$shot" --running "$root/running.png" > "$root/running-shot.txt" 2>&1 ||
  fail "the screenshot of the running program's screen failed"
[ "$(head -c 4 "$root/running.png" | od -An -tx1 | tr -d ' ')" = 89504e47 ] || fail "no picture of the running screen"
[ "$(identify -format '%[max]' "$root/running.png")" != 0 ] || fail "the picture of the running screen is black"

# The running program still reboots: the loop starts it again.
echo reboot > "$root/end"
wait_running "the program was not started again after its reboot"
[ "$(wc -l < "$root/starts")" -eq 2 ] || fail "not two starts after the reboot"

# The program ends, the loop with it, and the root is free again; its files
# went with it.
echo end > "$root/end"
status=0
wait "$loop" || status=$?
loop=
rm -f "$root/loop.pid"
[ "$status" -eq 0 ] || fail "the loop ended with $status"
flock -n "$root/program.lock" true || fail "the root stayed locked after the loop ended"
[ ! -e "$root/program.pid" ] && [ ! -e "$root/program-display" ] || fail "the loop left its files"
status=0
HOLVIK_ROOT=$root bash "$shot" --running "$root/after.png" > "$root/running-shot.txt" 2>&1 || status=$?
[ "$status" -eq 1 ] && [ ! -e "$root/after.png" ] || fail "a screenshot of the running screen with no program running ended with $status"
grep -q "no program shows its screen" "$root/running-shot.txt" || fail "the screenshot script did not say that no program runs"

# A run that ends while it starts (a failed build): the screenshot waiting
# for it says so.
mkfifo "$root/build-fails"
flock -n "$root/program.lock" sh -c 'echo locked > "$0"; read -r line < "$1"' "$root/locked-again" "$root/build-fails" &
holder=$!
timeout 30 sh -c 'until [ -s "$0" ]; do sleep 0.1; done' "$root/locked-again" || fail "the second run did not take its root"
HOLVIK_ROOT=$root bash "$shot" --running "$root/failed.png" > "$root/failed-shot.txt" 2>&1 &
shooter=$!
wait_for_line "$root/failed-shot.txt" "is starting" "$shooter" \
  "the screenshot of the second starting run did not say that it is starting"
echo failed > "$root/build-fails"
wait "$holder" || true
holder=
status=0
wait "$shooter" || status=$?
shooter=
[ "$status" -eq 1 ] && [ ! -e "$root/failed.png" ] || fail "the screenshot of a run that ended while starting ended with $status"
grep -q "ended before it showed its screen" "$root/failed-shot.txt" || fail "the screenshot did not say that the run ended"
echo "a root in use is refused untouched by ./run.sh, the screenshot script and a second loop; its screen is shot, once started when it was starting; free once the loop ends"
