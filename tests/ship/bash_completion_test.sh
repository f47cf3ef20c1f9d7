#!/usr/bin/env bash
# The bash completion function, run in a real bash on partial command lines.
# Usage: bash_completion_test.sh COMPLETION_FILE
set -uo pipefail
export LC_ALL=C

source "$1" || exit 1
[[ $(complete -p plyx) == "complete -F _plyx plyx" ]] || { echo "plyx has no completion registered"; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
mkdir sub
touch a.json b.toml c.txt sub/d.json sub/e.ini ./--odd.json

failures=0
passes=0

# Sets COMP_* as readline does for LINE with the cursor at its end (words split
# at blanks, `=` a word of its own), runs the function and prints the sorted
# candidates on one line.
candidates() {
    local line=$1 word
    COMP_WORDS=()
    for word in $line; do
        while [[ $word == *=* ]]; do
            [[ -n ${word%%=*} ]] && COMP_WORDS+=("${word%%=*}")
            COMP_WORDS+=("=")
            word=${word#*=}
        done
        [[ -n $word ]] && COMP_WORDS+=("$word")
    done
    [[ $line == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _plyx plyx "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' '
}

expect() {
    local line=$1 want=$2 got
    got=$(candidates "$line")
    if [[ $got == "$want" ]]; then
        passes=$((passes + 1))
    else
        failures=$((failures + 1))
        printf 'FAIL: "%s<TAB>"\n  want: %s\n  got:  %s\n' "$line" "$want" "$got"
    fi
}

# Options.
expect 'plyx --for' '--format'
expect 'plyx --s' '--schema --schema-formats --schema-map --set --shallow --strict'
expect 'plyx a.json --inter' '--interpolate'
expect 'plyx -' '--annotate --array --compact --env-prefix --explain --format --get --help --input-format --interpolate --null-as --origins --schema --schema-formats --schema-map --set --shallow --strict --unset --version -V -f -h'
expect 'plyx --o' '--origins'
expect 'plyx --u' '--unset'

# Format values, as the next word and after `=`.
expect 'plyx -f ' 'json toml'
expect 'plyx --format t' 'toml'
expect 'plyx --input-format ' 'json toml'
expect 'plyx --input-format=' 'json toml'
expect 'plyx --input-format=j' 'json'
expect 'plyx --format=x' ''

# Free text: nothing to offer, not even files.
expect 'plyx --set ' ''
expect 'plyx --set port=' ''
expect 'plyx --schema-map ' ''
expect 'plyx --null-as=' ''
expect 'plyx --null-as ' ''
expect 'plyx --explain ' ''
expect 'plyx --explain=' ''
expect 'plyx --env-prefix ' ''
expect 'plyx --array ' ''
expect 'plyx --array tags=' ''
expect 'plyx --unset ' ''
expect 'plyx --get ' ''
expect 'plyx --get=' ''

# Files: JSON, TOML and directories first; every file when none of those match.
expect 'plyx ' '--odd.json a.json b.toml sub'
expect 'plyx a.json ' '--odd.json a.json b.toml sub'
expect 'plyx b' 'b.toml'
expect 'plyx s' 'sub'
expect 'plyx sub/' 'sub/d.json'
expect 'plyx c' 'c.txt'
expect 'plyx sub/e' 'sub/e.ini'
expect 'plyx -f toml ' '--odd.json a.json b.toml sub'
# With --input-format the extension says nothing, so every file is offered.
expect 'plyx --input-format toml ' '--odd.json a.json b.toml c.txt sub'
# After `--`, a word that begins with `-` is a file.
expect 'plyx -- --' '--odd.json'

echo "$passes passed, $failures failed"
((failures == 0))
