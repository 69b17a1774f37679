#!/bin/sh
# The loop ./run.sh starts the program in, with a stand-in program: a reboot
# through the recording stand-in ends the program and starts it again, any
# other end of it (its own exit, a crash) ends the loop with its status, a
# stop of the run ends the loop by the stop's signal, and the stand-in never
# ends a process that did not call it (a stale pid file).
#   boot_loop_test.sh SETUP_SCRIPT BOOT_SCRIPT
set -eu
setup=$1
boot=$2
base=${HOLVIK_ROOT:-${TMPDIR:-/tmp}}
mkdir -p "$base"
root=$(mktemp -d "$base/boot-loop-XXXXXX")
bystander=
cleanup() {
  if [ -n "$bystander" ]; then kill "$bystander" 2>/dev/null || true; wait "$bystander" 2>/dev/null || true; fi
  rm -rf "$root"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- console" >&2; cat "$root/console.txt" >&2 || true
  exit 1
}
/bin/sh "$setup" "$root"

# Reboots on its first two starts as the application does (a shell with the
# stand-ins' search path only); quits with status 3 on the third.
cat > "$root/program" <<'PROGRAM'
#!/bin/sh
n=$(($(cat "$HOLVIK_ROOT/starts" 2>/dev/null || echo 0) + 1))
echo "$n" > "$HOLVIK_ROOT/starts"
if [ "$n" -le 2 ]; then
  env -i PATH="$HOLVIK_ROOT/bin:/usr/bin:/bin" /bin/sh -c reboot
  echo "start $n outlived its reboot"
  exit 99
fi
exit 3
PROGRAM
chmod 755 "$root/program"

status=0
HOLVIK_ROOT=$root /bin/sh "$boot" "$root/program" > "$root/console.txt" 2>&1 || status=$?
[ "$status" -eq 3 ] || fail "the loop ended with $status, not the program's 3"
[ "$(cat "$root/starts")" = 3 ] || fail "$(cat "$root/starts") starts, not 3"
[ "$(grep -cx "reboot: starting program again" "$root/console.txt")" -eq 2 ] || fail "not two restart lines"
! grep -q "outlived" "$root/console.txt" || fail "a reboot did not end the program"
[ "$(grep -cx reboot "$root/recorded-commands.log")" -eq 2 ] || fail "not two recorded reboots"
[ ! -e "$root/program.pid" ] && [ ! -e "$root/reboot-requested" ] || fail "the loop left its files"

# A program that crashes (ends by a signal) ends the run with the shell's
# status for that signal; it is not started again. Started again, it quits
# with 0, so that a loop that restarts it ends too.
cat > "$root/crasher" <<'PROGRAM'
#!/bin/sh
n=$(($(cat "$HOLVIK_ROOT/crasher-starts" 2>/dev/null || echo 0) + 1))
echo "$n" > "$HOLVIK_ROOT/crasher-starts"
[ "$n" -eq 1 ] || exit 0
ulimit -c 0
kill -SEGV $$
echo "start $n outlived its crash"
exit 98
PROGRAM
chmod 755 "$root/crasher"
status=0
HOLVIK_ROOT=$root /bin/sh "$boot" "$root/crasher" > "$root/console.txt" 2>&1 || status=$?
[ "$(cat "$root/crasher-starts")" = 1 ] || fail "the crashed program was started $(cat "$root/crasher-starts") times"
[ "$status" -eq $((128 + 11)) ] || fail "the loop ended with $status after a crash, not 139"
! grep -q "starting crasher again" "$root/console.txt" || fail "a crash was taken for a reboot"
! grep -q "outlived" "$root/console.txt" || fail "the crash did not end the program"
[ ! -e "$root/program.pid" ] && [ ! -e "$root/reboot-requested" ] || fail "the loop left its files after a crash"

# A stop of the run (Ctrl-C in the terminal of ./run.sh; here a hang-up,
# which reaches a loop started in the background, where an interrupt is
# ignored) ends the program by SIGTERM and then the loop by the signal that
# stopped it, not with the program's status for the SIGTERM.
cat > "$root/stopped" <<'PROGRAM'
#!/bin/sh
echo start >> "$HOLVIK_ROOT/stopped-starts"
kill -HUP "$PPID"
exec sleep 30
PROGRAM
chmod 755 "$root/stopped"
HOLVIK_ROOT=$root /bin/sh "$boot" "$root/stopped" > "$root/console.txt" 2>&1 &
loop=$!
status=0
wait "$loop" || status=$?
[ "$status" -eq $((128 + 1)) ] || fail "the stopped loop ended with $status, not as its hang-up (129)"
[ "$(wc -l < "$root/stopped-starts")" -eq 1 ] || fail "the stopped program was started again"
[ ! -e "$root/program.pid" ] && [ ! -e "$root/program-display" ] || fail "the stopped loop left its files"

# A pid file naming a process that is not the caller: only recorded.
tail -f /dev/null < /dev/null > /dev/null 2>&1 &
bystander=$!
echo "$bystander" > "$root/program.pid"
env -i PATH="$root/bin:/usr/bin:/bin" /bin/sh -c reboot
kill -0 "$bystander" 2>/dev/null || fail "the reboot stand-in ended a process that did not call it"
[ ! -e "$root/reboot-requested" ] || fail "the reboot stand-in asked a loop that is not there to start again"
[ "$(grep -cx reboot "$root/recorded-commands.log")" -eq 3 ] || fail "the third reboot was not recorded"
echo "reboots restart the program, its own end or crash ends the loop, a stop ends it by its signal, a stale pid file ends nothing"
