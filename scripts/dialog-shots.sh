#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Screenshots of the catalogue and ignore-list dialogs under Xvfb with openbox: the DAT
# information dialog in both modes, Scoring Options with its right-click menu open, and
# the Database entry dialog. Builds nothing; runs BUILD/tests/show_dialog and writes the
# pictures into OUTDIR. Needs xvfb-run, openbox, xdotool and ImageMagick.
set -euo pipefail
build="${1:-build}"
outdir="${2:-.}"
mkdir -p "$outdir"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export XDG_CONFIG_HOME="$work/config"

xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    set -euo pipefail
    show="$1"; out="$2"
    openbox & wm=$!
    sleep 1
    # Opens the dialog, waits for its window, runs the extra steps, saves the window with
    # its frame (and a menu that lies over it) as OUT/NAME.png.
    shot() {
        local what="$1" title="$2" name="$3" steps="${4:-}" below="${5:-10}"
        "$show" "$what" & local pid=$!
        local win=""
        for _ in $(seq 50); do
            win=$(xdotool search --name "^$title\$" 2>/dev/null | head -1 || true)
            [ -n "$win" ] && break
            sleep 0.1
        done
        sleep 0.5
        eval "$steps"
        sleep 0.5
        import -window root "$out/$name.png"
        eval "$(xdotool getwindowgeometry --shell "$win")"
        # Room for the frame around the client area, and below it for an open menu.
        convert "$out/$name.png" -crop "$((WIDTH + 20))x$((HEIGHT + 40 + below))+$((X - 10))+$((Y - 40))" \
            +repage "$out/$name.png"
        kill $pid
        wait $pid 2>/dev/null || true
    }
    shot datinfo-new ".DAT file info" dat-info-new-file
    shot datinfo-info ".DAT file info" dat-info-information
    shot entry "Database entry" database-entry
    shot scoring "Scoring Options" scoring-options
    # A right click on the list, first without and then with a row selected.
    shot scoring "Scoring Options" scoring-options-menu \
        "xdotool mousemove --window \$win 200 260 click 3" 80
    shot scoring "Scoring Options" scoring-options-menu-row \
        "xdotool mousemove --window \$win 60 132 click 1; sleep 0.3; xdotool click 3"
    kill $wm
' _ "$build/tests/show_dialog" "$outdir"
ls "$outdir"
