#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets with clang and libFuzzer (in build/fuzz) and runs one of them.
#
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
#
# TARGET is dat (LoadDat and the DAT view), xmldat and cmprodat (the XML datafile and the
# other bracketed dialect, read, written and read again), ignore (the ignore list), job (the -makedat
# job file) or zip (the zip reader, the scan, the builder and the extraction). The starting inputs in
# fuzz/corpus/TARGET are read, never written; what the run finds new goes to
# build/fuzz/corpus/TARGET and is kept for the next run. An input that breaks something is
# written to build/fuzz/artifacts/TARGET/: once the fault is fixed, copy it into
# fuzz/faults/TARGET, where every test run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 2 ]; then
    echo "usage: scripts/fuzz.sh dat|xmldat|cmprodat|ignore|job|zip|inflate SECONDS [libFuzzer options...]" >&2
    exit 2
fi
target=$1
seconds=$2
shift 2
case "$target" in
dat | xmldat | cmprodat | ignore | job | zip | inflate) ;;
*)
    echo "scripts/fuzz.sh: no target $target (dat, xmldat, cmprodat, ignore, job, zip, inflate)" >&2
    exit 2
    ;;
esac

cc=clang
cxx=clang++
if ! command -v clang++ >/dev/null; then
    cc=clang-14
    cxx=clang++-14
fi
if [ ! -f build/fuzz/CMakeCache.txt ]; then
    CC=$cc CXX=$cxx cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQM_FUZZ=ON -DQM_BUILD_TESTS=OFF -DQM_BUILD_GUI=OFF -DQM_BUILD_BENCH=OFF >/dev/null
fi
cmake --build build/fuzz --target "fuzz_$target" -- -j2

mkdir -p "build/fuzz/corpus/$target" "build/fuzz/artifacts/$target"
exec "build/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="build/fuzz/artifacts/$target/" "$@" \
    "build/fuzz/corpus/$target" "fuzz/corpus/$target"
