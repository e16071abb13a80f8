#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the include rules of the source tree: no file outside src/shell includes a Qt
# header, and no layer includes one above it. Layers, lowest first:
#   util, platform, zip, catalogue, matching, views, {inspection, reports, maintenance},
#   app, {cli | shell}
# The three in braces may include each other; cli and shell never include each other.
set -euo pipefail
cd "$(dirname "$0")/../src"

rank() {
    case "$1" in
    util) echo 0 ;; platform) echo 1 ;; zip) echo 2 ;; catalogue) echo 3 ;;
    matching) echo 4 ;; views) echo 5 ;; inspection | reports | maintenance) echo 6 ;;
    app) echo 7 ;; cli | shell) echo 8 ;; *) echo "" ;;
    esac
}

failed=0
while IFS= read -r hit; do
    hit=${hit#./}
    file=${hit%%:*}
    from=${file%%/*}
    to=$(sed -E 's/^[^:]*:[0-9]+:\s*#\s*include\s*"([a-z]+)\/.*/\1/' <<<"$hit")
    [ "$from" = "$to" ] && continue
    rf=$(rank "$from")
    rt=$(rank "$to")
    [ -z "$rf" ] || [ -z "$rt" ] && continue
    if [ "$rt" -gt "$rf" ] || { [ "$rt" -eq "$rf" ] && [ "$rf" -eq 8 ]; }; then
        echo "layer: $hit"
        failed=1
    fi
done < <(grep -rnE '^\s*#\s*include\s*"[a-z]+/' --include='*.h' --include='*.cpp' .)

while IFS= read -r hit; do
    echo "Qt outside shell: $hit"
    failed=1
done < <(grep -rnE '^\s*#\s*include\s*<Q' --include='*.h' --include='*.cpp' . | grep -v '^\./shell/' || true)

if [ "$failed" -eq 0 ]; then
    echo "layers: every include points down"
fi
exit "$failed"
