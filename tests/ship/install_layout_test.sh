#!/usr/bin/env bash
# `cmake --install` into a fresh prefix puts every file where its reader
# looks for it, and the installed program runs.
# Usage: install_layout_test.sh BUILD_DIR SOURCE_DIR VERSION LIBDIR CONFIG
#   VERSION: the project's; LIBDIR: CMAKE_INSTALL_LIBDIR;
#   CONFIG: the build type in lower case, empty for none
set -uo pipefail
build=$1
source=$2
version=$3
libdir=$4
config=${5:-noconfig}

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "cmake --install failed"; exit 1; }

failures=0
passes=0
fail() { failures=$((failures + 1)); echo "FAIL: $*"; }

# Each installed file, and the source file it must be a copy of ("" when it
# is built or generated).
expected=()
sources=()
add() { expected+=("$1"); sources+=("$2"); }

add bin/plyx ""
add share/man/man1/plyx.1 doc/plyx.1
add share/bash-completion/completions/plyx completions/plyx.bash
add share/zsh/site-functions/_plyx completions/_plyx
add share/fish/vendor_completions.d/plyx.fish completions/plyx.fish

# The library's public headers: exactly these, and nothing from src/. They
# are the API; one added or removed here is a change of it, made on purpose.
public_headers=(
    plyx/env.hpp plyx/error.hpp plyx/format.hpp plyx/hints.hpp plyx/value.hpp plyx/load.hpp plyx/merge.hpp
    plyx/origin.hpp plyx/path.hpp plyx/pipeline.hpp plyx/plyx.hpp plyx/report.hpp plyx/sink.hpp plyx/utf8.hpp
    plyx/get.hpp plyx/request.hpp
    plyx/schema.hpp
)
for header in "${public_headers[@]}"; do
    add "include/$header" "core/include/$header"
done
in_tree=$(cd "$source/core/include" && find . -type f | sed 's|^\./||' | sort)
[[ $in_tree == "$(printf '%s\n' "${public_headers[@]}" | sort)" ]] && passes=$((passes + 1)) ||
    fail "core/include holds other headers than the list of public ones: $(echo $in_tree)"
add "$libdir/libplyx-core.a" ""
add "$libdir/cmake/plyx/plyx-config.cmake" ""
add "$libdir/cmake/plyx/plyx-config-version.cmake" ""
add "$libdir/cmake/plyx/plyx-targets.cmake" ""
add "$libdir/cmake/plyx/plyx-targets-$config.cmake" ""
add "$libdir/pkgconfig/plyx.pc" ""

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

# Nothing else: no private headers, test programs, or the Debian copyright
# file, which only the packages carry.
extra=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort | grep -vxF -f <(printf '%s\n' "${expected[@]}"))
[[ -z $extra ]] && passes=$((passes + 1)) || fail "unexpected files installed: $extra"

# The version is written once, in the top-level CMakeLists.txt.
if [[ -x $prefix/bin/plyx ]] && got=$("$prefix/bin/plyx" --version) && [[ $got == "plyx $version" ]]; then
    passes=$((passes + 1))
else
    fail "the installed bin/plyx does not print plyx $version: ${got:-}"
fi

echo "$passes passed, $failures failed"
((failures == 0))
