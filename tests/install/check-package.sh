#!/usr/bin/env bash
# Builds the Debian package of a build, unpacks it into a scratch root and runs what it
# installed. usage: check-package.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$scratch/out" >/dev/null)
deb=$(ls "$scratch"/out/quillmark_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libminizip1 libdeflate0 zlib1g libexpat1 libssl3; do
    grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
dpkg -x "$deb" "$scratch/root"
[ "$("$scratch/root/usr/bin/quillmark-cli" --version)" = "quillmark-cli $version" ] ||
    fail "installed quillmark-cli --version"
grep -q '^usage: quillmark-cli' <<<"$("$scratch/root/usr/bin/quillmark-cli" --help)" ||
    fail "installed quillmark-cli --help"
[ -f "$scratch/root/usr/share/quillmark/QMignore.ini" ] || fail "no default ignore list"
echo "package $(basename "$deb") checked"
