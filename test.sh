#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test suite: the host's
# unit tests (plain and under ASan/UBSan) through ctest, the page's unit
# tests through Vitest, and the end-to-end tests in the real window.
# Every suite runs even when an earlier one fails; the exit status is
# non-zero when any failed.
set -uo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh || exit 1
./scripts/build.sh || exit 1

failed=()
suite() {
  local name=$1
  shift
  echo
  echo "=== $name"
  if ! "$@"; then failed+=("$name"); fi
}

export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
# Tests leave figures here for the reliability report, written to
# build/reliability.md at the end (docs/reliability.md only on request).
# GLIMRA_LONG=1 runs the fuzzers and the fault loops for longer.
export GLIMRA_FIGURES_DIR="$PWD/build/figures"
rm -rf "$GLIMRA_FIGURES_DIR" && mkdir -p "$GLIMRA_FIGURES_DIR"
suite "host unit tests (ctest)" ctest --test-dir build --output-on-failure --no-tests=error -j2 --timeout 300
suite "fuzz targets (libFuzzer)" scripts/fuzz.sh
suite "ui typecheck (tsc)" bash -c 'cd ui && npx --no-install tsc --noEmit'
suite "ui unit tests (vitest)" bash -c 'cd ui && npx --no-install vitest run'
if [[ -n "${DISPLAY:-}" ]]; then
  suite "end-to-end tests" bash -c 'cd e2e && node --test --test-concurrency=1 tests/*.test.mjs'
else
  suite "end-to-end tests (under xvfb-run)" \
    xvfb-run -a -s "-screen 0 1920x1080x24" bash -c 'cd e2e && node --test --test-concurrency=1 tests/*.test.mjs'
fi

GLIMRA_FAILED_SUITES="${failed[*]:-}" node scripts/reliability-report.mjs

echo
if ((${#failed[@]})); then
  echo "test: FAILED: ${failed[*]}"
  exit 1
fi
echo "test: all suites passed"
