#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes screenshots of the file viewers and the comparison dialog as the window opens them:
# builds nothing, makes a small collection (a zip to examine, and the collection's copy of
# its game with a few bytes of the program changed), runs BUILD/quillmark under Xvfb with
# the openbox window manager and settings pre-seeded in a temporary XDG_CONFIG_HOME, and
# writes OUTDIR/viewer-hex.png (a program with bytes above 127), viewer-text-search.png (a
# DOS text after a search), viewer-strings.png and compare.png (default OUTDIR: shots).
# Needs xvfb-run, openbox, xdotool, ImageMagick's import and python3.
set -euo pipefail
build="${1:-build}"
outdir="$(realpath -m "${2:-shots}")"
mkdir -p "$outdir"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/zips" "$work/master" "$work/config/Quillmark"

python3 - "$work" <<'PY'
import sys, zipfile, zlib
work = sys.argv[1]
game = "Cave Raiders (1991)(Nebula Soft).zip"
# A program: an MZ header, a box drawn in code page 437, text, and some noise.
exe = bytearray(b"MZ\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xff\xff\x00\x00")
exe += bytes([0xC9] + [0xCD] * 14 + [0xBB]) + bytes([0xBA]) + b" CAVE RAIDERS " + bytes([0xBA])
exe += bytes([0xC8] + [0xCD] * 14 + [0xBC]) + bytes(range(0xB0, 0xE0))
exe += b"\x00Copyright (C) 1991 Nebula Soft\x00Insert disk 2 and press any key\x00"
state = 1991
for i in range(3000):
    state = (state * 1103515245 + 12345) & 0x7fffffff
    exe.append((state >> 16) & 0xff)
readme = ("\xc9" + "\xcd" * 40 + "\xbb\r\n"
          "\xba  CAVE RAIDERS - the quest for the gem  \xba\r\n"
          "\xc8" + "\xcd" * 40 + "\xbc\r\n\r\n"
          "Start the game with CAVE.EXE.  Your quest takes you through\r\n"
          "forty caves; in each one the gem lies behind a locked door.\r\n\r\n"
          "Keys:\tarrows\tmove\r\n\tSpace\tjump\r\n\tF1\thelp\r\n\r\n"
          "Gr\x81\xe1e an alle H\x94hlenforscher!  Prix: 25 \x9b, 15 \x9c.\r\n"
          "The last quest begins when all forty doors are open.\r\n")
files = {"CAVE.EXE": bytes(exe), "README.TXT": readme.encode("latin-1"), "CAVE.DAT": b"\x01\x02" * 200}
def zipit(path, entries):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries.items():
            z.writestr(zipfile.ZipInfo(name, (1991, 3, 14, 10, 30, 0)), data)
zipit(work + "/master/" + game, files)
changed = bytearray(exe)
for at, value in ((0x4A, 0x41), (0x4C, 0x42), (0x1A0, 0x00)):
    changed[at] = value
zipit(work + "/zips/cave.zip", dict(files, **{"CAVE.EXE": bytes(changed)}))
lines = ["Quillmark (", "\tName:Demo catalogue", "\tDescription: one invented game", ")", "",
         "game (", '\tname "%s"' % game]
for name, data in files.items():
    lines.append("\tfile ( name %s size %d date 1991/03/14 10:30:00 crc %08x )"
                 % (name, len(data), zlib.crc32(data)))
lines += [")", ""]
open(work + "/demo.dat", "w", newline="\r\n").write("\n".join(lines))
PY

cat > "$work/config/Quillmark/Quillmark.conf" <<CONF
[General]
zipFolders=$work/zips/
datFolders=$work/demo.dat
autoLoadDAT=1
collectionPath=$work/master/
workingFolder=$work
CONF

export XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    set -euo pipefail
    out="$2"
    openbox >/dev/null 2>&1 & wm=$!
    sleep 1
    "$1" & pid=$!
    win=$(xdotool search --sync --onlyvisible --name "Quillmark build 35" | head -1)
    sleep 1
    click() { xdotool mousemove --window "$win" "$1" "$2" click --repeat "${3:-1}" --delay 80 1; sleep 0.6; }
    # The active window with its frame, cropped out of the whole screen.
    shoot() {
        local active; active=$(xdotool getactivewindow)
        sleep 0.5
        import -window root "$work_png"
        eval "$(xwininfo -id "$active" -frame | awk "/Absolute upper-left X/{print \"X=\"\$NF} /Absolute upper-left Y/{print \"Y=\"\$NF} /Width:/{print \"W=\"\$NF} /Height:/{print \"H=\"\$NF}")"
        eval "$(xprop -id "$active" _NET_FRAME_EXTENTS | sed -E "s/.*= ([0-9]+), ([0-9]+), ([0-9]+), ([0-9]+)/L=\1 R=\2 T=\3 B=\4/")"
        convert "$work_png" -crop "$((W + L + R))x$((H + T + B))+$((X - L))+$((Y - T))" +repage "$out/$1"
        echo "wrote $out/$1"
    }
    work_png=$(mktemp --suffix=.png)
    # Scan the zip, then open it.
    click 150 90
    xdotool key ctrl+a; sleep 0.3; xdotool key s; sleep 1.5
    click 150 90 2
    sleep 1
    # The file list rows, in the zip'"'"'s order: CAVE.EXE, README.TXT, CAVE.DAT.
    fx=$3; fy=$4; step=$5
    click "$fx" "$fy" 2
    xdotool search --sync --onlyvisible --name "^CAVE.EXE$" >/dev/null
    shoot viewer-hex.png
    # "Strings" closes the dump and shows the strings in the text view.
    xdotool key Return
    sleep 1
    shoot viewer-strings.png
    xdotool key Escape; sleep 0.5
    click "$fx" "$(( fy + step ))" 2
    xdotool search --sync --onlyvisible --name "^README.TXT$" >/dev/null
    sleep 0.5
    # Into the search box, then F3 twice: the second "quest".
    xdotool key Tab Tab Tab; sleep 0.2
    xdotool type --delay 50 quest; sleep 0.2
    xdotool key F3; sleep 0.5; xdotool key F3; sleep 0.5
    shoot viewer-text-search.png
    xdotool key Escape; sleep 0.5
    # Compare the program with the collection copy: the context menu, its fifth item.
    click "$fx" "$fy"
    xdotool mousemove --window "$win" "$fx" "$fy" click 3; sleep 0.6
    xdotool key Down Down Down Down Down Return
    xdotool search --sync --onlyvisible --name "^CAVE.EXE$" >/dev/null
    shoot compare.png
    xdotool key Escape; sleep 0.3
    rm -f "$work_png"
    kill $pid $wm
' _ "$build/quillmark" "$outdir" "${FILE_X:-600}" "${FILE_Y:-88}" "${ROW_STEP:-13}"
