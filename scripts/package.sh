#!/usr/bin/env bash
# Builds the Debian package (optimised, no sanitizers) into build/package.
# Install it with: sudo apt-get install ./build/package/quillmark_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF >/dev/null
cmake --build build/package
(cd build/package && cpack -G DEB)
ls build/package/quillmark_*.deb
