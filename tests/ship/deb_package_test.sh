#!/usr/bin/env bash
# `cpack -G DEB` builds two packages: plyx, the program with its manual page
# and completions in Debian's places, and libplyx-dev, the library with its
# headers, CMake package and pkg-config file. Each declares what it depends
# on and carries the licence in Debian's copyright format.
# Skipped when the Debian packaging tools are missing.
# Usage: deb_package_test.sh BUILD_DIR SOURCE_DIR VERSION LIBDIR
set -uo pipefail
build=$1
source=$2
version=$3
libdir=$4

for tool in dpkg-deb dpkg-shlibdeps file; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
log=$(cd "$build" && cpack -G DEB -B "$out" 2>&1) || { echo "$log"; exit 1; }

failures=0
passes=0
fail() { failures=$((failures + 1)); echo "FAIL: $*"; }
pass() { passes=$((passes + 1)); }

# unpack PACKAGE: sets deb to its file, listing to its paths, root to where it
# is unpacked; the file name carries the project's version.
unpack() {
    local debs=("$out/$1_${version}_"*.deb)
    deb=${debs[0]}
    [[ -f $deb ]] || { echo "cpack made no $1_${version}_*.deb:"; echo "$log"; exit 1; }
    listing=$(dpkg-deb -c "$deb" | awk '{print $NF}')
    root=$out/root-$1
    dpkg-deb -x "$deb" "$root"
}
field() { dpkg-deb -f "$deb" "$1"; }
# contains PATH...: the package holds each of them.
contains() {
    local path
    for path in "$@"; do
        grep -qxF "$path" <<<"$listing" && pass || fail "$path is not in $(field Package)"
    done
}
# The licence as Debian reads it: the copyright holder of LICENSE and its
# terms, unfolded from the License field, must be LICENSE's own.
holder=$(sed -n 's/^Copyright (c) //p' "$source/LICENSE")
terms=$(sed -n '/^Copyright (c) /,$p' "$source/LICENSE" | tail -n +2 | sed '/./,$!d')
check_copyright() {
    local file=$root/usr/share/doc/$(field Package)/copyright
    [[ $(head -1 "$file") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] \
        && pass || fail "$file is not in the machine-readable copyright format"
    grep -qxF "Copyright: $holder" "$file" && pass || fail "$file does not name $holder"
    local unfolded
    # A continuation line starts with a space and is not blank (a blank one
    # ends the paragraph); " ." stands for an empty line.
    unfolded=$(awk '/^License: Expat$/ { inside = 1; next }
                    inside && /^ / && /[^ \t]/ { line = substr($0, 2); print (line == "." ? "" : line); next }
                    { inside = 0 }' "$file")
    [[ $unfolded == "$terms" ]] && pass || fail "the License: Expat text of $file is not LICENSE's"
}

unpack plyx
contains ./usr/bin/plyx \
         ./usr/share/man/man1/plyx.1.gz \
         ./usr/share/bash-completion/completions/plyx \
         ./usr/share/zsh/vendor-completions/_plyx \
         ./usr/share/fish/vendor_completions.d/plyx.fish \
         ./usr/share/doc/plyx/copyright
grep -q -e '^\./usr/include/' -e 'libplyx-core' <<<"$listing" \
    && fail "plyx holds what belongs in libplyx-dev" || pass
[[ $(field Package) == plyx ]] && pass || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] && pass || fail "Version: $(field Version)"
[[ -n $(field Maintainer) ]] && pass || fail "no Maintainer"
[[ $(field Description) == "Merge layered configuration files and print the result"* ]] \
    && pass || fail "Description: $(field Description)"
# A release build links everything in and needs nothing; a sanitizer build is
# dynamic, and then the libraries it loads must be declared.
depends=$(field Depends)
if file -L "$root/usr/bin/plyx" | grep -q 'static-pie linked'; then
    [[ -z $depends ]] && pass || fail "a static program declares Depends: $depends"
else
    for lib in libc6 libstdc++6; do
        grep -q "\b$lib\b" <<<"$depends" && pass || fail "Depends lacks $lib: $depends"
    done
fi
# The packaged manual page is the source page, compressed.
zcat "$root/usr/share/man/man1/plyx.1.gz" | cmp -s - "$source/doc/plyx.1" \
    && pass || fail "the packaged manual page is not doc/plyx.1"
check_copyright

unpack libplyx-dev
contains "./usr/$libdir/libplyx-core.a" \
         ./usr/include/plyx/plyx.hpp \
         "./usr/$libdir/cmake/plyx/plyx-config.cmake" \
         "./usr/$libdir/cmake/plyx/plyx-config-version.cmake" \
         "./usr/$libdir/pkgconfig/plyx.pc" \
         ./usr/share/doc/libplyx-dev/copyright
grep -q -e '^\./usr/bin/' -e '/man/' <<<"$listing" && fail "libplyx-dev holds what belongs in plyx" || pass
[[ $(field Package) == libplyx-dev ]] && pass || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] && pass || fail "Version: $(field Version)"
[[ $(field Section) == libdevel ]] && pass || fail "Section: $(field Section)"
# Installed under /usr, not where cpack staged it.
grep -qx 'prefix=/usr' "$root/usr/$libdir/pkgconfig/plyx.pc" \
    && pass || fail "plyx.pc: $(grep '^prefix=' "$root/usr/$libdir/pkgconfig/plyx.pc")"
check_copyright

echo "$passes passed, $failures failed"
((failures == 0))
