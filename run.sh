#!/usr/bin/env bash
# Installs what is missing, builds the application and runs it in the
# development root build/devroot (or $HOLVIK_ROOT), so that the run never
# touches the board paths, reboots, flushes or re-mixes this machine.
# Arguments are passed to the program (for example --ID=1).
# In a window when $DISPLAY names a display, under Xvfb otherwise; Ctrl-C
# stops the run. scripts/screenshot.sh --running shows its screen.
set -euo pipefail
# Ctrl-C stops the run with status 130, also when it is sent to the run's
# process group from outside a terminal. A run started in the background by
# a shell without job control ("setsid ./run.sh &" in a script) comes with
# SIGINT ignored, which no shell can trap again, while the X server still
# ends on it: its program would end with the broken display's status 1.
# Such a run starts again with SIGINT's default action.
sig_ignored=$(sed -n 's/^SigIgn:[[:space:]]*//p' "/proc/$$/status" 2>/dev/null || true)
if [ -n "$sig_ignored" ] && (( 16#$sig_ignored & 2 )); then
  exec env --default-signal=INT "$BASH" "$0" "$@"
fi
# The broadcast stand-in's scenario (samples in platform/broadcast/scenarios/,
# slow-engine.txt for an engine as slow as a board's) and the development
# root may be named relative to where ./run.sh was started; the program
# reads the scenario from its root.
if [ -n "${HOLVIK_BROADCAST_SCENARIO:-}" ]; then
  HOLVIK_BROADCAST_SCENARIO=$(realpath "$HOLVIK_BROADCAST_SCENARIO")
  export HOLVIK_BROADCAST_SCENARIO
fi
[ -z "${HOLVIK_ROOT:-}" ] || HOLVIK_ROOT=$(realpath -m "$HOLVIK_ROOT")
cd "$(dirname "$0")"
src=$PWD
HOLVIK_ROOT=${HOLVIK_ROOT:-$src/build/devroot}
export HOLVIK_ROOT

# One program per development root. The lock is taken before anything else,
# so that a refused run builds nothing and touches nothing of the running
# one; it is held until the run ends (scripts/devroot-boot.sh takes it over
# on descriptor 9).
mkdir -p "$HOLVIK_ROOT"
exec 9>> "$HOLVIK_ROOT/program.lock"
if ! flock -n 9; then
  echo "$0: the development root $HOLVIK_ROOT is in use by another program; stop it (Ctrl-C in its terminal), or name another root with HOLVIK_ROOT" >&2
  exit 1
fi

# Nothing they leave running holds the root.
scripts/install-deps.sh 9>&-

cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DHOLVIK_SANITIZE=OFF -DHOLVIK_TESTS=OFF -DHOLVIK_BENCH=OFF 9>&-
cmake --build build/run -j "$(nproc)" 9>&-

scripts/devroot-setup.sh "$HOLVIK_ROOT"
# A USB stick for the log export, and the USB controller's bus state that
# says it is plugged in (the factory test reads it); a state written there
# (0X0: unplugged) is kept.
mkdir -p "$HOLVIK_ROOT/run/media/sda1" "$HOLVIK_ROOT/sys/devices/dwc_otg"
bus_state=$HOLVIK_ROOT/sys/devices/dwc_otg/busconnected
[ -s "$bus_state" ] || echo "BUS CONNECTED = 0X1" > "$bus_state"
# Qt keeps its runtime files there; without one it warns and takes a folder
# in /tmp shared by every run.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$HOLVIK_ROOT/run/user/$(id -u)
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
fi

echo "development root: $HOLVIK_ROOT"
echo "log files:        $HOLVIK_ROOT/opt/data/DtvAppLog/"
echo "recorded reboot/sync/amixer calls: $HOLVIK_ROOT/recorded-commands.log"
echo "                  (a reboot starts the program again on this root)"

# --- launcher ---
# A private message bus stands for the board's system bus, with the launcher
# stand-in on it; both end with the program.
launcher=$src/build/run/platform/launcher/holvik-launcher
bus_dir=$(mktemp -d "${TMPDIR:-/tmp}/holvik-bus-XXXXXX")
# Neither holds the root's lock: the run's end frees the root.
dbus-daemon --config-file="$src/platform/launcher/private-bus.conf" --address="unix:path=$bus_dir/bus" \
            --nofork --nopidfile --print-address > "$bus_dir/address" 9>&- &
bus_pid=$!
launcher_pid=
stop_launcher() {
  [ -z "$launcher_pid" ] || kill "$launcher_pid" 2>/dev/null || true
  kill "$bus_pid" 2>/dev/null || true
  rm -rf "$bus_dir"
}
trap stop_launcher EXIT
until [ -s "$bus_dir/address" ]; do
  kill -0 "$bus_pid" 2>/dev/null || { echo "the message bus did not start" >&2; exit 1; }
  sleep 0.1
done
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$bus_dir/bus
"$launcher" < /dev/null > "$HOLVIK_ROOT/launcher.log" 2>&1 9>&- &
launcher_pid=$!
until grep -q "ready" "$HOLVIK_ROOT/launcher.log" 2>/dev/null; do
  kill -0 "$launcher_pid" 2>/dev/null || { echo "the launcher stand-in did not start" >&2; exit 1; }
  sleep 0.1
done
echo "launcher calls:   $HOLVIK_ROOT/launcher.log"
echo "remote keys etc.: DBUS_SYSTEM_BUS_ADDRESS=$DBUS_SYSTEM_BUS_ADDRESS $launcher --send key 14"
echo "                  (key K: one press of remote key K, here channel up; also press K,"
echo "                  release K, hold K MS, touch X Y, powerdown, hpd 0|1, alive ID; --help)"

[ -z "${HOLVIK_BROADCAST_SCENARIO:-}" ] || echo "broadcast scenario: $HOLVIK_BROADCAST_SCENARIO"
echo "its screen:       HOLVIK_ROOT=$HOLVIK_ROOT $src/scripts/screenshot.sh --running shot.png"
echo "stop the run:     Ctrl-C here"
program=$src/build/run/src/Holvik_ISDB
# Relative names the program builds (the swap files of its settings) stay
# inside the development root. A reboot the program asks for starts it
# again on the same root; the message bus and the launcher stand-in keep
# running meanwhile.
cd "$HOLVIK_ROOT"
if [ -n "${DISPLAY:-}" ]; then
  "$src/scripts/devroot-boot.sh" "$program" "$@"
else
  # Its authority file in the root: a run stopped by Ctrl-C ends xvfb-run
  # before it removes a temporary folder of its own.
  xvfb-run -a -f "$HOLVIK_ROOT/run/xauthority" -s "-screen 0 1280x720x24" "$src/scripts/devroot-boot.sh" "$program" "$@"
fi
