#!/bin/sh
# The remote on an X server without a window manager (Xvfb, as ./run.sh uses
# it), where no window system ever activates the program's window: every key
# comes over the launcher link.
#   xcb_keys_test.sh PROGRAM SETUP_SCRIPT LAUNCHER BUS_CONFIG CASE
# CASE restart: first start and the initial scan, then the everyday start on
#   the same development root: CH_UP tunes, CH_LIST opens the station list,
#   BACK closes it, POWER turns the screen off and on again.
# CASE damaged: a start on a damaged channel database shows the no-channel
#   screen; OK there scans and the channel list comes back.
# CASE acc: Settings > Others > Operation at ACC ON > Always off; after a
#   stop and a start on the same root, with the launcher stand-in started
#   again as at the board's boot, the launcher still reports Always off and
#   the setting stays so.
# CASE reset: Settings > Others > Initialize Settings ends in a reboot, which
#   starts the program again on the first-scan screen; OK there scans.
# CASE scans: Settings > Channel > Channel List Refresh, All Scan and
#   Additional Scan, each answered yes: every scan runs on the live-TV screen
#   (its scan panel, announced as the scan of its row), not under the
#   settings list, and live TV follows.
# Every start goes through scripts/devroot-boot.sh, as under ./run.sh.
set -eu
program=$1
setup=$2
launcher=$3
bus_config=$4
case=$5

. "$(dirname "$0")/../support/program_run.sh"
new_devroot xcb-keys
console=
fail() {
  echo "FAIL: $*" >&2
  [ -z "$console" ] || { echo "--- console (end)" >&2; tail -n 120 "$console" >&2 || true; }
  echo "--- launcher" >&2; tail -n 20 "$root/launcher.log" >&2 || true
  exit 1
}
count() { grep -c -- "$1" "$console" || true; }
# wait_for_count PATTERN N WHAT: until the console holds N lines with PATTERN,
# two minutes at most (the sanitizer build starts slowly on a loaded machine).
has_count() { [ "$(count "$1")" -ge "$2" ]; }
wait_for_count() { poll_until "$pid" 120 "$3" has_count "$1" "$2"; }
# start_program N: starts the program on the X server as ./run.sh does; its
# console (and that of its starts after a reboot) is consoleN.txt.
boot=$(dirname "$setup")/devroot-boot.sh
start_program() {
  console=$root/console$1.txt
  (cd "$root" && HOLVIK_ROOT=$root QT_QPA_PLATFORM=xcb exec /bin/sh "$boot" "$program") > "$console" 2>&1 &
  pid=$!
}
stop_program() {
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
}
# press K PATTERN WHAT: key K once; its effect is one more line with PATTERN.
press() {
  before=$(count "$2")
  send_key "$1"
  wait_for_count "$2" $((before + 1)) "$3"
}
# keys K...: each key in turn, once the engine has taken the one before.
keys() {
  for k; do press "$k" "\[AppKeyEvent\] - type : \[1\], key : \[[0-9]*\], status : \[2\]" "key $k"; done
}
tuned="\[onNotifyChannelChanged\] isHandover(0)"
# first_scan N: OK on the first-scan prompt of the Nth start scans, live TV follows.
first_scan() {
  wait_for_count "\[onNotifyPrepared\]" "$1" "the prepared engine"
  press 22 "\[allScan\] initScan(1)" "initial scan on OK"
  wait_for_count "$tuned" "$1" "live TV after the scan"
}

start_launcher "$launcher" "$bus_config"
start_xvfb

case $case in
restart)
  start_program 1
  # The first-scan prompt has the keys as soon as the engine is prepared.
  first_scan 1
  stop_program

  start_program 2
  wait_for_count "$tuned" 1 "live TV on the second start"
  press 14 "\[selectNextStation\] .* success" "tune on CH_UP"
  wait_for_count "$tuned" 2 "the next channel playing"
  press 16 "\[setMainState\] ISDBtStationListMain" "station list on CH_LIST"
  press 21 "\[setMainState\] ISDBtPlayerMain" "return to live TV on BACK"
  press 35 "\[setPowerOn\] power (OFF)" "power-off on POWER"
  press 35 "\[setPowerOn\] power (ON)" "power-on on POWER"
  wait_for_count "$tuned" 3 "live TV after the power-on"
  echo "the second start answers CH_UP, CH_LIST, BACK and POWER"
  ;;
