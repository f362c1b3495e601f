#!/usr/bin/env bash
# Runs the benchmarks and writes results.md (see README.md).
# Usage: bench/run.sh [--quick] [signals|html|highlight|memory|app …]
#   none: all, and results.md; --quick: a short smoke run of each, no results.md
set -euo pipefail
cd "$(dirname "$0")"

if [[ "${1:-}" == "--quick" ]]; then
  export BENCH_QUICK=1
  shift
fi

# The app cases run the real app and the host's walk_bench tool.
if (($# == 0)) || [[ " $* " == *" app "* ]]; then
  ../scripts/build.sh glimra-code-viewer walk_bench >&2
fi

node -e '
  const [a, b] = process.versions.node.split(".").map(Number);
  if (a < 20 || (a === 20 && b < 19)) {
    console.error("bench: Node.js 20.19 or newer is required, found " + process.versions.node);
    process.exit(1);
  }'

# npm ci only when the lock file changed since the last install.
stamp=node_modules/.glimra-lock
if [[ ! -f "$stamp" ]] || ! cmp -s package-lock.json "$stamp"; then
  echo "bench: npm ci" >&2
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
fi

# Our TypeScript is bundled into plain modules (the references stay the
# packages' own builds, imported from node_modules) and run with plain node.
rm -rf out
node_modules/.bin/esbuild main.ts cases/*.ts --bundle --platform=node --format=esm --target=node20 \
  --packages=external --outbase=. --outdir=out --out-extension:.js=.mjs --log-level=warning
exec node out/main.mjs "$@"
