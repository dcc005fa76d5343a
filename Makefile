# SPDX-License-Identifier: GPL-3.0-or-later
# A thin layer over CMake: every target installs what is missing first.
BUILD ?= build
FUZZ_SECONDS ?= 60
ASAN_BUILD ?= build-asan
PACKAGE_BUILD ?= build-package
CMAKE_FLAGS ?=

.PHONY: deps configure build run test test-asan bench fuzz package clean

deps:
	@tools/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD)

run: build
	tools/launch $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j2

# The Debian package, $(PACKAGE_BUILD)/sysmender_VERSION_ARCH.deb, from a build folder of
# its own that compiles only what the package holds, after installing only what building
# it needs. packaging/test-install installs it on
# a fresh Debian system and checks it there.
package:
	@tools/install-deps package
	cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSYSMENDER_PACKAGE_ONLY=ON $(CMAKE_FLAGS)
	cmake --build $(PACKAGE_BUILD) --target package

# Address and undefined-behaviour sanitizers over the whole test suite.
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSYSMENDER_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j2

bench: build
	$(BUILD)/bin/sysmender-bench
	bench/compare $(BUILD)

# Each fuzz target for FUZZ_SECONDS with clang and libFuzzer; findings land in fuzz/crashes/.
fuzz: deps
	fuzz/run fat_image $(FUZZ_SECONDS)
	fuzz/run profile $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(PACKAGE_BUILD)
