#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package of a build and its debug-symbols package, has lintian check
# both, unpacks the package into a scratch root and runs what it installed.
# usage: check-package.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$scratch/out" >/dev/null)
deb=$(ls "$scratch"/out/quillmark_*.deb)
ddeb=$(ls "$scratch"/out/quillmark-dbgsym_*.ddeb)
command -v lintian >/dev/null || fail "lintian is missing: run scripts/setup.sh"
lintian --fail-on error,warning "$deb" "$ddeb" 2> >(grep -v '^running with root privileges' >&2) ||
    fail "lintian found errors or warnings"
depends=$(dpkg-deb -f "$deb" Depends)
libraries=(libqt6widgets6 libminizip1 libdeflate0 zlib1g libexpat1 libssl3)
# ISA-L where the build found it.
ldd "$build/quillmark-cli" | grep -q libisal && libraries+=(libisal2)
# liburing likewise.
ldd "$build/quillmark-cli" | grep -q liburing && libraries+=(liburing2)
for library in "${libraries[@]}"; do
    grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
dpkg -x "$deb" "$scratch/root"
[ "$("$scratch/root/usr/bin/quillmark-cli" --version)" = "quillmark-cli $version" ] ||
    fail "installed quillmark-cli --version"
grep -q '^usage: quillmark-cli' <<<"$("$scratch/root/usr/bin/quillmark-cli" --help)" ||
    fail "installed quillmark-cli --help"
[ -f "$scratch/root/usr/share/quillmark/QMignore.ini" ] || fail "no default ignore list"

# Each stripped program's debug symbols are where gdb looks for them: under its build ID.
dpkg -x "$ddeb" "$scratch/dbgsym"
for program in quillmark quillmark-cli; do
    binary=$scratch/root/usr/bin/$program
    grep -q '\.debug_info' <<<"$(readelf -S "$binary")" && fail "$program is not stripped"
    id=$(readelf -n "$binary" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')
    symbols=$scratch/dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    [ -n "$id" ] && [ -f "$symbols" ] || fail "no debug symbols for $program (build ID '$id')"
    grep -q '\.debug_info' <<<"$(readelf -S "$symbols")" ||
        fail "$(basename "$symbols") holds no debug information"
done
echo "package $(basename "$deb") checked"
