#!/bin/sh
# Prepares a development root: the board's directories, the application font
# and recording stand-ins for the commands that would touch the machine.
#
#   scripts/devroot-setup.sh ROOT
#
# The program takes every board path below ROOT when HOLVIK_ROOT=ROOT, and
# its shell commands find ROOT/bin first on their search path. The stand-ins
# there for reboot, sync and amixer append their command line to
# ROOT/recorded-commands.log; under scripts/devroot-boot.sh the reboot one
# also ends the program, which the loop then starts again. Running the
# script again keeps what is there (and renews the stand-ins).
set -eu

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 ROOT" >&2
  exit 2
fi
mkdir -p "$1"
root=$(cd "$1" && pwd)
case "$root" in
  /) echo "$0: the development root cannot be /" >&2; exit 2 ;;
esac

mkdir -p \
  "$root/bin" \
  "$root/etc" \
  "$root/home/root/isdbt/logo" \
  "$root/opt/data/DtvAppLog" \
  "$root/run/media" \
  "$root/app/share/isdbt/font"

for cmd in reboot sync amixer; do
  cat > "$root/bin/$cmd" <<'STANDIN'
#!/bin/sh
# Recording stand-in: a development run never reboots, flushes or re-mixes
# the machine it runs on; it notes the command line. It uses only the
# shell's own words: the program calls sync on every save of its settings.
case $0 in
  */*) here=${0%/*}/.. ;;
  *) here=.. ;;
esac
name=${0##*/}
echo "$name${*:+ $*}" >> "$here/recorded-commands.log"
# Under scripts/devroot-boot.sh, which names its program in program.pid, a
# reboot ends that program and the loop starts it again, as the board boots
# again. Only the program that called this stand-in is ended: the pid file
# may be stale, so the named process must be one of our ancestors.
[ "$name" = reboot ] && [ -s "$here/program.pid" ] || exit 0
program=$(cat "$here/program.pid")
p=$$
while [ "$p" -gt 1 ] 2>/dev/null; do
  stat=$(cat "/proc/$p/stat" 2>/dev/null) || exit 0
  # "pid (name) state ppid ...": the name may hold spaces and parentheses.
  set -- ${stat##*) }
  p=$2
  if [ "$p" = "$program" ]; then
    : > "$here/reboot-requested"
    kill -TERM "$program"
    exit 0
  fi
done
STANDIN
  chmod 755 "$root/bin/$cmd"
done

# The version files a board has: the software version in /etc/.version is
# the program's own (the one its start banner prints), renewed on every run
# so that it follows the source; the microcontroller's, written by the
# board's boot from the microcontroller's answer, is the simulated
# microcontroller's default (platform/micomsim) and is kept once there.
# Read by the shell alone: every test's root is made by this script.
case $0 in
  */*) main_source=${0%/*}/../src/main.cpp ;;
  *) main_source=../src/main.cpp ;;
esac
prefix=
number=
if [ -r "$main_source" ]; then
  while IFS= read -r line; do
    case $line in
      'const char kAppVersionPrefix[] = "'*'";') prefix=${line#*\"}; prefix=${prefix%\"*} ;;
      'const char kAppVersion[] = "'*'";') number=${line#*\"}; number=${number%\"*} ;;
    esac
  done < "$main_source"
fi
if [ -z "$prefix" ] || [ -z "$number" ]; then
  echo "$0: the program's version is not found in $main_source (kAppVersionPrefix, kAppVersion)" >&2
  exit 1
fi
current=
[ ! -r "$root/etc/.version" ] || IFS= read -r current < "$root/etc/.version" || true
[ "$current" = "$prefix$number" ] || echo "$prefix$number" > "$root/etc/.version"
[ -s "$root/home/root/micom_ver.ini" ] || printf %s 1.2.3 > "$root/home/root/micom_ver.ini"

font_src=/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf
font_dst="$root/app/share/isdbt/font/DroidSansFallback_OzB.ttf"
if [ ! -f "$font_src" ]; then
  echo "$0: $font_src is missing (Debian package fonts-droid-fallback)" >&2
  exit 1
fi
if ! cmp -s "$font_src" "$font_dst"; then
  cp "$font_src" "$font_dst"
fi
