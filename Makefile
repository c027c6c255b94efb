# Thin wrapper around CMake. `make demo` runs the installer's main job, `make check` builds and
# runs every test, then the whole suite again under AddressSanitizer + UBSan (all but the slow
# field tests, which run real servers for minutes) and the thread-heavy suites under
# ThreadSanitizer. Only `make deps`, `make check` and `make demo` install missing Debian packages
# (through sudo when not root); building and the single test targets never ask for anything.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build test stock-desktop asan tsan layering format format-check check demo clean

all: build

deps:
	scripts/install-deps

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build build -j$(JOBS)

test: build
	ctest --test-dir build --output-on-failure -j$(JOBS)

# The installer must load on a stock Debian 12 GNOME desktop: no library it needs may come from a
# package that desktop lacks (scripts/stock-desktop-packages.txt).
stock-desktop: build
	scripts/check-stock-desktop build/src/brivano-setup

asan:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DBRIVANO_SANITIZE=address,undefined $(CMAKE_FLAGS)
	cmake --build build-asan -j$(JOBS)
	ctest --test-dir build-asan --output-on-failure -j$(JOBS) -LE slow

tsan:
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DBRIVANO_SANITIZE=thread $(CMAKE_FLAGS)
	cmake --build build-tsan -j$(JOBS)
	ctest --test-dir build-tsan --output-on-failure -j$(JOBS) -L threads

layering:
	scripts/check-layering

format:
	clang-format -i $$(git ls-files '*.h' '*.cpp')

format-check:
	clang-format --dry-run -Werror $$(git ls-files '*.h' '*.cpp')

check: deps layering format-check test stock-desktop asan tsan

demo: deps build
	scripts/demo

clean:
	rm -rf build build-asan build-tsan demo-out
