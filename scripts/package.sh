#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package (optimised, no sanitizers, Debian's hardening flags) into
# build/package, its debug symbols into quillmark-dbgsym_*.ddeb beside it, and has lintian
# check both. Install it with: sudo apt-get install ./build/package/quillmark_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# All of Debian's hardening, bind-now included.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
# -g for the debug-symbols package; the prefix map makes the build reproducible, so the
# debug symbols name sources relative to the top of the tree.
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF \
      "-DCMAKE_CXX_FLAGS=$(flags CPPFLAGS) $(flags CXXFLAGS)" \
      "-DCMAKE_C_FLAGS=$(flags CPPFLAGS) $(flags CFLAGS)" \
      "-DCMAKE_EXE_LINKER_FLAGS=$(flags LDFLAGS)" >/dev/null
cmake --build build/package
rm -f build/package/quillmark_*.deb build/package/quillmark-dbgsym_*.ddeb
(cd build/package && cpack -G DEB)
lintian --fail-on error,warning build/package/quillmark_*.deb build/package/quillmark-dbgsym_*.ddeb \
    2> >(grep -v '^running with root privileges' >&2)
ls build/package/quillmark_*.deb build/package/quillmark-dbgsym_*.ddeb
