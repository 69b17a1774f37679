#!/bin/sh
# ./run.sh started with SIGINT ignored (in the background of a shell without
# job control, as "setsid ./run.sh &" in a script starts it) takes SIGINT's
# default action back before it starts anything, so that an interrupt sent
# to its process group stops it as Ctrl-C in a terminal does (status 130)
# rather than through the X server it takes down. Its copy here has an
# install step that notes the signals its commands start with and ends the
# run.
#   run_interrupt_test.sh RUN_SCRIPT
set -eu
run=$1
root=$(mktemp -d "${TMPDIR:-/tmp}/run-interrupt-XXXXXX")
trap 'rm -rf "$root"' EXIT
fail() {
  echo "FAIL: $*" >&2
  [ ! -e "$root/run.txt" ] || { echo "--- run.txt" >&2; cat "$root/run.txt" >&2; }
  exit 1
}
mkdir -p "$root/src/scripts"
cp "$run" "$root/src/run.sh"
printf '#!/bin/sh\nsed -n "s/^SigIgn:[[:space:]]*//p" /proc/$$/status > "%s/ignored"\nexit 3\n' "$root" \
  > "$root/src/scripts/install-deps.sh"
chmod 755 "$root/src/scripts/install-deps.sh"

for how in ignored default; do
  rm -f "$root/ignored"
  status=0
  if [ "$how" = ignored ]; then
    HOLVIK_ROOT=$root/devroot timeout 30 sh -c 'trap "" INT; exec bash "$0"' "$root/src/run.sh" \
      > "$root/run.txt" 2>&1 || status=$?
  else
    HOLVIK_ROOT=$root/devroot timeout 30 bash "$root/src/run.sh" > "$root/run.txt" 2>&1 || status=$?
  fi
  [ "$status" -eq 3 ] || fail "a run started with SIGINT $how ended with $status, not its install step's 3"
  [ -s "$root/ignored" ] || fail "the install step did not run"
  mask=$(cat "$root/ignored")
  [ $((0x$mask & 2)) -eq 0 ] || fail "a run started with SIGINT $how starts its commands with SIGINT ignored ($mask)"
done
echo "a run started with SIGINT ignored takes its default action back"
