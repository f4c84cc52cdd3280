# Thin wrapper over the CMake presets. `make test` and `make run` are the two
# commands the README promises; both install what the build needs first.

JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: setup test run build release install deb fuzz fuzz-run clean

setup:
	@scripts/setup

build: setup
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)

test: build
	ctest --preset dev -j $(JOBS)

release: setup
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

# Installs the release build under $(PREFIX) (DESTDIR stages it elsewhere).
install: release
	cmake --install build/release --prefix "$(PREFIX)"

# The Debian package of the release build, in build/release.
deb: release
	cd build/release && cpack -G DEB

run: release
	@if [ -x build/release/bin/quorvanta-desktop ]; then \
	  build/release/bin/quorvanta-desktop; \
	else \
	  build/release/bin/quorvanta --version; \
	fi

fuzz: setup
	@scripts/setup --fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

# Every fuzz target for FUZZ_TIME seconds over its corpus, FUZZ_PARALLEL at a
# time; faults land in build/fuzz/artifacts/ (see scripts/fuzz).
FUZZ_TIME ?= 480
FUZZ_PARALLEL ?= 4
fuzz-run: setup
	@scripts/fuzz --time $(FUZZ_TIME) --parallel $(FUZZ_PARALLEL)

clean:
	rm -rf build
