# Thin wrapper over the CMake presets. `make test` and `make run` are the two
# commands the README promises; both install what the build needs first.

JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: setup test run build release install deb fuzz clean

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

clean:
	rm -rf build
