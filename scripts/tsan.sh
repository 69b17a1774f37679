#!/usr/bin/env bash
# Builds the player, power, tuning and shell-command tests with
# ThreadSanitizer (build/tsan, -DHOLVIK_TSAN=ON) and runs them. The project's QMutex, QWaitCondition and
# QSemaphore calls and Qt's event queue are made visible to the sanitizer
# (tests/support/tsan_qt_locks.cpp, checked by the tsan_probe tests), and
# what the libraries that are not instrumented (Qt, libdbus) do inside
# themselves is not watched (ignore_noninstrumented_modules): without it
# every lock inside Qt would be seen as none. Every report fails the test
# it came from.
# HOLVIK_JOBS sets the parallel jobs (default: every core); arguments go to
# ctest (e.g. -R player_wrapper_test).
# HOLVIK_BUILD_ONLY=1: only the build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=${HOLVIK_JOBS:-$(nproc)}
source scripts/build-options.sh
options=("${ci_options[@]}" -DHOLVIK_TSAN=ON -DHOLVIK_BENCH=OFF -DHOLVIK_UNITY_BUILD=ON)
targets=(player_wrapper_test player_logo_caption_test launcher_power_test
         tuning_reception_test tuning_e2e_test tuning_reception_e2e_test engine_signal_sample_test
         app_settings_test engine_guide_test app_shell_worker_test app_settings_file_test lists_jobthread_test settings_engine_test holvik-launcher tsan_probe)
tests='^(tsan_probe_.*|player_wrapper_test|player_logo_caption_test|launcher_power_test\..*|tuning_.*|engine_signal_sample_test\..*|app_settings_test\.(LiveStatus\..*|SettingsStore\.(ASave|ABurst).*)|engine_guide_test\..*|app_shell_worker_test|app_settings_file_test|lists_jobthread_test|settings_engine_test\.ShellCommands.*)$'

cmake -S . -B build/tsan "${options[@]}"
cmake --build build/tsan -j "$jobs" --target "${targets[@]}"
# test.sh builds this beside the sanitizer tests and runs the tests later.
[ "${HOLVIK_BUILD_ONLY:-0}" = 1 ] && exit 0

source scripts/test-env.sh devroot-tsan
# A report makes the program's exit status 66, which fails its test.
export TSAN_OPTIONS="ignore_noninstrumented_modules=1 second_deadlock_stack=1 history_size=4 ${TSAN_OPTIONS:-}"
scripts/test-costs.sh seed build/tsan tsan
# Two slots per core, as in test.sh (cmake/HolvikTestWeights.cmake).
ctest --test-dir build/tsan -j "$((2 * jobs))" -R "$tests" --output-on-failure "$@"
