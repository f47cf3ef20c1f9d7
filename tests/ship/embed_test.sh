#!/usr/bin/env bash
# A C++ program builds against an installed plyx-core the two ways a user
# would, and runs: examples/embed through find_package(plyx CONFIG), and the
# same source by hand with the flags pkg-config gives and -std=c++23, as the
# README tells such a user (plyx.pc names no standard). Both compile with our
# warnings as errors, so the installed headers must be warning-free in a
# user's build too. The pkg-config half is skipped without pkg-config, and the
# whole test when CXX is not installed.
# Usage: embed_test.sh BUILD_DIR SOURCE_DIR CXX VERSION [FLAGS]
#   FLAGS: added to every compile and link (the sanitizers, in their build)
set -uo pipefail
build=$1
source=$2
cxx=$3
version=$4
read -ra flags <<<"${5:-}"
command -v "$cxx" >/dev/null || { echo "skipped: $cxx is not installed"; exit 77; }
warnings=(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "cmake --install failed"; exit 1; }

failures=0
passes=0
fail() { failures=$((failures + 1)); echo "FAIL: $*"; }
# check NAME EXPECTED ACTUAL
check() {
    if [[ $3 == "$2" ]]; then
        passes=$((passes + 1))
    else
        fail "$1 (- expected, + actual):"
        diff -u <(printf '%s\n' "$2") <(printf '%s\n' "$3") | tail -n +3
    fi
}

read -r -d '' want_out <<'OUT'
orders-api listens on 9090 with 16 workers, timeout 2500 ms
database: postgres://db.internal:5432/orders, pool 1 to 50
features: checkout refunds gift-cards
replicas: replica-1 (weight 2)
queues: emails (workers 2, retry 30 s) invoices (workers 1, retry 5400 s)
started 1796117400 s after 1970-01-01T00:00:00Z
OUT
# The environment layer gives the date-time as a string.
want_env=${want_out/started 1796117400/started 1798135200}
# A wrong value is named with its file, line and column.
mkdir "$work/wrong"
cp "$source/examples/base.json" "$source/examples/production.json" "$work/wrong/"
printf '{\n  "service": {"workers": "many"}\n}\n' >"$work/wrong/local.json"
want_wrong="error: expected an integer at \`service.workers\`, found a string ($work/wrong/local.json:2:26)
status 1"
want_bad_env="error: \`soon\` at \`queues.emails.retry\` is not a duration: write a number of seconds, or numbers each \
with a unit (ns, us, ms, s, m, h, d), as 250ms, 5s or 1h30m (env:ORDERS_QUEUES__EMAILS__RETRY)
status 1"
want_missing="error: reading \`$work/none/base.json\`
  caused by: No such file or directory (os error 2)
status 1"

# run_embed NAME BINARY: from the examples directory, then pointed at it from
# elsewhere, then at a directory that does not exist.
run_embed() {
    local name=$1 binary=$2 out
    out=$(cd "$source/examples" && "$binary" 2>&1)
    check "$name, run in examples/" "$want_out" "$out"
    out=$(cd "$work" && "$binary" "$source/examples" 2>&1)
    check "$name, given examples/" "$want_out" "$out"
    out=$("$binary" "$work/none" 2>&1; echo "status $?")
    check "$name, given a missing directory" "$want_missing" "$out"
    out=$(cd "$source/examples" && ORDERS_SERVICE__STARTED=2026-12-24T18:00:00Z "$binary" 2>&1)
    check "$name, with a start time in the environment" "$want_env" "$out"
    out=$("$binary" "$work/wrong" 2>&1; echo "status $?")
    check "$name, with a wrong field in local.json" "$want_wrong" "$out"
    out=$(cd "$source/examples" && ORDERS_QUEUES__EMAILS__RETRY=soon "$binary" 2>&1; echo "status $?")
    check "$name, with a wrong duration in the environment" "$want_bad_env" "$out"
}

# CMake: only the temporary prefix may provide the package.
if log=$(cmake -S "$source/examples/embed" -B "$work/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_CXX_FLAGS="${warnings[*]} ${flags[*]}" -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}" 2>&1 &&
        cmake --build "$work/cmake" 2>&1); then
    found=$(sed -n 's/^plyx_DIR:PATH=//p' "$work/cmake/CMakeCache.txt")
    [[ $found -ef $(find "$prefix" -name plyx-config.cmake -printf '%h') ]] \
        && passes=$((passes + 1)) || fail "find_package found plyx in $found, not in the prefix"
    run_embed "find_package" "$work/cmake/embed"
else
    fail "examples/embed does not build with find_package:"
    echo "$log"
fi

# Which requests for a version the installed package accepts: within 0.x, the
# same minor version only.
IFS=. read -r major minor _ <<<"$version"
mkdir "$work/probe"
cat >"$work/probe/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(probe NONE)
foreach(request IN LISTS REQUESTS)
  find_package(plyx ${request} CONFIG QUIET)
  message(STATUS "${request} ${plyx_FOUND}")
