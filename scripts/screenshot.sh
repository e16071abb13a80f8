#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes a screenshot of the main window with a small collection listed, scanned and one
# zip opened: builds nothing, runs BUILD/quillmark under Xvfb with settings pre-seeded in
# a temporary XDG_CONFIG_HOME, and writes the picture to OUT (default shot.png).
# Needs xvfb-run, openbox, xdotool, ImageMagick's import and python3. QT_SCALE_FACTOR and
# the desktop's theme variables (QT_QPA_PLATFORMTHEME, GTK_THEME) are passed on; SCREEN sets
# the screen size (default 1280x1024).
set -euo pipefail
build="${1:-build}"
out="${2:-shot.png}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/zips/extras" "$work/config/Quillmark"

python3 - "$work" <<'PY'
import sys, zipfile, zlib
work = sys.argv[1]
def content(game, name):
    return ("%s / %s " % (game, name) * 7).encode()
games = {
    "Cave Raiders (1991)(Nebula Soft).zip": ["CAVE.EXE", "CAVE.DAT", "LEVELS.DAT", "README.TXT"],
    "Dungeon of Brass (1989)(Ironwork).zip": ["BRASS.EXE", "BRASS.OVL", "MANUAL.DOC"],
    "Harbour Pilot (1993)(Seaside Games).zip": ["PILOT.EXE", "PILOT.CFG", "MAPS.DAT", "SOUND.DRV", "SETUP.EXE"],
    "Lunar Tanks (1990)(Orbit).zip": ["TANKS.COM", "TANKS.GFX"],
    "Night Courier (1994)(Lamplight).zip": ["COURIER.EXE", "CITY1.MAP", "CITY2.MAP", "CITY3.MAP", "FILE_ID.DIZ"],
    "Quarry Quest (1988)(Stonecutter).zip": ["QUARRY.EXE", "QUARRY.HI"],
    "Skyway Rally (1992)(Turbo Lane).zip": ["RALLY.EXE", "TRACKS.DAT", "CARS.DAT"],
}
def zipit(path, files):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files:
            info = zipfile.ZipInfo(name, (1993, 6, 14, 10, 30, 0))
            z.writestr(info, data)
lines = ["Quillmark (", "\tName:Demo catalogue", "\tDescription: a few invented games",
         "\tVersion: 1", "\tDate: today", "\tAuthor: nobody", "\tHomepage: none", "\tComment: demo", ")", ""]
for game, names in games.items():
    lines += ["game (", '\tname "%s"' % game]
    for n in names:
        data = content(game, n)
        lines.append("\tfile ( name %s size %d date 1993/06/14 10:30:00 crc %08x )" % (n, len(data), zlib.crc32(data)))
    lines += [")", ""]
open(work + "/demo.dat", "w", newline="\r\n").write("\n".join(lines))
files = lambda g, names=None: [(n, content(g, n)) for n in (names or games[g])]
g = list(games)
zipit(work + "/zips/" + g[0], files(g[0]))                                  # perfect
zipit(work + "/zips/dungeon.zip", files(g[1]))                              # rename
zipit(work + "/zips/harbour.zip", files(g[2], games[g[2]][:3]))             # missing
zipit(work + "/zips/" + g[3], files(g[3]) + [("CHEATS.TXT", b"tank cheats")])  # extra
zipit(work + "/zips/courier_v2.zip", files(g[4], games[g[4]][:4]) + [("PATCH.EXE", b"patch")])  # both
zipit(work + "/zips/Quarry Quest (1988)(Stonecutter).zip",
      [("QUARRY.EXE", content(g[5], "QUARRY.EXE")), ("quarry.hi", content(g[5], "QUARRY.HI"))])
zipit(work + "/zips/extras/" + g[6], files(g[6]))
zipit(work + "/zips/unknown_demo.zip", [("DEMO.EXE", b"nothing like it"), ("DEMO.TXT", b"demo")])
PY

cat > "$work/config/Quillmark/Quillmark.conf" <<CONF
[General]
zipFolders=$work/zips/
datFolders=$work/demo.dat
autoLoadDAT=1
recursiveZipScan=1
workingFolder=$work
CONF

export XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
scale="${QT_SCALE_FACTOR:-1}"
xvfb-run -a -s "-screen 0 ${SCREEN:-1280x1024}x24" bash -c '
    openbox >/dev/null 2>&1 & wm=$!
    sleep 1
    "$1" & pid=$!
    sleep 3
    win=$(xdotool search --name "Quillmark build 35" | head -1)
    click() { xdotool mousemove --window "$win" $(($1 * $4)) $(($2 * $4)) click --repeat "${3:-1}" 1; sleep 0.5; }
    # Into the zip list: select everything and scan, then open the incomplete zip (the fifth row).
    click 150 90 1 "$4"
    xdotool key ctrl+a; sleep 0.3; xdotool key s; sleep 1.5
    click 150 "$3" 2 "$4"
    sleep 1
    import -window "$win" "$2"
    kill $pid $wm
' _ "$build/quillmark" "$out" "${3:-140}" "$scale"
echo "wrote $out"
