#!/usr/bin/env bash
# A build of the library alone, as the README's Install section shows it, and
# then a plain `cmake --install`: it succeeds and installs the library's files
# and nothing of the program's.
#
# The build runs in a fresh tree, where Ninja builds the plyx-core target and
# nothing else, but each source is compiled as an empty file: what is checked
# is which files exist and how they install, and the real compile (a minute on
# a busy machine) is every other build's business.
# Usage: library_only_install_test.sh SOURCE_DIR CXX LIBDIR
set -uo pipefail
source=$1
cxx=$2
libdir=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/build
prefix=$work/prefix

# CMake runs it as `hollow COMPILER ARGS...`: the same command, with the
# source after -c replaced, so the object and its dependency file still
# appear where Ninja expects them.
: >"$work/empty.cpp"
cat >"$work/hollow" <<'SH'
#!/usr/bin/env bash
args=() previous=
for arg in "$@"; do
    [[ $previous == -c ]] && arg=$(dirname "$0")/empty.cpp
    args+=("$arg")
    previous=$arg
done
exec "${args[@]}"
SH
chmod +x "$work/hollow"

if ! log=$(cmake -S "$source" -B "$tree" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DPLYX_TESTS=OFF \
                 -DCMAKE_CXX_COMPILER_LAUNCHER="$work/hollow" 2>&1 &&
           cmake --build "$tree" -j 2 --target plyx-core 2>&1); then
    echo "FAIL: the library alone does not build:"
    echo "$log"
    exit 1
fi
if ! log=$(cmake --install "$tree" --prefix "$prefix" 2>&1); then
    echo "FAIL: cmake --install of a build of the library alone fails:"
    echo "$log"
    exit 1
fi

# Exactly the library's files: its headers as laid out, the archive, the
# CMake package (this tree has no build type: its targets file is noconfig)
# and plyx.pc.
expected=$( (cd "$source/core/include" && find . -type f | sed 's|^\./|include/|'
             printf '%s\n' "$libdir/libplyx-core.a" "$libdir/pkgconfig/plyx.pc" \
                 "$libdir/cmake/plyx/"{plyx-config,plyx-config-version,plyx-targets,plyx-targets-noconfig}.cmake
            ) | sort)
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
if [[ $installed == "$expected" ]]; then
    echo "1 passed, 0 failed"
else
    echo "FAIL: the installed files differ (- expected, + installed):"
    diff -u <(printf '%s\n' "$expected") <(printf '%s\n' "$installed") | tail -n +3
    echo "0 passed, 1 failed"
    exit 1
fi
