#!/usr/bin/env bash
# Configures and builds everything into build/ (the app, the unit tests and
# their AddressSanitizer/UBSan copies). Extra arguments name targets.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
if [[ ! -f build/CMakeCache.txt ]]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if (($#)); then
  for t in "$@"; do cmake --build build --target "$t" -j"$jobs"; done
else
  cmake --build build -j"$jobs"
fi
