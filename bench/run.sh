#!/usr/bin/env bash
# Runs the benchmarks and writes results.md (see README.md).
# Usage: bench/run.sh [signals|html|highlight|memory …]   (none: all, and results.md)
set -euo pipefail
cd "$(dirname "$0")"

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
