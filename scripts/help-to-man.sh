#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes a manual page from a program's --help text, so the two never disagree.
# usage: help-to-man.sh PROGRAM NAME VERSION SUMMARY OUT
set -euo pipefail
program=$1 name=$2 version=$3 summary=$4 out=$5
help=$("$program" --help)
{
    printf '.TH %s 1 "" "%s %s" "User Commands"\n' "${name^^}" "$name" "$version"
    printf '.SH NAME\n%s \\- %s\n' "$name" "$summary"
    printf '.SH DESCRIPTION\n.nf\n'
    # A backslash is written \e; a line starting with . or ' is guarded by \&.
    printf '%s\n' "$help" | sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
    printf '.fi\n.SH SEE ALSO\n'
    if [ "$name" = quillmark ]; then
        printf '.BR quillmark-cli (1)\n'
    else
        printf '.BR quillmark (1)\n'
    fi
} > "$out.new"
mv "$out.new" "$out"
