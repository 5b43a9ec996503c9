#!/usr/bin/env bash
# Builds the Debian package of SlowLens into build/ (cpack -G DEB; the
# dependencies come from dpkg-shlibdeps) and shows its control data.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -f build/CPackConfig.cmake ]] || bash scripts/build.sh
cmake --build build
(cd build && cpack -G DEB)
deb=$(ls -t build/slowlens_*.deb | head -n 1)
dpkg-deb --info "$deb"
echo "$deb"
