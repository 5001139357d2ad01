#!/usr/bin/env bash
# Sets the machine up, builds the test build (AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every test while the benchmark and fuzz builds are made beside it, runs each benchmark
# briefly (a smoke run: its figures are marked as no measurement), then runs each fuzz target for
# a bounded time, as many at once as the machine has cores and memory for.
#   FUZZ_SECONDS  seconds for each fuzz target (default 20; 0 skips fuzzing)
set -euo pipefail
cd "$(dirname "$0")/.."
# Compiler-cache entries name sources relative to the build folder, so every checkout shares them.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
jobs="$(nproc)"
./tools/setup.sh

fuzz_seconds="${FUZZ_SECONDS:-20}"

cmake --preset test >/dev/null
cmake --build --preset test -j "$jobs"

# The optimised benchmark build and the fuzz build go on beside the tests, at a lower priority:
# the tests end with a few long program runs that leave most cores idle.
mkdir -p build
side_log="build/side-builds.log"
(
  set -e
  cmake --preset bench >/dev/null
  nice -n 10 cmake --build --preset bench -j "$jobs"
  if [ "$fuzz_seconds" != "0" ]; then
    cmake --preset fuzz >/dev/null
    nice -n 10 cmake --build --preset fuzz -j "$jobs"
  fi
) >"$side_log" 2>&1 &
side_builds=$!
tests_status=0
ctest --preset test -j "$jobs" || tests_status=$?
side_status=0
wait "$side_builds" || side_status=$?
[ "$tests_status" = 0 ] || exit "$tests_status"
if [ "$side_status" != 0 ]; then
  tail -n 100 "$side_log"
  exit 1
fi

# Benchmarks: built optimised and run briefly, so that they keep building and running.
shopt -s nullglob
for b in build/bench/bench/*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "bench: $(basename "$b")"
  "$b" --benchmark_min_time=0.01 --benchmark_color=false >"build/bench/$(basename "$b").log" 2>&1 \
    || { cat "build/bench/$(basename "$b").log"; exit 1; }
  grep -a 'ratio ' "build/bench/$(basename "$b").log" || true
done
shopt -u nullglob

if [ "$fuzz_seconds" != "0" ]; then
  # At most one target per core, and no more than the machine's memory holds at each target's
  # limit (with room left for the rest of the machine); each still runs for FUZZ_SECONDS.
  fuzz_rss_mb=2048
  available_mb="$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)"
  by_memory=$(( (${available_mb:-$fuzz_rss_mb} - 1024) / fuzz_rss_mb ))
  fuzz_jobs="$jobs"
  [ "$by_memory" -lt "$fuzz_jobs" ] && fuzz_jobs="$by_memory"
  [ "$fuzz_jobs" -ge 1 ] || fuzz_jobs=1
  shopt -s nullglob
  targets=(build/fuzz/fuzzers/*)
  shopt -u nullglob
  echo "fuzz: ${#targets[@]} targets, ${fuzz_jobs} at a time, ${fuzz_seconds}s each"
  declare -A running=()
  failed=0
  # Waits until one running target has ended and reports it. (Polled: the shell reaps background
  # jobs while it runs other commands, which "wait -n" then misses.)
  reap() {
    local pid status name
    while :; do
      for pid in "${!running[@]}"; do
        kill -0 "$pid" 2>/dev/null && continue
        status=0
        wait "$pid" || status=$?
        name="${running[$pid]}"
        unset "running[$pid]"
        if [ "$status" != 0 ]; then
          echo "fuzz: $name FAILED"; tail -n 60 "build/fuzz/$name.log"; failed=1
        else
          echo "fuzz: $name ok"
        fi
        return 0
      done
      sleep 1
    done
  }
  for t in "${targets[@]}"; do
    [ -f "$t" ] && [ -x "$t" ] || continue
    while [ "${#running[@]}" -ge "$fuzz_jobs" ]; do reap; done
    name="$(basename "$t")"
    corpus="build/fuzz/corpus/$name"
    mkdir -p "$corpus"
    seeds=()
    [ -d "fuzz-seeds/$name" ] && seeds=("fuzz-seeds/$name")
    echo "fuzz: $name for ${fuzz_seconds}s"
    "$t" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb="$fuzz_rss_mb" -artifact_prefix="build/fuzz/$name-" \
      -print_final_stats=0 "$corpus" "${seeds[@]}" >"build/fuzz/$name.log" 2>&1 &
    running[$!]="$name"
  done
  while [ "${#running[@]}" -gt 0 ]; do reap; done
  [ "$failed" = 0 ] || exit 1
fi
