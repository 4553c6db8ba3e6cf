# The README's commands. CMake does the building; this only names the builds.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all demo test test-werror test-asan check bench fuzz install uninstall package static package-static clean

# Only demo, test and check install anything (tools/install-deps.sh): the plain
# build, install and the packages need no more than a compiler, CMake, make and
# libcrypto's headers and libraries (libssl-dev).
all:
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBALLOTRA_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build build/release -j$(JOBS)

demo:
	@tools/install-deps.sh build
	$(MAKE) all
	tools/demo.sh build/release

# Two builds run the whole suite: warnings as errors, then ASan+UBSan.
test:
	@tools/install-deps.sh test
	$(MAKE) test-werror
	$(MAKE) test-asan

define build-werror
	cmake -S . -B build/werror -DCMAKE_BUILD_TYPE=Debug -DBALLOTRA_WERROR=ON $(CMAKE_FLAGS)
	cmake --build build/werror -j$(JOBS)
endef

test-werror:
	$(build-werror)
	ctest --test-dir build/werror -j$(JOBS) --output-on-failure --timeout 300

# The inner loop: the warnings-as-errors build without the tests labelled slow.
check:
	@tools/install-deps.sh test
	$(build-werror)
	ctest --test-dir build/werror -j$(JOBS) --output-on-failure --timeout 300 -LE slow

test-asan:
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DBALLOTRA_WERROR=ON -DBALLOTRA_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build build/asan -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build/asan -j$(JOBS) --output-on-failure --timeout 600

# GoogleTest and Google Benchmark: tools/install-deps.sh bench.
bench:
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DBALLOTRA_TESTS=ON -DBALLOTRA_BENCH=ON $(CMAKE_FLAGS)
	cmake --build build/bench -j$(JOBS)
	tools/run-benchmarks.sh build/bench

# Each fuzzer runs for FUZZ_SECONDS.
FUZZ_SECONDS ?= 30
# clang: tools/install-deps.sh fuzz.
fuzz:
	cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DBALLOTRA_FUZZ=ON -DBALLOTRA_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build build/fuzz -j$(JOBS)
	tools/run-fuzzers.sh build/fuzz $(FUZZ_SECONDS)

# The programs, their man pages, the README, the licence and the sample
# configuration under DESTDIR/PREFIX; uninstall removes them again, and the
# directories install made once they are empty.
install: all
	tools/install-tree.sh install build/release "$(DESTDIR)" "$(PREFIX)"

uninstall:
	tools/install-tree.sh uninstall build/release "$(DESTDIR)" "$(PREFIX)"

# A Debian package of the release build, in build/release.
package: all
	cmake --build build/release -j$(JOBS) --target package

# The programs fully static (libc and libstdc++ inside): build/static/bin.
static:
	cmake -S . -B build/static -DCMAKE_BUILD_TYPE=Release -DBALLOTRA_TESTS=OFF -DBALLOTRA_STATIC=ON $(CMAKE_FLAGS)
	cmake --build build/static -j$(JOBS)

# The package of the static build, ballotra-static, depending on nothing, in build/static.
package-static: static
	cmake --build build/static -j$(JOBS) --target package

clean:
	rm -rf build demo
