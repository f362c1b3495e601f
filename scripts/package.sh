#!/usr/bin/env bash
# Builds the Debian package from build/ (configured here when it is not yet):
# only the program and its desktop files are built first, then cpack
# packs them. Prints the package's path on the last line.
#   scripts/package.sh && apt install ./build/package/glimra-code-viewer_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
if [[ ! -f build/CMakeCache.txt ]]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build --target glimra-code-viewer desktop_files -j"$jobs"
rm -f build/package/*.deb
(cd build && cpack -G DEB >/dev/null)
deb=$(ls build/package/*.deb)
echo "package: $deb"
