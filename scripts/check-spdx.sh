#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that every source file states its licence in its first comment (after a shebang
# or "#pragma once" when one comes first), as
#     SPDX-License-Identifier: GPL-3.0-or-later
# usage: check-spdx.sh [--missing] [ROOT]
#   --missing  print only the files that lack it, one a line, and succeed
#   ROOT       the tree to check; the one this script lies in by default
set -euo pipefail
list_only=false
if [ "${1:-}" = --missing ]; then list_only=true; shift; fi
root=${1:-$(dirname "$0")/..}
cd "$root"

# The source files: C and C++, shell, CMake.
source_files() {
    find src tests bench fuzz scripts packaging CMakeLists.txt \
        \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.sh' -o -name '*.cmake' \
           -o -name CMakeLists.txt \) -type f -print 2>/dev/null | LC_ALL=C sort
}

# Prints the files whose first comment holds the identifier. C and C++ files have // and
# /* */ comments, the others # comments.
files_with_id() {
    awk '
        function verdict(found) { if (found) print FILENAME; skip = 1 }
        FNR == 1 {
            skip = 0; state = "lead"; pragma = 0
            kind = FILENAME ~ /\.(cpp|h|c)$/ ? "c" : "hash"
        }
        skip { next }
        { sub(/\r$/, "") }
        FNR == 1 && kind == "hash" && /^#!/ { next }
        state == "lead" && /^[ \t]*$/ { next }
        state == "lead" && kind == "c" && !pragma && /^[ \t]*#[ \t]*pragma[ \t]+once[ \t]*$/ {
            pragma = 1; next
        }
        state == "lead" {
            if (kind == "hash" && /^[ \t]*#/) state = "run"
            else if (kind == "c" && /^[ \t]*\/\//) state = "run"
            else if (kind == "c" && /^[ \t]*\/\*/) state = "block"
            else { verdict(0); next }
        }
        state == "run" && !((kind == "hash" && /^[ \t]*#/) || (kind == "c" && /^[ \t]*\/\//)) {
            verdict(0); next
        }
        /SPDX-License-Identifier: GPL-3\.0-or-later([ \t]|\*\/|$)/ { verdict(1); next }
        state == "block" && /\*\// { verdict(0) }
    ' "$@"
}

mapfile -t all < <(source_files)
[ ${#all[@]} -gt 0 ] || { echo "no source files under $PWD" >&2; exit 1; }
mapfile -t missing < <(LC_ALL=C comm -23 <(printf '%s\n' "${all[@]}") \
                                         <(files_with_id "${all[@]}" | LC_ALL=C sort))

if $list_only; then
    [ ${#missing[@]} -eq 0 ] || printf '%s\n' "${missing[@]}"
    exit 0
fi
if [ ${#missing[@]} -gt 0 ]; then
    printf '%s\n' "${missing[@]}" | sed 's/^/no SPDX-License-Identifier in the first comment: /' >&2
    echo "source files without it: ${#missing[@]}; scripts/add-spdx.sh adds it" >&2
    exit 1
fi
echo "every source file carries SPDX-License-Identifier: GPL-3.0-or-later"
