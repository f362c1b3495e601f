#!/usr/bin/env bash
# Installs what the build, the app and the tests need, and nothing that is
# already there. Safe to run again and again.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  # build
  cmake g++ pkg-config libwebkit2gtk-4.1-dev libgtk-3-dev libbrotli-dev
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libgtest-dev brotli libpcre2-dev libgit2-dev
  # run (the Mesa packages are only recommended, but WebKit aborts without them)
  libwebkit2gtk-4.1-0 libgl1-mesa-dri libegl-mesa0 libbrotli1 libcurl4
  # the tree and the panes use a few emoji as icons
  fonts-noto-color-emoji
  # the desktop files (icons rendered from the SVG, the manual page from
  # --help) and the Debian package with its checks
  librsvg2-bin help2man dpkg-dev file desktop-file-utils appstream man-db binutils
  # tests
  xvfb xauth xdotool webkit2gtk-driver x11-utils imagemagick chromium chromium-driver
  fonts-dejavu-core ca-certificates
  # the git commands' tests compare their answers with git's own
  git
  # benchmarks (the project search is measured against ripgrep, the agent's
  # comment listing against jq)
  ripgrep jq
  # fuzz targets (libFuzzer comes with clang's runtime libraries)
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi

if ! command -v node >/dev/null; then
  echo "setup: Node.js 20.19 or newer is required and was not found" >&2
  exit 1
fi
node -e '
  const [a, b] = process.versions.node.split(".").map(Number);
  if (a < 20 || (a === 20 && b < 19)) {
    console.error("setup: Node.js 20.19 or newer is required, found " + process.versions.node);
    process.exit(1);
  }'

# npm ci only when the lock file changed since the last install.
for dir in ui e2e; do
  [[ -f "$dir/package-lock.json" ]] || continue
  stamp="$dir/node_modules/.glimra-lock"
  if [[ ! -f "$stamp" ]] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    echo "setup: npm ci in $dir"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$dir/package-lock.json" "$stamp"
  fi
done
