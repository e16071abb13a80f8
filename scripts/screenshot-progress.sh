#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes a screenshot of the progress window while a large catalogue loads at start-up:
# builds nothing, writes a DAT of about SIZE megabytes (default 120), runs BUILD/quillmark
# under Xvfb with the openbox window manager and settings pre-seeded in a temporary
# XDG_CONFIG_HOME, and writes the whole screen, taken half a second after the progress
# window appeared (DELAY seconds, if set), to OUT (default progress.png).
# Needs xvfb-run, openbox, xdotool, ImageMagick's import and python3.
set -euo pipefail
build="${1:-build}"
out="${2:-progress.png}"
size="${3:-120}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config/Quillmark"

python3 - "$work/big.dat" "$size" <<'PY'
import sys
path, megabytes = sys.argv[1], int(sys.argv[2])
state = 12345
def rand():
    global state
    state = (state * 1664525 + 1013904223) & 0xffffffff
    return state
with open(path, "w", newline="") as out:
    out.write("Quillmark (\r\n\tName:Large\r\n\tDescription: invented games\r\n\tVersion: 1\r\n"
              "\tDate: today\r\n\tAuthor: nobody\r\n\tHomepage: none\r\n\tComment: load test\r\n)\r\n")
    game = 0
    while out.tell() < megabytes * 1000000:
        lines = ["\r\ngame (\r\n\tname \"Invented Game %06d (19%02d)(Publisher).zip\"\r\n"
                 % (game, 80 + game % 20)]
        for f in range(60):
            lines.append("\tfile ( name %sFILE%02d.%s size %u date 19%02u/%02u/%02u 12:00:00 "
                         "crc %08x )\r\n" % ("DATA\\" if f % 4 == 0 else "", f,
                                             "EXE" if f % 3 == 0 else "DAT", rand() % 2000000,
                                             90 + rand() % 10, 1 + rand() % 12, 1 + rand() % 28,
                                             rand()))
        lines.append(")\r\n")
        out.write("".join(lines))
        game += 1
PY

cat > "$work/config/Quillmark/Quillmark.conf" <<CONF
[General]
datFolders=$work/big.dat
autoLoadDAT=1
workingFolder=$work
CONF

export XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    openbox >/dev/null 2>&1 & wm=$!
    sleep 1
    "$1" & pid=$!
    xdotool search --sync --onlyvisible --name "^Progress\.\.\.$" >/dev/null
    sleep "${DELAY:-0.5}"
    import -window root "$2"
    if ! xdotool search --onlyvisible --name "^Progress\.\.\.$" >/dev/null; then
        echo "the load ended before the screenshot: try a larger SIZE" >&2
    fi
    kill $pid $wm
' _ "$build/quillmark" "$out"
echo "wrote $out"
