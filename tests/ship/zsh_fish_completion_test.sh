#!/usr/bin/env bash
# The zsh and fish completions parse in their shells; fish, which can complete
# a command line without a terminal, also offers the expected candidates.
# Skipped when neither shell is installed.
# Usage: zsh_fish_completion_test.sh COMPLETIONS_DIR
set -uo pipefail
export LC_ALL=C
completions=$(cd "$1" && pwd)

have_zsh=$(command -v zsh)
have_fish=$(command -v fish)
[[ -n $have_zsh || -n $have_fish ]] || { echo "skipped: neither zsh nor fish is installed"; exit 77; }

failures=0
passes=0
check() {  # NAME COMMAND...
    local name=$1 out
    shift
    if out=$("$@" 2>&1); then
        passes=$((passes + 1))
    else
        failures=$((failures + 1))
        printf 'FAIL: %s\n%s\n' "$name" "$out"
    fi
}

if [[ -n $have_zsh ]]; then
    check "zsh parses _plyx" zsh -n "$completions/_plyx"
    check "_plyx is a zsh completion for plyx" grep -qx '#compdef plyx' "$completions/_plyx"
fi

if [[ -n $have_fish ]]; then
    check "fish parses plyx.fish" fish --no-execute "$completions/plyx.fish"

    dir=$(mktemp -d)
    home=$(mktemp -d)
    trap 'rm -rf "$dir" "$home"' EXIT
    mkdir "$dir/sub"
    touch "$dir/a.json" "$dir/b.toml" "$dir/c.txt" "$dir/sub/d.json"

    # The candidates fish offers for LINE, without descriptions, sorted.
    fish_candidates() {
        (cd "$dir" && HOME=$home XDG_CONFIG_HOME=$home XDG_DATA_HOME=$home fish --no-config -c \
            "source '$completions/plyx.fish'; complete -C '$1'") | cut -f1 | sort | paste -sd' '
    }
    expect() {
        local got
        got=$(fish_candidates "$1")
        if [[ $got == "$2" ]]; then
            passes=$((passes + 1))
        else
            failures=$((failures + 1))
            printf 'FAIL: fish "%s<TAB>"\n  want: %s\n  got:  %s\n' "$1" "$2" "$got"
        fi
    }
    expect 'plyx --for' '--format'
    expect 'plyx -f ' 'json toml'
    expect 'plyx --input-format=' '--input-format=json --input-format=toml'
    expect 'plyx --set ' ''
    expect 'plyx --expl' '--explain'
    expect 'plyx --explain ' ''
    expect 'plyx --arr' '--array'
    expect 'plyx --get ' ''
    expect 'plyx --unset ' ''
    expect 'plyx ' 'a.json b.toml sub/'
    expect 'plyx c' 'c.txt'
    expect 'plyx --input-format json ' 'a.json b.toml c.txt sub/'
fi

echo "$passes passed, $failures failed"
((failures == 0))
