#!/usr/bin/env bash
# Installs what is missing, builds once per configuration and runs every test:
#  - build/asan: everything, with AddressSanitizer and UndefinedBehaviorSanitizer,
#    compiled by clang with every library instrumented for coverage, so that
#    the libFuzzer targets are built here too (see the fuzz step below);
#  - build/m32:  the plug-in libraries, their hosts and tests as 32-bit code,
#    compiled without the precompiled test header (so a test source that
#    compiles only with it force-included fails here), run under qemu-i386
#    where this machine cannot run 32-bit programs
#    (HOLVIK_M32_EMULATE=1 forces that way, with native 32-bit programs
#    blocked, to try it on a machine that can);
#  - build/plain: everything but the test programs without sanitizers, as a
#    plain checkout builds it (Release), with the benchmarks; built only, but
#    for the AVI library's import check (the test programs are the other
#    builds' and are left out here: -DHOLVIK_TESTS_IN_ALL=OFF);
#  - build/tsan: the player, power, tuning and guide tests with
#    ThreadSanitizer (scripts/tsan.sh);
#  - the fuzz step: build/asan's libFuzzer targets, each run for
#    HOLVIK_FUZZ_SECONDS (default 5) on its seeds and checked to reach the
#    functions it exists for (scripts/fuzz.sh, which alone builds them in
#    build/fuzz); a finding fails the run.
# The media fixtures made with ffmpeg are made once and shared by the builds'
# test runs and later runs (HOLVIK_FIXTURE_CACHE, tests/support/fixture_ffmpeg.py).
# So are ffprobe's answers about them: each fixture is read once, not once
# per test, mode and build (tests/support/probe_cache.py).
# Each test run starts its longest tests first: where a build folder has no
# test times of its own yet, it takes those of scripts/test-costs/
# (scripts/test-costs.sh). A run has two slots per core: a test that keeps a
# core busy takes two, a test case of the application that mostly waits
# takes one (cmake/HolvikTestWeights.cmake).
# HOLVIK_JOBS sets the parallel jobs (default: every core); HOLVIK_TEST_TIER=long
# runs the deeper mutation and seek rounds.
set -euo pipefail
cd "$(dirname "$0")"
# Each step's wall time, with the machine's load average beside it, is
# printed as it ends and again at the close: the same two cores take three
# times as long while the machine's other cores are busy (README, CI), so
# a figure means little without the load it was measured under.
# Beside it stands the processor time (user and system) of the programs
# the step waited for, which the load changes far less: a build that ran
# in the background is counted in the step that waits for it, and its own
# figure ends its output.
cpu_seconds() {  # the processor time of a shell's waited-for children
  local stat fields
  stat=$(< "/proc/$1/stat")
  read -r -a fields <<< "${stat##*) }"
  echo $(((fields[13] + fields[14]) / $(getconf CLK_TCK)))
}
run_start=$SECONDS step_start=$SECONDS step_cpu=0 step_times=()
step_done() {
  local line cpu
  cpu=$(cpu_seconds $$)
  line=$(printf 'test.sh: %-34s %5d s, %5d cpu-s  (load %s)' "$1" $((SECONDS - step_start)) \
           $((cpu - step_cpu)) "$(cut -d' ' -f1-3 /proc/loadavg)")
  echo "$line"
  step_times+=("$line")
  step_start=$SECONDS step_cpu=$cpu
}
scripts/install-deps.sh

jobs=${HOLVIK_JOBS:-$(nproc)}
source scripts/build-options.sh
source scripts/test-env.sh devroot-tests
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The media fixtures and ffprobe's answers about them are kept from run to
# run (a fresh clone starts without them and makes them all): an entry's key
# holds the command, the bytes of the files it names and the digest of the
# tool with its libraries (tests/support/tool_identity.py), so that a kept
# entry is never stale. Entries no run used for 30 days are removed.
export HOLVIK_FIXTURE_CACHE=$PWD/build/fixture-cache
if [ -d "$HOLVIK_FIXTURE_CACHE" ]; then
  find "$HOLVIK_FIXTURE_CACHE" -type f -mtime +30 -delete
fi
python3 tests/support/tool_identity.py "$HOLVIK_FIXTURE_CACHE" ffmpeg ffprobe python3

