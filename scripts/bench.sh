#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds a release and runs every benchmark program; arguments go to each of them
# (for example --benchmark_filter=MakeDat). The first run writes the collections (100,000
# zips, about 2.2 GB, and their DATs) beside the programs; a cold pass needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_BUILD_TESTS=OFF \
      -DQM_BUILD_BENCH=ON >/dev/null
cmake --build build/bench -j2
start=$SECONDS
for program in build/bench/bench/bench_*; do
    [ -x "$program" ] || continue
    echo "== $(basename "$program")"
    "$program" "$@"
done
echo "== all benchmarks took $((SECONDS - start)) s"
