#!/usr/bin/env bash
# CI's fuzz step: builds the fuzz targets with clang, replays the seed corpus
# through every target (regression: each input runs once), fuzzes each
# target for a few seconds from its seeds, and assembles every text that
# fuzz_pipeline's code generation gives for its seeds (check_asm.py).
#
# usage: fuzz/ci.sh [BUILD_DIR]   (default build/fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/fuzz}
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTESK_FUZZ=ON \
      -DTESK_TESTS=OFF -DTESK_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"
build=$(realpath "$build")
seeds=$build/corpus-seeds
scratch=$build/corpus-ci
rm -rf "$seeds" "$scratch"
python3 fuzz/make_corpus.py "$seeds"

# Seconds of fuzzing per target: about a minute in all.
declare -A seconds=([fuzz_lexer]=8 [fuzz_parser]=8 [fuzz_checker]=10 [fuzz_pipeline]=24
                    [fuzz_manifest]=6 [fuzz_lock]=6)
# fuzz_pipeline works in a sandbox directory of its own: paths must be
# absolute. Diagnostics of refused programs are closed off (-close_fd_mask);
# libFuzzer's own report still reaches standard error.
opts=(-timeout=60 -rss_limit_mb=4096 -close_fd_mask=3 -dict="$PWD/fuzz/tesk.dict" -print_final_stats=1)
# Runs one fuzzer command into a log; prints the lines that sum it up, or
# the whole log when the fuzzer failed.
run() {
  local log=$1
  shift
  if "$@" >"$log" 2>&1; then
    grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|stat::number_of_executed_units|^Done' "$log" || true
  else
    tail -n 80 "$log"
    echo "fuzz: $1 failed"
    return 1
  fi
}
for t in fuzz_lexer fuzz_parser fuzz_checker fuzz_pipeline fuzz_manifest fuzz_lock; do
  mkdir -p "$scratch/$t"
  echo "=== $t: replay of $(find "$seeds/$t" -type f | wc -l) seeds"
  run "$scratch/$t.replay.log" "$build/fuzz/$t" "${opts[@]}" -runs=0 "$seeds/$t"
  from=$seeds/$t
  if [ "$t" = fuzz_pipeline ]; then
    # Its replay alone outlasts the short run: that starts from every eighth seed.
    from=$scratch/$t-sample
    mkdir -p "$from"
    find "$seeds/$t" -type f | sort | awk 'NR % 8 == 1' | xargs -r cp -t "$from"
  fi
  echo "=== $t: fuzzing for ${seconds[$t]} s from $(find "$from" -type f | wc -l) seeds"
  run "$scratch/$t.fuzz.log" "$build/fuzz/$t" "${opts[@]}" -artifact_prefix="$scratch/$t-" \
      -max_total_time="${seconds[$t]}" "$scratch/$t" "$from"
done
echo "=== fuzz_pipeline: assembly of the seeds' texts"
python3 fuzz/check_asm.py "$build" "$seeds/fuzz_pipeline"
