#!/usr/bin/env bash
# Sets up what is missing, builds, and starts Glimra Code Viewer.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
./scripts/build.sh glimra-code-viewer
export NO_AT_BRIDGE=1
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run: no display found, starting the app under xvfb-run (a virtual screen)"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" build/host/glimra-code-viewer "$@"
fi
exec build/host/glimra-code-viewer "$@"
