#!/usr/bin/env bash
# The README's demux benchmark figures: builds the eight demux benchmarks in
# build/plain, runs each program RUNS times, one process at a time, held to
# the cores CPUS, writes each output to OUT/<fmt>-<run>.txt (with the
# machine's load averages from uptime before and after it) and prints the
# README's tables from them (bench/demux_table.py). The runs of one program
# are spread among the others', so that a spell of load elsewhere on the
# machine falls on all of them alike.
#   bench/demux_runs.sh [OUT]          (default build/plain/bench/results)
# Environment:
#   HOLVIK_BENCH_FILES   the files (default 1m,10m,20M,test; see demux_bench.h)
#   HOLVIK_BENCH_ROUNDS  rounds per program, the best taken (default 3)
#   HOLVIK_BENCH_RUNS    runs of each program (default 3)
#   HOLVIK_BENCH_CPUS    taskset's cores (default 0,1)
#   HOLVIK_BENCH_FORMATS the programs (default "ts mpg mkv mp4 avi flv ogg ape"),
#                        e.g. to measure again the rows a change touched
# The files are made on first use (about 2 GB per container with the 20 Mb/s
# one). Exit status 1 when a program failed or refused a row.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/plain/bench/results}
files=${HOLVIK_BENCH_FILES:-1m,10m,20M,test}
rounds=${HOLVIK_BENCH_ROUNDS:-3}
runs=${HOLVIK_BENCH_RUNS:-3}
cpus=${HOLVIK_BENCH_CPUS:-0,1}
read -r -a formats <<< "${HOLVIK_BENCH_FORMATS:-ts mpg mkv mp4 avi flv ogg ape}"

if [ ! -f build/plain/build.ninja ]; then
  # test.sh's plain build, with the benchmarks.
  options=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DHOLVIK_CI=ON -DHOLVIK_TESTS_IN_ALL=OFF -DHOLVIK_BENCH=ON)
  if command -v ccache >/dev/null; then
    options+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S . -B build/plain "${options[@]}" > /dev/null
fi
targets=()
for f in "${formats[@]}"; do targets+=("bench_${f}_demux"); done
cmake --build build/plain --target "${targets[@]}"

mkdir -p "$out"
rm -f "$out"/*.txt
failed=0
for run in $(seq 1 "$runs"); do
  for f in "${formats[@]}"; do
    echo "run $run of $runs: $f" >&2
    result=$out/$f-$run.txt
    echo "load before: $(uptime)" > "$result"
    if ! taskset -c "$cpus" "build/plain/bench/$f/bench_${f}_demux" --files "$files" --rounds "$rounds" \
        >> "$result" 2>&1; then
      echo "bench_${f}_demux failed or refused a row: see $result" >&2
      failed=1
    fi
    echo "load after: $(uptime)" >> "$result"
  done
done
python3 bench/demux_table.py "$out"
exit "$failed"
