# Entry points for people and CI. Everything builds through the CMake presets.
SHELL := /bin/bash
# CI turns warnings into errors.
export PLYX_WERROR ?= $(if $(CI),ON,OFF)
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: demo check test build setup toolchain bench fuzz tsan install deb clean node node-setup

# What building everything here needs from Debian, the Python module's
# included (`make node-setup` adds Node's); the other targets install the
# compilers and build tools they need, and `make python` nothing.
setup: toolchain
	@bash scripts/setup.sh $(PYTHON_PACKAGES)
toolchain:
	@bash scripts/setup.sh

build: toolchain
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

demo: toolchain
	@cmake --preset release >/dev/null
	@echo "Building plyx (a minute or so the first time)..."
	@cmake --build --preset release -j $(JOBS) --target plyx
	./build/release/cli/plyx examples/base.json examples/production.json

# The edit-compile-test loop: the optimised build and its tests only.
# GoogleTest is for the tests alone; the ship tests typeset the manual page
# (groff), build against the installed library (pkg-config) and make the
# Debian packages (dpkg-dev, file).
TEST_PACKAGES := libgtest-dev groff-base pkgconf dpkg-dev file
check: toolchain node-setup
	@bash scripts/setup.sh $(TEST_PACKAGES)
	cmake --preset release -DPLYX_TESTS=ON
	cmake --build --preset release -j $(JOBS)
	bash scripts/test.sh release -j $(JOBS)

# Everything CI runs: check, then the whole suite again under ASan and UBSan.
test: check
	cmake --preset asan -DPLYX_TESTS=ON
	cmake --build --preset asan -j $(JOBS)
	bash scripts/test.sh asan -j $(JOBS)

# The library's unit tests under ThreadSanitizer: documents built side by side
# and one document read from many threads, schemas shared between threads.
tsan: toolchain
	@bash scripts/setup.sh libgtest-dev
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	bash scripts/test.sh tsan -j $(JOBS)

# The Google Benchmark executables, then one table of plyx beside its peers
# (build/bench-report.md); BENCH_QUICK=1 for a quick pass. See bench/README.md.
bench: node-setup
	@bash scripts/setup.sh libbenchmark-dev libsimdjson-dev libtomlplusplus-dev hyperfine jq time python3
	@bash bench/scripts/install_peers.sh
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	bash bench/run.sh

# FUZZ_SECONDS per target (default 60), FUZZ_TARGETS to pick some; see fuzz/README.md.
fuzz:
	@bash scripts/setup.sh clang-19 libclang-rt-19-dev
	JOBS=$(JOBS) bash fuzz/run.sh

# The Node module (bindings/node): its build needs node-addon-api from npm,
# pinned by bindings/node/package-lock.json, and the Node-API headers.
node-setup:
	@bash bindings/node/setup.sh

# The module and build/release/bindings/node/plyx-<version>.tgz, an npm
# package holding it prebuilt for this platform and its sources, which
# `npm install` of that file compiles where the prebuilt one does not fit.
node: toolchain node-setup
	@cmake --preset release -DPLYX_NODE=ON >/dev/null
	cmake --build --preset release -j $(JOBS) --target plyx-node
	bash bindings/node/pack.sh build/release/bindings/node/package build/release/bindings/node

install: build
	cmake --install build/release --prefix $(PREFIX)

# build/release/plyx_<version>_<arch>.deb and libplyx-dev_<version>_<arch>.deb
deb: toolchain
	@bash scripts/setup.sh dpkg-dev file gzip
	@cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS) --target plyx plyx-core
	cd build/release && cpack -G DEB

clean:
	rm -rf build

# The Python module (bindings/python): build/python/dist/plyx-<version>.tar.gz,
# the source distribution that `pip install` builds anywhere (CMake, a C++23
# compiler and pybind11 needed), and the wheel for the `python3` on PATH (or
# PYTHON=...), compiled in build/python/cmake. Offline, with Debian's
# pybind11; `make setup` installs what it needs, this target installs
# nothing. `make check` builds the module too and runs its tests, and
# `make bench` times it.
PYTHON ?= python3
PYTHON_PACKAGES := pybind11-dev python3-dev python3-venv
TEST_PACKAGES += $(PYTHON_PACKAGES)
.PHONY: python python-packages
python-packages:
	@bash scripts/setup.sh $(PYTHON_PACKAGES)
# The benchmarks time the module beside tomllib and json.
bench: python-packages
python:
	$(PYTHON) bindings/python/plyx_build.py build/python/dist build/python/cmake