endforeach()
CMAKE
requests=("$major.$minor" "$version" "$major.$((minor + 1))" "$((major + 1)).0")
((minor > 0)) && requests+=("$major.$((minor - 1))")
answers=$(cmake -S "$work/probe" -B "$work/probe/build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DREQUESTS="$(IFS=';'; echo "${requests[*]}")" 2>&1 | sed -n 's/^-- \([0-9.]* [01]\)$/\1/p')
want="$major.$minor 1
$version 1
$major.$((minor + 1)) 0
$((major + 1)).0 0"
((minor > 0)) && want+=$'\n'"$major.$((minor - 1)) 0"
check "find_package(plyx VERSION) accepts only $major.$minor.x" "$want" "$answers"

# pkg-config: the flags it gives suffice to compile and link the same program.
if command -v pkg-config >/dev/null; then
    export PKG_CONFIG_PATH
    PKG_CONFIG_PATH=$(find "$prefix" -name plyx.pc -printf '%h')
    check "pkg-config --modversion plyx" "$version" "$(pkg-config --modversion plyx 2>&1)"
    if pc_flags=$(pkg-config --cflags --libs plyx); then
        read -ra pc_flags <<<"$pc_flags"
        [[ " ${pc_flags[*]} " != *" -std="* ]] && passes=$((passes + 1)) \
            || fail "pkg-config --cflags --libs plyx overrides the user's standard: ${pc_flags[*]}"
        # The library comes after the source that needs it.
        if log=$("$cxx" -std=c++23 "${warnings[@]}" "${flags[@]}" "$source/examples/embed/main.cpp" "${pc_flags[@]}" \
                -o "$work/embed-pc" 2>&1); then
            run_embed "pkg-config" "$work/embed-pc"
        else
            fail "main.cpp does not build with pkg-config --cflags --libs plyx (${pc_flags[*]}):"
            echo "$log"
        fi
        # The archive holds code that needs RE2 (schema patterns): a program
        # that uses it links with what --libs gives too, not only --static.
        cat >"$work/schema.cpp" <<'CPP'
#include <plyx/env.hpp>
#include <plyx/schema.hpp>

int main() {
  auto schema = plyx::Schema::compile(plyx::json_or_string(R"({"pattern": "^v[0-9]+$"})"));
  return schema && schema->accepts(plyx::Value::string("v2")).value_or(false) ? 0 : 1;
}
CPP
        if log=$("$cxx" -std=c++23 "${warnings[@]}" "${flags[@]}" "$work/schema.cpp" "${pc_flags[@]}" \
                -o "$work/schema-pc" 2>&1); then
            "$work/schema-pc" && passes=$((passes + 1)) || fail "a schema program built with pkg-config fails"
        else
            fail "a program that compiles a schema does not link with pkg-config --cflags --libs plyx:"
            echo "$log"
        fi
    else
        fail "pkg-config does not know plyx"
    fi
else
    echo "skipped: the pkg-config half, as pkg-config is not installed"
fi

# The README shows the heart of the program, word for word: its first C++
# block is a piece of main(), one level of indentation less, and its second
# the structs the program reads, as they stand.
readme_block() {
    awk -v want="$1" '/^```cpp$/ { n++; if (n == want) inside = 1; next } /^```$/ { if (inside) exit } inside' \
        "$source/README.md"
}
readme_code=$(readme_block 1 | sed 's/^./  &/')
[[ -n $readme_code && $(<"$source/examples/embed/main.cpp") == *"$readme_code"* ]] && passes=$((passes + 1)) ||
    fail "the README's C++ example is not a piece of examples/embed/main.cpp"
readme_structs=$(readme_block 2)
[[ -n $readme_structs && $(<"$source/examples/embed/main.cpp") == *"$readme_structs"* ]] &&
    passes=$((passes + 1)) || fail "the README's structs are not those of examples/embed/main.cpp"

# Without C++23 the headers say so in one line, before anything else fails.
echo "#include <plyx/plyx.hpp>" >"$work/old.cpp"
log=$("$cxx" -std=c++20 -fsyntax-only -I"$prefix/include" "$work/old.cpp" 2>&1)
errors=$(grep -c -e ': error:' -e ': fatal error:' <<<"$log")
if grep -q '#error "plyx needs C++23' <<<"$log" && ((errors <= 2)); then
    passes=$((passes + 1))
else
    fail "-std=c++20 does not stop at the one line that says C++23 is needed:"
    head -20 <<<"$log"
fi

# Every installed header compiles on its own, with only the installed ones
# at hand: none needs another included first, none reaches into the
# library's private sources.
while IFS= read -r header; do
    echo "#include <$header>" >"$work/one.cpp"
    if log=$("$cxx" -std=c++23 "${warnings[@]}" -fsyntax-only -I"$prefix/include" "$work/one.cpp" 2>&1); then
        passes=$((passes + 1))
    else
        fail "$header does not compile on its own:"
        echo "$log"
    fi
done < <(cd "$prefix/include" && find plyx -name '*.hpp' | sort)

echo "$passes passed, $failures failed"
((failures == 0))
