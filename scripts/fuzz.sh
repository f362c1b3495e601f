#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build/fuzz and runs each for a
# while, seeded from its corpus in host/fuzz/corpus/<target>. New inputs go
# to build/fuzz/corpus/<target>, so a short run leaves the checkout clean;
# the long run (GLIMRA_LONG=1) then merges those that add coverage into the
# repository's corpus, to be committed. Seconds per target: the first
# argument, else 4, or 300 with GLIMRA_LONG=1. A crash leaves its input in
# build/fuzz/crashes.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-$([[ -n "${GLIMRA_LONG:-}" ]] && echo 300 || echo 4)}
jobs=$(nproc 2>/dev/null || echo 2)
if [[ ! -f build/fuzz/CMakeCache.txt ]]; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGLIMRA_FUZZ=ON -DGLIMRA_SANITIZE_TESTS=OFF >/dev/null
fi
cmake --build build/fuzz --target fuzz_targets -j"$jobs" >/dev/null
mkdir -p build/fuzz/crashes
export LSAN_OPTIONS="suppressions=$PWD/host/fuzz/lsan.supp:print_suppressions=0"
status=0
report=build/fuzz/report.txt
: >"$report"
for bin in build/fuzz/fuzz/*_fuzz; do
  name=$(basename "$bin")
  seeds=host/fuzz/corpus/$name
  found=build/fuzz/corpus/$name
  mkdir -p "$seeds" "$found"
  log=build/fuzz/$name.log
  if "$bin" "$found" "$seeds" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=1024 -max_len=4096 \
    -artifact_prefix=build/fuzz/crashes/"$name"- -print_final_stats=1 >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "$name ${runs:-0} inputs, no failure" | tee -a "$report"
    if [[ -n "${GLIMRA_LONG:-}" ]]; then
      "$bin" -merge=1 "$seeds" "$found" >>"$log" 2>&1
    fi
  else
    echo "$name FAILED (see $log)" | tee -a "$report"
    tail -30 "$log"
    status=1
  fi
done
# The reliability report takes the figures from here on a full run.
if [[ -n "${GLIMRA_FIGURES_DIR:-}" ]]; then cp "$report" "$GLIMRA_FIGURES_DIR/fuzz.txt"; fi
exit $status
