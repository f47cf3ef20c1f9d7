#!/usr/bin/env bash
# The manual page typesets without a single troff warning, and man(1) shows it.
# Usage: man_page_renders_test.sh PAGE
set -uo pipefail
page=$1

command -v groff >/dev/null || { echo "skipped: groff is not installed"; exit 77; }
warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$page" 2>&1)
if [[ -n $warnings ]]; then
    printf 'groff warns:\n%s\n' "$warnings"
    exit 1
fi

if command -v man >/dev/null; then
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat man -l "$page" 2>&1) || { echo "$text"; exit 1; }
    for heading in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' EXAMPLES; do
        grep -q "^$heading\$" <<<"$text" || { echo "man -l shows no $heading section"; exit 1; }
    done
    grep -q -- '--input-format FORMAT' <<<"$text" || { echo "man -l lost the option list"; exit 1; }
fi
echo "1 passed, 0 failed"
