#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a scratch prefix and checks the installed tree as a desktop and
# a shell would use it. usage: check-install.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/usr
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
for f in bin/quillmark bin/quillmark-cli share/quillmark/QMignore.ini \
         share/applications/org.quillmark.Quillmark.desktop \
         share/metainfo/org.quillmark.Quillmark.metainfo.xml \
         share/icons/hicolor/scalable/apps/org.quillmark.Quillmark.svg \
         share/icons/hicolor/16x16/apps/org.quillmark.Quillmark.png \
         share/icons/hicolor/48x48/apps/org.quillmark.Quillmark.png \
         share/icons/hicolor/256x256/apps/org.quillmark.Quillmark.png \
         share/man/man1/quillmark.1 share/man/man1/quillmark-cli.1 \
         share/bash-completion/completions/quillmark-cli; do
    [ -f "$prefix/$f" ] || fail "not installed: $f"
done

desktop-file-validate "$prefix/share/applications/org.quillmark.Quillmark.desktop"
appstreamcli validate --no-net --explain "$prefix/share/metainfo/org.quillmark.Quillmark.metainfo.xml" >/dev/null

# The manual pages format without a warning and carry the programs' help.
for page in quillmark quillmark-cli; do
    warnings=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page.1: $warnings"
done
grep -q -- '-makedat JOB' <<<"$(MANWIDTH=100 man -l "$prefix/share/man/man1/quillmark.1" 2>/dev/null)" ||
    fail "quillmark.1 lacks -makedat JOB"

[ "$("$prefix/bin/quillmark-cli" --version)" = "quillmark-cli $2" ] || fail "quillmark-cli --version"
[ "$("$prefix/bin/quillmark" --version)" = "quillmark $2" ] || fail "quillmark --version"
grep -q -- '-makedat JOB' <<<"$("$prefix/bin/quillmark" --help)" || fail "quillmark --help lacks -makedat"

# Installed, the ignore list is the user's copy of the default, made at the first use.
home=$scratch/home
mkdir -p "$home" "$scratch/zips"
printf 'Quillmark (\r\n\tName:Test\r\n\tDescription: Tests\r\n\tVersion: 1\r\n\tDate: today\r\n\tAuthor: me\r\n\tHomepage: none\r\n\tComment: none\r\n)\r\ngame (\r\n\tname "a.zip"\r\n\tfile ( name A.TXT size 1 date 2002/09/10 12:00:00 crc 00000001 )\r\n)\r\n' >"$scratch/t.dat"
env -u XDG_CONFIG_HOME HOME="$home" "$prefix/bin/quillmark-cli" scan --dat "$scratch/t.dat" \
    --zips "$scratch/zips" >/dev/null
cmp "$prefix/share/quillmark/QMignore.ini" "$home/.config/Quillmark/QMignore.ini" ||
    fail "the user's ignore list was not made from the default"

# Completion: commands, then a command's options, read from --help.
completion=$(PATH="$prefix/bin:$PATH" bash -c '
    _init_completion() { words=("${COMP_WORDS[@]}"); cword=$COMP_CWORD
                         cur=${COMP_WORDS[COMP_CWORD]}; prev=${COMP_WORDS[COMP_CWORD-1]}; }
    _filedir() { :; }
    source "$1"
    COMP_WORDS=(quillmark-cli sc); COMP_CWORD=1; _quillmark_cli; echo "${COMPREPLY[*]}"
    COMP_WORDS=(quillmark-cli scan --d); COMP_CWORD=2; _quillmark_cli; echo "${COMPREPLY[*]}"
' _ "$prefix/share/bash-completion/completions/quillmark-cli")
[ "$completion" = $'scan\n--dat' ] || fail "completion gave: $completion"
echo "installed tree checked"
