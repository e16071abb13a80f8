#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Adds "SPDX-License-Identifier: GPL-3.0-or-later" to every source file that
# scripts/check-spdx.sh finds without it: as the first line of its first comment, after a
# shebang or a leading "#pragma once", in the file's comment syntax ("//" in C++, "/* */"
# in C and where the file opens with such a comment, "#" in shell and CMake). Running it
# twice changes nothing. usage: add-spdx.sh [ROOT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=${1:-$here/..}
id="SPDX-License-Identifier: GPL-3.0-or-later"

mapfile -t files < <("$here/check-spdx.sh" --missing "$root")
cd "$root"
for file in "${files[@]}"; do
    awk -v id="$id" -v name="$file" '
        function emit(line) {
            if (done) return
            if (kind == "hash") text = "# " id
            else if (name ~ /\.c$/ || line ~ /^[ \t]*\/\*/) text = "/* " id " */"
            else text = "// " id
            print text eol
            done = 1
        }
        BEGIN { kind = name ~ /\.(cpp|h|c)$/ ? "c" : "hash" }
        FNR == 1 { eol = /\r$/ ? "\r" : "" }
        done { print; next }
        { bare = $0; sub(/\r$/, "", bare) }
        FNR == 1 && kind == "hash" && bare ~ /^#!/ { print; next }
        bare ~ /^[ \t]*$/ && !seen { blanks = blanks $0 "\n"; next }
        kind == "c" && !seen && !pragma && bare ~ /^[ \t]*#[ \t]*pragma[ \t]+once[ \t]*$/ {
            printf "%s", blanks; blanks = ""; print; pragma = 1; next
        }
        {
            # The identifier goes right before the first comment or code, after the blank
            # lines that lead to it, so an existing first comment takes it as its first line.
            seen = 1; printf "%s", blanks; blanks = ""; emit(bare); print
        }
        END { printf "%s", blanks; emit("") }
    ' "$file" >"$file.spdx-new"
    # cat keeps the file's own mode (scripts stay executable).
    cat "$file.spdx-new" >"$file"
    rm "$file.spdx-new"
    echo "added to $file"
done
"$here/check-spdx.sh" "$root"
