#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs scripts/check-spdx.sh and scripts/add-spdx.sh on a scratch tree of the file kinds
# they meet: what the check refuses, what the insertion writes (byte for byte), and that a
# second insertion changes nothing. usage: check-spdx-scripts.sh
set -euo pipefail
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
id="SPDX-License-Identifier: GPL-3.0-or-later"
mkdir -p "$tree"/{before,after}/{src,scripts,tests}

# Each case: its file as found, and as the insertion must leave it.
case_file() { printf "$2" >"$tree/before/$1"; printf "$3" >"$tree/after/$1"; }
case_file src/Pragma.h '#pragma once\n// Heading.\n#include <x>\n' \
                       "#pragma once\n// $id\n// Heading.\n#include <x>\n"
case_file src/Code.cpp '#include "Pragma.h"\nint f();\n' "// $id\n#include \"Pragma.h\"\nint f();\n"
case_file src/Block.c '/* Block\n   comment. */\nint g;\n' "/* $id */\n/* Block\n   comment. */\nint g;\n"
case_file src/Later.cpp "// Heading.\n\n// $id\nint x;\n" "// $id\n// Heading.\n\n// $id\nint x;\n"
case_file src/Only.cpp '// Heading: GPL-3.0-or-later.\nint y;\n' \
                       "// $id\n// Heading: GPL-3.0-or-later.\nint y;\n"
case_file src/Crlf.h '#pragma once\r\n\r\n// x\r\n' "#pragma once\r\n\r\n// $id\r\n// x\r\n"
case_file src/Done.h "#pragma once\n// Heading.\n// $id\n" "#pragma once\n// Heading.\n// $id\n"
case_file src/Blocked.c "/*\n * $id\n */\n" "/*\n * $id\n */\n"
case_file scripts/run.sh '#!/bin/sh\n# Runs.\nset -e\n' "#!/bin/sh\n# $id\n# Runs.\nset -e\n"
case_file scripts/bare.sh 'set -e\n' "# $id\nset -e\n"
case_file tests/CMakeLists.txt '\n# Tests.\nadd_test(x)\n' "\n# $id\n# Tests.\nadd_test(x)\n"
case_file tests/Empty.cmake '' "# $id\n"
chmod 755 "$tree/before/scripts/run.sh"

cd "$tree/before"
expected=$(printf '%s\n' scripts/bare.sh scripts/run.sh src/Block.c src/Code.cpp src/Crlf.h \
               src/Later.cpp src/Only.cpp src/Pragma.h tests/CMakeLists.txt tests/Empty.cmake)
[ "$("$scripts/check-spdx.sh" --missing .)" = "$expected" ] ||
    fail "check-spdx.sh --missing listed: $("$scripts/check-spdx.sh" --missing .)"
"$scripts/check-spdx.sh" . 2>/dev/null && fail "check-spdx.sh passed a tree that lacks the line"

"$scripts/add-spdx.sh" . >/dev/null || fail "add-spdx.sh left files the check refuses"
diff -r "$tree/after" "$tree/before" >&2 || fail "add-spdx.sh wrote the above"
[ -x scripts/run.sh ] || fail "add-spdx.sh dropped a script's execute bit"
"$scripts/add-spdx.sh" . >/dev/null
diff -r "$tree/after" "$tree/before" >&2 || fail "a second add-spdx.sh changed files"
echo "SPDX scripts checked"
