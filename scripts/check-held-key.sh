#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks by hand, under Xvfb with openbox, that a held key starts its command once: the
# server's auto-repeat is shown to work (xev counts the key presses of a held key), then S
# is held on the zip list of BUILD/quillmark for HOLD seconds (default 2) and the scans are
# counted (each opens the collection's one zip once; inotify counts the opens), then
# S is pressed three times with pauses between. Prints the counts; builds nothing.
# Needs xvfb-run, openbox, xdotool, xev and python3.
set -euo pipefail
build="$(realpath "${1:-build}")"
hold="${2:-2}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config/Quillmark" "$work/zips"

python3 - "$work" <<'PY'
import sys, zipfile, zlib
work = sys.argv[1]
data = b"tank data " * 50
open(work + "/demo.dat", "w", newline="\r\n").write("\n".join([
    "Quillmark (", "\tName:Demo", "\tDescription: one game", "\tVersion: 1", "\tDate: today",
    "\tAuthor: nobody", "\tHomepage: none", "\tComment: demo", ")", "", "game (",
    '\tname "Lunar Tanks (1990)(Orbit).zip"',
    "\tfile ( name TANKS.COM size %d date 1993/06/14 10:30:00 crc %08x )" % (len(data), zlib.crc32(data)),
    ")", ""]))
with zipfile.ZipFile(work + "/zips/Lunar Tanks (1990)(Orbit).zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr(zipfile.ZipInfo("TANKS.COM", (1993, 6, 14, 10, 30, 0)), data)
PY
cat > "$work/config/Quillmark/Quillmark.conf" <<CONF
[General]
zipFolders=$work/zips/
datFolders=$work/demo.dat
autoLoadDAT=1
workingFolder=$work
CONF

export XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    set -euo pipefail
    app="$1"; work="$2"; hold="$3"
    openbox >/dev/null 2>&1 & wm=$!
    sleep 1
    # The server repeats a held key: xev sees many presses of one keydown.
    xev -event keyboard > "$work/xev" & xevpid=$!
    sleep 1
    xdotool search --sync --name "^Event Tester$" windowactivate --sync >/dev/null
    xdotool keydown a; sleep 1; xdotool keyup a; sleep 0.3
    kill $xevpid
    echo "xev: one key held for 1 s gave $(grep -c "^KeyPress" "$work/xev") key presses"

    "$app" & pid=$!
    win=$(xdotool search --sync --onlyvisible --name "^Quillmark build 35$" | head -1)
    sleep 3
    # Every open of a file in the zip folder, one line each (inotify).
    python3 -c "
import ctypes, os, struct, sys
libc = ctypes.CDLL(None, use_errno=True)
fd = libc.inotify_init()
libc.inotify_add_watch(fd, sys.argv[1].encode(), 0x20)  # IN_OPEN
out = open(sys.argv[2], \"w\", buffering=1)
while True:
    data = os.read(fd, 65536)
    i = 0
    while i < len(data):
        wd, mask, cookie, length = struct.unpack_from(\"iIII\", data, i)
        out.write(data[i + 16:i + 16 + length].rstrip(b\"\\0\").decode() + \"\\n\")
        i += 16 + length
" "$work/zips" "$work/trace" & tracer=$!
    sleep 1
    xdotool mousemove --window "$win" 150 90 click 1; sleep 0.3
    xdotool key ctrl+a; sleep 0.5
    scans() { grep -c "Lunar Tanks" "$work/trace" || true; }
    before=$(scans)
    xdotool keydown s; sleep "$hold"; xdotool keyup s; sleep 1
    held=$(($(scans) - before))
    echo "S held for $hold s: $held scan(s)"
    before=$(scans)
    for _ in 1 2 3; do xdotool key s; sleep 1; done
    echo "S pressed three times: $(($(scans) - before)) scan(s)"
    kill $pid; wait $pid 2>/dev/null || true
    kill $tracer
    kill $wm
' _ "$build/quillmark" "$work" "$hold"
