#!/bin/sh
# One program per development root: while the loop ./run.sh runs the program
# in holds a root, the screenshot script and a second loop refuse that root
# with a message and start nothing; once the loop has ended the root is free.
#   one_program_per_root_test.sh SETUP_SCRIPT BOOT_SCRIPT SCREENSHOT_SCRIPT
set -eu
setup=$1
boot=$2
shot=$3
root=$(mktemp -d "${TMPDIR:-/tmp}/one-program-XXXXXX")
loop=
cleanup() {
  if [ -n "$loop" ]; then kill "$loop" 2>/dev/null || true; wait "$loop" 2>/dev/null || true; fi
  rm -rf "$root"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in console.txt shot.txt second.txt; do
    [ ! -e "$root/$f" ] || { echo "--- $f" >&2; cat "$root/$f" >&2; }
  done
  exit 1
}
/bin/sh "$setup" "$root"

# Counts its starts, says it runs and runs until the test lets it end.
mkfifo "$root/running" "$root/end"
cat > "$root/program" <<'PROGRAM'
#!/bin/sh
echo start >> "$HOLVIK_ROOT/starts"
echo running > "$HOLVIK_ROOT/running"
read -r line < "$HOLVIK_ROOT/end"
exit 0
PROGRAM
chmod 755 "$root/program"
HOLVIK_ROOT=$root /bin/sh "$boot" "$root/program" > "$root/console.txt" 2>&1 &
loop=$!
timeout 30 sh -c 'read -r line < "$0"' "$root/running" || fail "the program did not start"

status=0
HOLVIK_ROOT=$root bash "$shot" "$root/shot.png" 1 > "$root/shot.txt" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "the screenshot script ended with $status on a root in use, not 1"
grep -q "is in use by another program" "$root/shot.txt" || fail "the screenshot script did not say why"
[ ! -e "$root/shot.png" ] || fail "the screenshot script took a picture"

status=0
HOLVIK_ROOT=$root timeout 30 /bin/sh "$boot" "$root/program" > "$root/second.txt" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "a second loop on the root ended with $status, not 1"
grep -q "is in use by another program" "$root/second.txt" || fail "the second loop did not say why"
[ "$(wc -l < "$root/starts")" -eq 1 ] || fail "a second program started on the root"

# The program ends, the loop with it, and the root is free again.
echo end > "$root/end"
status=0
wait "$loop" || status=$?
loop=
[ "$status" -eq 0 ] || fail "the loop ended with $status"
flock -n "$root/program.lock" true || fail "the root stayed locked after the loop ended"
echo "a root in use is refused by the screenshot script and a second loop, and free once the loop ends"
