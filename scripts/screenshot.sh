#!/usr/bin/env bash
# Starts the built app on a virtual screen and saves a screenshot of it.
#   scripts/screenshot.sh [out.png] [seconds to wait]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshot.png}
wait_s=${2:-3}
xvfb-run -a -s "-screen 0 1360x860x24" bash -c "
  NO_AT_BRIDGE=1 build/host/glimra-code-viewer & app=\$!
  sleep $wait_s
  import -window root '$out'
  kill \$app"
echo "saved $out"
