#!/usr/bin/env bash
# `cpack -G DEB` builds a package that holds the program, its manual page and
# its completions in Debian's places, and declares what it depends on.
# Skipped when the Debian packaging tools are missing.
# Usage: deb_package_test.sh BUILD_DIR
set -uo pipefail
build=$1

for tool in dpkg-deb dpkg-shlibdeps file; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
log=$(cd "$build" && cpack -G DEB -B "$out" 2>&1) || { echo "$log"; exit 1; }
debs=("$out"/plyx_*.deb)
[[ -f ${debs[0]} ]] || { echo "cpack made no plyx_*.deb:"; echo "$log"; exit 1; }
deb=${debs[0]}

failures=0
passes=0
fail() { failures=$((failures + 1)); echo "FAIL: $*"; }

listing=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for path in ./usr/bin/plyx \
            ./usr/share/man/man1/plyx.1.gz \
            ./usr/share/bash-completion/completions/plyx \
            ./usr/share/zsh/vendor-completions/_plyx \
            ./usr/share/fish/vendor_completions.d/plyx.fish; do
    grep -qxF "$path" <<<"$listing" && passes=$((passes + 1)) || fail "$path is not in the package"
done

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == plyx ]] && passes=$((passes + 1)) || fail "Package: $(field Package)"
[[ -n $(field Maintainer) ]] && passes=$((passes + 1)) || fail "no Maintainer"
[[ $(field Description) == "Merge layered configuration files and print the result"* ]] \
    && passes=$((passes + 1)) || fail "Description: $(field Description)"
# A release build links everything in and needs nothing; a sanitizer build is
# dynamic, and then the libraries it loads must be declared.
dpkg-deb -x "$deb" "$out/root"
depends=$(field Depends)
if file -L "$out/root/usr/bin/plyx" | grep -q 'static-pie linked'; then
    [[ -z $depends ]] && passes=$((passes + 1)) || fail "a static program declares Depends: $depends"
else
    for lib in libc6 libstdc++6; do
        grep -q "\b$lib\b" <<<"$depends" && passes=$((passes + 1)) || fail "Depends lacks $lib: $depends"
    done
fi

# The packaged manual page is the source page, compressed.
if zcat "$out/root/usr/share/man/man1/plyx.1.gz" | grep -q '^\.TH PLYX 1'; then
    passes=$((passes + 1))
else
    fail "the packaged manual page is not the plyx page"
fi

echo "$passes passed, $failures failed"
((failures == 0))
