#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Screenshots of the window while a job runs, under Xvfb with the openbox window manager:
#   scan-progress.png  the progress window with STOP during a scan of a large collection
#   scan-scrolled.png  the main window scrolled down during that scan, one row selected
#   scan-end.png       its end during that scan: rows not scanned yet
#   scan-menu.png      the zip list's menu during that scan: every command greyed
#   fix-question.png   Fix over several zips: its first question, the zip named first
# Builds nothing. ZIPS is a folder of zips and DAT their catalogue (the benchmarks write one
# of 20,000 zips: BUILD/bench/collections/zips-20000 and zips-20000.dat); the zips' pages
# are dropped from the page cache before the scan (posix_fadvise, nobody else's), so that
# it reads the disk. Runs BUILD/quillmark with settings pre-seeded in a temporary
# XDG_CONFIG_HOME and writes the pictures into OUTDIR (default shots).
# Needs xvfb-run, openbox, xdotool, ImageMagick's import and python3.
set -euo pipefail
build="$(realpath "${1:?BUILD}")"
outdir="$(realpath -m "${2:-shots}")"
zips="$(realpath "${3:?ZIPS}")"
dat="$(realpath "${4:?DAT}")"
mkdir -p "$outdir"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scan/Quillmark" "$work/fix/Quillmark" "$work/demo/zips" "$work/packs"

# The Fix collection: two games each with a file the catalogue does not know.
python3 - "$work/demo" <<'PY'
import sys, zipfile, zlib
work = sys.argv[1]
def content(game, name):
    return ("%s / %s " % (game, name) * 7).encode()
games = {
    "Lunar Tanks (1990)(Orbit).zip": ["TANKS.COM", "TANKS.GFX", "TANKS.SND"],
    "Night Courier (1994)(Lamplight).zip": ["COURIER.EXE", "CITY1.MAP", "CITY2.MAP"],
}
lines = ["Quillmark (", "\tName:Demo catalogue", "\tDescription: two invented games",
         "\tVersion: 1", "\tDate: today", "\tAuthor: nobody", "\tHomepage: none", "\tComment: demo", ")", ""]
for game, names in games.items():
    lines += ["game (", '\tname "%s"' % game]
    for n in names:
        data = content(game, n)
        lines.append("\tfile ( name %s size %d date 1993/06/14 10:30:00 crc %08x )" % (n, len(data), zlib.crc32(data)))
    lines += [")", ""]
open(work + "/demo.dat", "w", newline="\r\n").write("\n".join(lines))
extras = {"Lunar Tanks (1990)(Orbit).zip": "CHEATS.TXT", "Night Courier (1994)(Lamplight).zip": "PATCH.EXE"}
for game, names in games.items():
    with zipfile.ZipFile(work + "/zips/" + game, "w", zipfile.ZIP_DEFLATED) as z:
        for n in names + [extras[game]]:
            z.writestr(zipfile.ZipInfo(n, (1993, 6, 14, 10, 30, 0)), content(game, n))
PY

cat > "$work/scan/Quillmark/Quillmark.conf" <<CONF
[General]
zipFolders=$zips/
datFolders=$dat
autoLoadDAT=1
workingFolder=$work
CONF
cat > "$work/fix/Quillmark/Quillmark.conf" <<CONF
[General]
zipFolders=$work/demo/zips/
datFolders=$work/demo/demo.dat
autoLoadDAT=1
workingFolder=$work
CONF

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    set -euo pipefail
    app="$1"; out="$2"; work="$3"; zips="$4"
    openbox >/dev/null 2>&1 & wm=$!
    sleep 1
    # The window with its frame, taken from the screen so that what lies over it shows.
    window() {
        import -window root "$1"
        eval "$(xdotool getwindowgeometry --shell "$win")"
        convert "$1" -crop "${WIDTH}x$((HEIGHT + 40))+$X+$((Y - 40))" +repage "$1"
    }
    visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true; }
    # Waits until a window named NAME shows (or, with "gone", until none does).
    await() {
        for _ in $(seq 1200); do
            local w; w=$(visible "$1")
            if [ "${2:-}" = gone ]; then [ -z "$w" ] && return 0; else [ -n "$w" ] && return 0; fi
            sleep 0.05
        done
        echo "timed out waiting for $1 ${2:-}" >&2; return 1
    }

    # The scan of the large collection.
    # On one core, and at the back of the queue for it, the scan lasts long enough.
    XDG_CONFIG_HOME="$work/scan" taskset -c 0 nice -n 19 "$app" & pid=$!
    await "^Quillmark build 35$"
    win=$(visible "^Quillmark build 35$")
    # The catalogue loads and the folder is listed at the start.
    sleep 1; await "^Progress\.\.\.$" gone; sleep 2
    python3 -c "
import os, sys
for name in os.listdir(sys.argv[1]):
    fd = os.open(os.path.join(sys.argv[1], name), os.O_RDONLY)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)
" "$zips"
    xdotool mousemove --window "$win" 150 120 click 1; sleep 0.3
    xdotool key ctrl+a; sleep 0.3; xdotool key s
    await "^Progress\.\.\.$"
    sleep 0.3
    import -window root "$out/scan-progress.png"
    # The menu while the scan goes on: every command greyed.
    xdotool mousemove --window "$win" 150 200 click 3; sleep 0.3
    import -window root "$out/scan-menu.png"
    xdotool key Escape
    # One row selected, so that the others show their colours, then down the list: the
    # rows scanned so far in theirs; at its end, rows not scanned yet, black.
    xdotool mousemove --window "$win" 150 100 click 1
    xdotool mousemove --window "$win" 150 300
    xdotool click --repeat 60 --delay 2 5; sleep 0.2
    window "$out/scan-scrolled.png"
    xdotool key End; sleep 0.3
    window "$out/scan-end.png"
    [ -n "$(visible "^Progress\.\.\.$")" ] || echo "the scan ended before the screenshots" >&2
    kill $pid; wait $pid || true

    # Fix over both zips of the small collection: the first question names its zip.
    XDG_CONFIG_HOME="$work/fix" "$app" & pid=$!
    await "^Quillmark build 35$"
    win=$(visible "^Quillmark build 35$")
    sleep 2
    xdotool mousemove --window "$win" 150 120 click 1; sleep 0.3
    xdotool key ctrl+a; sleep 0.3
    xdotool click 3; sleep 0.5
    # Fix Zipfile is the item above the last one.
    xdotool key Up Up Return
    # It asks where the update packs are: an empty folder.
    await "^Where.s your update packs"
    sleep 0.5
    xdotool type --delay 5 "$work/packs"; xdotool key Return
    await "^Quillmark$"
    sleep 0.5
    import -window root "$out/fix-question.png"
    eval "$(xdotool getwindowgeometry --shell "$(visible "^Quillmark$")")"
    convert "$out/fix-question.png" -crop "$((WIDTH + 20))x$((HEIGHT + 40))+$((X - 10))+$((Y - 35))" \
        +repage "$out/fix-question.png"
    kill $pid; wait $pid || true
    kill $wm
' _ "$build/quillmark" "$outdir" "$work" "$zips"
echo "wrote scan-progress.png, scan-menu.png, scan-scrolled.png, scan-end.png and fix-question.png in $outdir"