# The benchmarks are built by the plain build below, where they mean something.
# The libFuzzer targets need clang and every library instrumented for
# coverage, which the other tests run through unharmed: one build serves
# both, where a fuzz build of its own compiled every library a second time.
# CMake cannot move a configured folder to another compiler: it starts over
# with the old one and the fuzz targets' check fails. A build/asan that gcc
# configured (before it held the fuzz targets) is configured afresh.
if [ -f build/asan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++$' build/asan/CMakeCache.txt; then
  rm -rf build/asan/CMakeCache.txt build/asan/CMakeFiles
fi
cmake -S . -B build/asan "${sanitizer_options[@]}"
cmake --build build/asan -j "$jobs"
step_done "set-up, sanitizer build"

# Under qemu-i386, every mapping that a 32-bit program drops costs the
# emulator a sweep of the code it has translated. glibc maps each block over
# its 32-bit limit of 512 KiB on its own and unmaps it when freed: the
# readers' 1 MiB buffers made the Ogg mutation round twenty times longer
# than the same work from the heap. The emulated programs take blocks of up
# to 4 MiB from the heap (a CMake list: the emulator's words).
qemu_i386="qemu-i386;-E;GLIBC_TUNABLES=glibc.malloc.mmap_threshold=4194304"
# Can this machine run a 32-bit program? Build and start the smallest one.
m32_emulator=
m32_guard=()
mkdir -p build
printf 'int main(void) { return 0; }\n' | cc -m32 -x c - -o build/probe32
if [ "${HOLVIK_M32_EMULATE:-0}" = 1 ]; then
  m32_emulator=$qemu_i386
  m32_guard=(python3 tests/support/without_i386.py)
  echo "m32 tests: under qemu-i386 (forced by HOLVIK_M32_EMULATE=1; native 32-bit programs blocked)"
elif build/probe32 2>/dev/null; then
  echo "m32 tests: native (this machine runs 32-bit programs)"
else
  m32_emulator=$qemu_i386
  echo "m32 tests: under qemu-i386 (this machine cannot run 32-bit programs)"
fi

m32_options=("${ci_options[@]}" -DHOLVIK_M32=ON -DHOLVIK_BENCH=OFF -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON
             "-DHOLVIK_M32_EMULATOR=$m32_emulator")

# The tree without sanitizers, as "cmake -S . -B build
# -DCMAKE_BUILD_TYPE=Release && cmake --build build" builds it: a program
# that links only against a sanitizer's runtime breaks this build and no
# other. Its tests are the other builds' but for the AVI library's import
# check, where gcc's -O3 output shows libc's names, so the test programs are
# not built here (HOLVIK_TESTS_IN_ALL=OFF: what lies under tests/ is built
# only as a dependency or by name); the benchmarks are.
plain_options=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DHOLVIK_CI=ON -DHOLVIK_TESTS_IN_ALL=OFF "${ccache_options[@]}")

# The other builds run beside the sanitizer tests, at a low priority:
# those tests' application cases spend much of their time waiting, and the
# builds take the cores then rather than from the tests. They run in two
# lines: the 32-bit and ThreadSanitizer builds, whose tests come next, and
# the plain build, which goes on beside those tests and is waited for
# last. The first line goes before the second (nice 10 against 19: about
# seven times its share of a busy core), so that its tests need not wait
# for builds that are needed only at the end. A line's output follows the
# tests before its wait.
later() {
  local niceness=$1 log=$2
  shift 2
  ( line_pid=$BASHPID
    renice -n "$niceness" -p "$line_pid" >/dev/null
    "$@"
    echo "test.sh: this line took $(cpu_seconds "$line_pid") cpu-s" ) > "$log" 2>&1 &
}
wait_later() {
  local pid=$1 log=$2 status=0
  wait "$pid" || status=$?
  cat "$log"
  if [ "$status" != 0 ]; then
    echo "test.sh: a build after the sanitizer build failed (above)" >&2
    exit 1
  fi
}
m32_and_tsan_builds() {
  cmake -S . -B build/m32 "${m32_options[@]}"
  cmake --build build/m32 -j "$jobs"
  HOLVIK_BUILD_ONLY=1 HOLVIK_JOBS="$jobs" scripts/tsan.sh
}
plain_build() {
  cmake -S . -B build/plain "${plain_options[@]}"
  cmake --build build/plain -j "$jobs"
}
later 10 build/later-m32-tsan.log m32_and_tsan_builds
m32_and_tsan=$!
later 19 build/later-plain.log plain_build
plain=$!

status=0
slots=$((2 * jobs))
scripts/test-costs.sh seed build/asan asan
ctest --test-dir build/asan -j "$slots" --output-on-failure || status=1
step_done "sanitizer tests"

wait_later "$m32_and_tsan" build/later-m32-tsan.log
step_done "waiting: 32-bit, TSan builds"
scripts/test-costs.sh seed build/m32 m32
"${m32_guard[@]}" ctest --test-dir build/m32 -j "$slots" --output-on-failure || status=1
step_done "32-bit tests"
HOLVIK_JOBS="$jobs" scripts/tsan.sh || status=1
step_done "ThreadSanitizer tests"
if [ -n "$m32_emulator" ]; then echo "m32 tests ran under ${m32_emulator//;/ }"; else echo "m32 tests ran natively"; fi

wait_later "$plain" build/later-plain.log
step_done "waiting: plain build"
ctest --test-dir build/plain -R '^avi_imports_no_libc_memory_functions$' --output-on-failure || status=1
# The fuzz step runs the sanitizer build's targets on the seeds its fixtures
# made; its ctest ran their memory and reach-list tests.
HOLVIK_FUZZ_TESTED=build/asan scripts/fuzz.sh "${HOLVIK_FUZZ_SECONDS:-5}" || status=1
step_done "plain check, fuzz step"
printf '%s\n' "${step_times[@]}"
echo "test.sh: whole run $((SECONDS - run_start)) s, $(cpu_seconds $$) cpu-s"
exit $status
