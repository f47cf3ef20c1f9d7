# Entry points for people and CI. Everything builds through the CMake presets.
SHELL := /bin/bash
# CI turns warnings into errors.
export PLYX_WERROR ?= $(if $(CI),ON,OFF)
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: demo test build setup bench fuzz install deb clean

setup:
	@bash scripts/setup.sh

build: setup
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

demo: setup
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS) --target plyx >/dev/null
	./build/release/cli/plyx examples/base.json examples/production.json

test: setup
	@bash scripts/setup.sh groff-base  # typesets the manual page in its test
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	ctest --preset release -j $(JOBS)
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

bench:
	@bash scripts/setup.sh libbenchmark-dev libsimdjson-dev libtomlplusplus-dev hyperfine jq time
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	bash bench/run.sh

# FUZZ_SECONDS per target (default 60), FUZZ_TARGETS to pick some; see fuzz/README.md.
fuzz:
	@bash scripts/setup.sh clang-19 libclang-rt-19-dev
	JOBS=$(JOBS) bash fuzz/run.sh

install: build
	cmake --install build/release --prefix $(PREFIX)

# build/release/plyx_<version>_<arch>.deb
deb: setup
	@bash scripts/setup.sh dpkg-dev file gzip
	@cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS) --target plyx
	cd build/release && cpack -G DEB

clean:
	rm -rf build
