#!/bin/sh
# The screenshot script's first form waits for the first frame of the
# program it starts: a program that shows its window late is shot once it
# shows it, one that shows none in time or ends first is reported with
# status 1 and no picture (never Xvfb's black root saved as its screen).
# Its copy here starts a stand-in program in place of the one ./run.sh
# builds, in a development root that needs no preparing.
#   screenshot_first_frame_test.sh SCREENSHOT_SCRIPT
set -eu
shot=$1
root=$(mktemp -d "${TMPDIR:-/tmp}/first-frame-XXXXXX")
trap 'rm -rf "$root"' EXIT
fail() {
  echo "FAIL: $*" >&2
  [ ! -e "$root/shot.txt" ] || { echo "--- shot.txt" >&2; cat "$root/shot.txt" >&2; }
  exit 1
}
mkdir -p "$root/src/scripts" "$root/src/build/run/src" "$root/devroot"
cp "$shot" "$root/src/scripts/screenshot.sh"
printf '#!/bin/sh\nexit 0\n' > "$root/src/scripts/devroot-setup.sh"
chmod 755 "$root/src/scripts/devroot-setup.sh"
printf 'P3\n2 2\n255\n0 0 128 0 0 128 0 0 128 0 0 128\n' > "$root/screen.ppm"
program=$root/src/build/run/src/Holvik_ISDB

# shoot CASE LIMIT PROGRAM_BODY: the status of the first form, given LIMIT
# seconds for the first frame, on a program of that body; its output in
# shot.txt.
shoot() {
  printf '#!/bin/sh\n%s\n' "$3" > "$program"
  chmod 755 "$program"
  rm -f "$root/$1.png"
  status=0
  HOLVIK_ROOT=$root/devroot HOLVIK_FIRST_FRAME_S=$2 timeout 60 bash "$root/src/scripts/screenshot.sh" \
    "$root/$1.png" 0 > "$root/shot.txt" 2>&1 || status=$?
}

shoot late 30 "sleep 1; exec display -geometry +0+0 '$root/screen.ppm'"
[ "$status" -eq 0 ] || fail "a program that shows its window late: status $status"
[ -s "$root/late.png" ] || fail "no picture of a window shown late"
[ "$(identify -format '%[max]' "$root/late.png")" != 0 ] || fail "the picture of a window shown late is black"

shoot never 1 "exec sleep 30"
[ "$status" -eq 1 ] || fail "a program that shows no window: status $status, not 1"
[ ! -e "$root/never.png" ] || fail "a picture was saved of a program that shows no window"
grep -q "has shown no frame in 1 s" "$root/shot.txt" || fail "the script did not say that no frame came"

shoot ended 30 "exit 0"
[ "$status" -eq 1 ] || fail "a program that ends before its window: status $status, not 1"
[ ! -e "$root/ended.png" ] || fail "a picture was saved of a program that ended"
grep -q "ended before it showed its screen" "$root/shot.txt" || fail "the script did not say that the program ended"
echo "the first form shoots the first frame, and says when none comes"
