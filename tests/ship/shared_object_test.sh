#!/usr/bin/env bash
# The installed libplyx-core.a goes into a shared object, as it would into a
# Python or Node extension: a small library that merges two layers held in
# memory links against the archive, and a program that knows nothing of plyx
# loads it with dlopen() and prints what it returns. The link refuses code
# that is not position independent, and -z text makes that so on every
# architecture (elsewhere the linker may quietly patch the code at load).
# Usage: shared_object_test.sh BUILD_DIR CXX LIBDIR [FLAGS]
#   FLAGS: added to every compile and link (the sanitizers, in their build)
set -uo pipefail
build=$1
cxx=$2
libdir=$3
read -ra flags <<<"${4:-}"
warnings=(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "cmake --install failed"; exit 1; }

# What an extension module would do: plain C at the boundary, the document
# or the error as the program words it in a string the caller frees.
cat >"$work/merge.cpp" <<'CPP'
#include <cstdlib>
#include <cstring>
#include <string>

#include <plyx/plyx.hpp>

namespace {

char* copy_out(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

}  // namespace

extern "C" char* merge_json(const char* base, const char* overlay) {
  plyx::Request request;
  request.layers = {plyx::Source::in_memory("base.json", base), plyx::Source::in_memory("overlay.json", overlay)};
  const plyx::ProcessEnv env;
  auto text = plyx::run_to_string(request, env);
  if (text) return copy_out(*text);
  std::string lines;
  for (const std::string& line : plyx::render_error_chain(text.error())) lines += line;
  return copy_out(lines);
}
CPP

cat >"$work/load.cpp" <<'CPP'
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  using Merge = char* (*)(const char*, const char*);
  auto merge = reinterpret_cast<Merge>(dlsym(library, "merge_json"));
  if (merge == nullptr) {
    std::fprintf(stderr, "dlsym: %s\n", dlerror());
    return 1;
  }
  char* text = merge(argv[2], argv[3]);
  std::fputs(text, stdout);
  std::free(text);
  return dlclose(library) == 0 ? 0 : 1;
}
CPP

if ! log=$("$cxx" -std=c++23 -fPIC -shared "${warnings[@]}" "${flags[@]}" -I"$prefix/include" \
        "$work/merge.cpp" "$prefix/$libdir/libplyx-core.a" -Wl,-z,text -o "$work/libmerge.so" 2>&1); then
    echo "FAIL: libplyx-core.a does not link into a shared object:"
    echo "$log"
    exit 1
fi
if ! log=$("$cxx" -std=c++23 "${warnings[@]}" "${flags[@]}" "$work/load.cpp" -ldl -o "$work/load" 2>&1); then
    echo "FAIL: the loading program does not build:"
    echo "$log"
    exit 1
fi

failures=0
passes=0
# check NAME BASE OVERLAY EXPECTED [PATTERN]: what the program prints is
# EXPECTED exactly, or matches it as a shell pattern when PATTERN is given.
check() {
    local actual matched=0
    actual=$("$work/load" "$work/libmerge.so" "$2" "$3" 2>&1; echo "status $?")
    if [[ -n ${5:-} ]]; then
        # shellcheck disable=SC2053
        [[ $actual == $4 ]] && matched=1
    else
        [[ $actual == "$4" ]] && matched=1
    fi
    if ((matched)); then
        passes=$((passes + 1))
    else
        failures=$((failures + 1))
        echo "FAIL: $1 (- expected, + actual):"
        diff -u <(printf '%s\n' "$4") <(printf '%s\n' "$actual") | tail -n +3
    fi
}

check "a merge" '{"db": {"host": "localhost", "port": 5432}, "tags": ["a"]}' '{"db": {"port": 6432}, "tags": ["b"]}' \
'{
  "db": {
    "host": "localhost",
    "port": 6432
  },
  "tags": [
    "b"
  ]
}
status 0'
# The wording is the library's business; that the error comes back as text
# naming the layer is this side's.
check "an invalid layer" '{}' '{"db": }' \
'error: *overlay.json*
  caused by: *
status 0' pattern

echo "$passes passed, $failures failed"
((failures == 0))