damaged)
  printf '[General]\ninitialized=1\n' > "$root/home/root/isdbt/settings.ini"
  mkdir -p "$root/opt/data/kvrozb_data"
  for db in ISDBT0.db ISDBT1.db; do
    yes "not a database" | head -c 8192 > "$root/opt/data/kvrozb_data/$db"
  done
  start_program 1
  wait_for_count "\[makeChannelList\] m_pChannels is empty" 1 "the empty channel list"
  press 22 "\[allScan\] initScan(0)" "scan on OK at the no-channel screen"
  wait_for_count "\[makeChannelList\] size([1-9][0-9]*) of all" 1 "the channel list after the scan"
  wait_for_count "$tuned" 1 "live TV after the scan"
  echo "OK on the no-channel screen scans and the channels come back"
  ;;
acc)
  start_program 1
  first_scan 1
  # MENU, DOWN DOWN to Others, OK, DOWN x3 to the ACC row, OK, DOWN to Always off, OK.
  keys 20 28 28 22 28 28 28 22 28
  press 22 "\[execAccOpChange\] val : 1" "Always off chosen"
  wait_for_line "$root/launcher.log" "sent signal_launcher_response_set_power_mode(1)" "Always off at the launcher"
  stop_program
  restart_launcher
  start_program 2
  wait_for_count "\[AppResponsePowerMode\]" 1 "the power-mode answer on the second start"
  grep -m 1 "\[AppResponsePowerMode\]" "$console" | grep -q "byRemocon(1)" \
    || fail "the second start was not told Always off"
  grep -q "sent signal_launcher_response_get_power_mode(1)" "$root/launcher.log" \
    || fail "the launcher stand-in did not report Always off"
  stop_program
  grep -qx "startPower=1" "$root/home/root/isdbt/settings.ini" || fail "startPower is not stored as 1"
  echo "Always off at ACC ON survives a second start"
  ;;
reset)
  start_program 1
  first_scan 1
  # MENU, DOWN DOWN to Others, OK, DOWN x5 to Initialize Settings, OK; OK answers yes.
  keys 20 28 28 22 28 28 28 28 28 22
  press 22 "\[factoryReset\]" "the settings reset"
  wait_for_count "^reboot: starting Holvik_ISDB again$" 1 "the start after the reboot"
  grep -qx "reboot" "$root/recorded-commands.log" || fail "the reboot was not recorded"
  first_scan 2
  echo "a settings reset boots again on the first-scan screen and OK scans"
  ;;
scans)
  start_program 1
  first_scan 1
  # MENU, OK into the Channel list, DOWN to the row, OK asks, OK answers yes.
  n=1
  # Both full scans back the home list up; only the refresh is announced as
  # one, so the all scan's screen is headed as the all scan.
  for scan in "0:allScan\] initScan(0) bhomeListBackup(1) refresh(1)" "1:allScan\] initScan(0) bhomeListBackup(1) refresh(0)" \
              "2:additionalScan\] bhomeListBackup(1)"; do
    downs=${scan%%:*}
    keys 20 22
    while [ "$downs" -gt 0 ]; do keys 28; downs=$((downs - 1)); done
    keys 22
    press 22 "\[${scan#*:}" "the scan of row ${scan%%:*} on yes"
    n=$((n + 1))
    wait_for_count "\[onNotifySearchComplete\]" "$n" "the end of the scan of row ${scan%%:*}"
    wait_for_count "$tuned" "$n" "live TV after the scan of row ${scan%%:*}"
    # The screen on view while the scan ran and ended: the last one reported
    # before the player's end of the scan.
    shown=$(awk -v n="$n" '/\[setMainState\]/ { s = $0 } /\[onNotifySearchComplete\]/ && ++c == n { print s; exit }' "$console")
    case $shown in
    *"[setMainState] ISDBtPlayerMain"*) ;;
    *) fail "the scan of row ${scan%%:*} ran under another screen: $shown" ;;
    esac
  done
  echo "the three scans of the settings screen run on the live-TV screen"
  ;;
*) fail "unknown case $case" ;;
esac
