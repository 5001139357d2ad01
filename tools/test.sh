#!/usr/bin/env bash
# Sets the machine up, builds the test build (AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every test, runs each benchmark briefly, then builds the fuzz targets and runs each
# for a bounded time.
#   FUZZ_SECONDS  seconds for each fuzz target (default 20; 0 skips fuzzing)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
./tools/setup.sh

cmake --preset test >/dev/null
cmake --build --preset test -j "$jobs"
ctest --preset test -j "$jobs"

# Benchmarks: built optimised and run briefly, so that they keep building and running.
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs"
shopt -s nullglob
for b in build/bench/bench/*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "bench: $(basename "$b")"
  "$b" --benchmark_min_time=0.01 --benchmark_color=false >"build/bench/$(basename "$b").log" 2>&1 \
    || { cat "build/bench/$(basename "$b").log"; exit 1; }
  grep -a 'ratio ' "build/bench/$(basename "$b").log" || true
done
shopt -u nullglob

fuzz_seconds="${FUZZ_SECONDS:-20}"
if [ "$fuzz_seconds" != "0" ]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  shopt -s nullglob
  targets=(build/fuzz/fuzzers/*)
  pids=()
  for t in "${targets[@]}"; do
    name="$(basename "$t")"
    corpus="build/fuzz/corpus/$name"
    mkdir -p "$corpus"
    seeds=()
    [ -d "fuzz-seeds/$name" ] && seeds=("fuzz-seeds/$name")
    echo "fuzz: $name for ${fuzz_seconds}s"
    "$t" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="build/fuzz/$name-" \
      -print_final_stats=0 "$corpus" "${seeds[@]}" >"build/fuzz/$name.log" 2>&1 &
    pids+=("$!:$name")
  done
  failed=0
  for entry in "${pids[@]}"; do
    pid="${entry%%:*}"; name="${entry#*:}"
    if ! wait "$pid"; then
      echo "fuzz: $name FAILED"; tail -n 60 "build/fuzz/$name.log"; failed=1
    else
      echo "fuzz: $name ok"
    fi
  done
  [ "$failed" = 0 ] || exit 1
fi
