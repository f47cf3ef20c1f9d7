#!/usr/bin/env bash
# `cmake --install` into a fresh prefix puts every file where its reader
# looks for it, and the installed program runs.
# Usage: install_layout_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1
source=$2

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "cmake --install failed"; exit 1; }

failures=0
passes=0
fail() { failures=$((failures + 1)); echo "FAIL: $*"; }

expected=(
    "bin/plyx"
    "share/man/man1/plyx.1"
    "share/bash-completion/completions/plyx"
    "share/zsh/site-functions/_plyx"
    "share/fish/vendor_completions.d/plyx.fish"
)
sources=(
    ""
    "doc/plyx.1"
    "completions/plyx.bash"
    "completions/_plyx"
    "completions/plyx.fish"
)
for i in "${!expected[@]}"; do
    file=$prefix/${expected[i]}
    if [[ ! -f $file ]]; then
        fail "${expected[i]} is not installed"
    elif [[ -n ${sources[i]} ]] && ! cmp -s "$file" "$source/${sources[i]}"; then
        fail "${expected[i]} differs from ${sources[i]}"
    else
        passes=$((passes + 1))
    fi
done

# Nothing else: no headers, libraries or test programs.
extra=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort | grep -vxF -f <(printf '%s\n' "${expected[@]}"))
[[ -z $extra ]] && passes=$((passes + 1)) || fail "unexpected files installed: $extra"

if [[ -x $prefix/bin/plyx ]] && [[ $("$prefix/bin/plyx" --version) == "plyx "* ]]; then
    passes=$((passes + 1))
else
    fail "the installed bin/plyx does not run"
fi

echo "$passes passed, $failures failed"
((failures == 0))
