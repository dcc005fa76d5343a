# SPDX-License-Identifier: GPL-3.0-or-later
# A thin layer over CMake: every target installs what is missing first.
BUILD ?= build
FUZZ_SECONDS ?= 60
ASAN_BUILD ?= build-asan
PACKAGE_BUILD ?= build-package
BUILD_WEB ?= build-web
BUILD_DIST ?= build-dist
CMAKE_FLAGS ?=

.PHONY: deps configure build run test test-asan bench fuzz package clean web web-serve dist

deps:
	@tools/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD)

run: build
	tools/launch $(BUILD)

# The page in the browser, into $(BUILD_WEB)/site: the engine compiled by Emscripten into
# $(BUILD_WEB)/engine, then the site laid out around it. The native build comes first:
# the site takes the pseudo-language for its tests from it.
web: build
	web/engine/build $(BUILD_WEB)
	web/build/assemble $(BUILD_WEB) $(BUILD)

# The site on http://localhost:8000/, for trying the page.
web-serve: web
	node web/dev/serve.mjs $(BUILD_WEB)/site --port 8000

# The site to publish on any static host: $(BUILD_DIST)/sysmender-web-VERSION.zip and its
# SHA-256, with names that carry their content's hash and the headers its host must send
# (docs/hosting-the-page.md).
dist: web
	web/build/dist $(BUILD_WEB) $(BUILD_DIST)

# The tests include the page's engine against the native one and the page in a browser.
test: build web
	cd $(BUILD) && ctest --output-on-failure -j2

# The Debian package, $(PACKAGE_BUILD)/sysmender_VERSION_ARCH.deb, from a build folder of
# its own that compiles only what the package holds, after installing only what building
# it needs. packaging/test-install installs it on
# a fresh Debian system and checks it there.
package:
	@tools/install-deps package
	cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSYSMENDER_PACKAGE_ONLY=ON $(CMAKE_FLAGS)
	cmake --build $(PACKAGE_BUILD) --target package

# Address and undefined-behaviour sanitizers over the whole test suite. The page's tests
# among them need the site, which is compiled by Emscripten and not sanitized.
test-asan: web
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSYSMENDER_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j2

# The last figures are the published site's, as a host serves it: Lighthouse's scores on
# the desktop and the mobile preset, and what a cold first visit fetches.
bench: build dist
	$(BUILD)/bin/sysmender-bench
	bench/compare $(BUILD) $(BUILD_WEB)
	CHROME_PATH=$${CHROME_PATH:-/usr/bin/chromium} node bench/published_site.mjs $(BUILD_DIST)

# Each fuzz target for FUZZ_SECONDS with clang and libFuzzer; findings land in fuzz/crashes/.
fuzz: deps
	fuzz/run fat_image $(FUZZ_SECONDS)
	fuzz/run profile $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(PACKAGE_BUILD) $(BUILD_WEB) $(BUILD_DIST)
