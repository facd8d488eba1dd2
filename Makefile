# The two commands that matter:  make demo   and   make test
JOBS ?= $(shell nproc)
CMAKE_GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all build test test-plain test-sanitize release demo install uninstall deb bench fuzz clean

# Where `make install` puts the binary (PREFIX/bin), the manual page (PREFIX/share/man/man1) and
# the bash completion (PREFIX/share/bash-completion/completions); DESTDIR, when set, is put in
# front of all three (staged installs). `make uninstall` with the same PREFIX and DESTDIR removes
# what that install put in place.
PREFIX ?= /usr/local

all: build

build:
	cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $(JOBS)

# Every test, then every test again under AddressSanitizer + UndefinedBehaviorSanitizer (clang).
test: test-plain test-sanitize

test-plain: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B build-sanitize $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DMEMOPACK_SANITIZE=ON \
	  -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-sanitize -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-sanitize --output-on-failure -j $(JOBS)

# The optimised binary and the manual page, in build-release/.
release:
	cmake -S . -B build-release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DMEMOPACK_TESTS=OFF
	cmake --build build-release -j $(JOBS)

# Builds the release binary and packs a generated sample database in a scratch directory.
demo: release
	./tools/demo.sh build-release

install: release
	PREFIX="$(PREFIX)" DESTDIR="$(DESTDIR)" ./tools/install.sh install build-release

uninstall:
	PREFIX="$(PREFIX)" DESTDIR="$(DESTDIR)" ./tools/install.sh uninstall build-release

# The Debian package build-release/memopack_VERSION_ARCH.deb, from the release build.
deb: release
	cd build-release && cpack

bench:
	./bench/run.sh

fuzz:
	./fuzz/run.sh

clean:
	rm -rf build build-sanitize build-release build-bench build-fuzz scratch
