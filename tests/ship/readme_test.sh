#!/usr/bin/env bash
# Every ```console block of the README, run in a copy of examples/ with the
# built plyx first on PATH, must print exactly what the README shows.
#
# In a block, a line `$ COMMAND` is a command (a trailing backslash continues
# it on the next line) and every other line is what the commands print,
# standard output and standard error together, in order. The commands of one
# block run in one shell, so `$ echo $?` shows the status of the one before.
# The environment is empty but for PATH, HOME and a UTF-8 locale, so a block
# sets what its commands read (`$ PORT=9090 plyx ...`).
#
# Usage: readme_test.sh README EXAMPLES_DIR PLYX_BINARY
set -uo pipefail
readme=$1
examples=$2
plyx=$3

[[ -x $plyx ]] || { echo "no plyx binary at $plyx"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/home"
ln -s "$(cd "$(dirname "$plyx")" && pwd)/$(basename "$plyx")" "$work/bin/plyx"

failures=0
passes=0

# run_block FIRST_LINE SCRIPT EXPECTED
run_block() {
    local line=$1 script=$2 expected=$3 dir actual
    dir=$work/block-$line
    cp -R "$examples" "$dir"
    actual=$(cd "$dir" && env -i PATH="$work/bin:/usr/bin:/bin" HOME="$work/home" LC_ALL=C.UTF-8 \
        bash --noprofile --norc -c "$script" 2>&1; printf x)
    actual=${actual%x}
    if [[ $actual == "$expected" ]]; then
        passes=$((passes + 1))
    else
        failures=$((failures + 1))
        echo "FAIL: the console block at README.md:$line prints otherwise (- README, + actual):"
        diff -u <(printf '%s' "$expected") <(printf '%s' "$actual") | tail -n +3
    fi
}

in_block=0 continued=0 start=0 number=0 script='' expected=''
while IFS= read -r text || [[ -n $text ]]; do
    number=$((number + 1))
    if ((!in_block)); then
        if [[ $text == '```console' ]]; then
            in_block=1 start=$((number + 1)) script='' expected='' continued=0
        fi
        continue
    fi
    if [[ $text == '```' ]]; then
        in_block=0
        if [[ -z $script ]]; then
            failures=$((failures + 1))
            echo "FAIL: the console block at README.md:$start has no \$ command"
        else
            run_block "$start" "$script" "$expected"
        fi
    elif ((continued)) || [[ $text == '$ '* ]]; then
        ((continued)) || text=${text#'$ '}
        script+=$text$'\n'
        [[ $text == *\\ ]] && continued=1 || continued=0
    else
        expected+=$text$'\n'
    fi
done <"$readme"
((in_block)) && { failures=$((failures + 1)); echo "FAIL: a console block at README.md:$start is not closed"; }
((passes + failures > 0)) || { echo "FAIL: README.md has no console block"; failures=1; }

echo "$passes passed, $failures failed"
((failures == 0))
