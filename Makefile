# Thin wrappers: every step is a script or a CMake/npm command you can run by hand.
BUILD ?= build
BUILD_ABS := $(abspath $(BUILD))

.PHONY: all deps page assets build run test looks fixtures check-tools lint test-launcher test-unit test-e2e test-browsers clean windows wine-prefix test-wine bench duprates matting

all: build

deps:
	tools/setup.sh

page:
	node tools/assemble-page.mjs $(BUILD_ABS)/gen

assets:
	tools/prepare-assets.sh

build: deps page assets
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DLORVANTA_PAGE=$(BUILD_ABS)/gen/index.html -DLORVANTA_ASSETS=$(abspath web/assets) >/dev/null
	cmake --build $(BUILD) -j 4

# The Windows executable, cross-built with mingw-w64 (same page, assets and server library).
WIN_BUILD ?= $(BUILD)-win
windows: deps page assets
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release -DLORVANTA_PAGE=$(BUILD_ABS)/gen/index.html -DLORVANTA_ASSETS=$(abspath web/assets) >/dev/null
	cmake --build $(WIN_BUILD) -j 4

run: build
	$(BUILD)/lorvanta

# Every suite; a missing tool stops the run before them with the package to install. Only the
# Windows suite may be left out, and only by name: LORVANTA_SKIP_WINE=1. After `fixtures` nothing
# uses the network: each suite runs in a network namespace of its own with only loopback
# (tests/offline.mjs), and the browser files and the Windows suite run side by side
# (tests/run-e2e.mjs; LORVANTA_TEST_JOBS sets how many at once).
test: build check-tools fixtures lint test-launcher test-unit test-browsers
	@echo "make test: lint, launcher, unit and browser suites passed; Windows suite $(if $(filter 1,$(LORVANTA_SKIP_WINE)),SKIPPED (LORVANTA_SKIP_WINE=1),passed under Wine)"

# Pictures for a person to look at (the template styles, the badges at every corner), drawn by the
# real page into build/looks; not a test, and `make test` does not run it.
looks: build
	$(BROWSER_ENV) LORVANTA_LOOKS=$(BUILD_ABS)/looks node tests/run-e2e.mjs tests/looks
	@echo "make looks: pictures in $(BUILD_ABS)/looks"

# The files the suites take from Debian packages, fetched once into .cache/debian.
fixtures:
	node tools/fixtures.mjs

check-tools:
	tools/check-tools.sh

# eslint, then the import-cycle check of the page's modules and their folder layering.
lint:
	npx eslint
	node tools/check-cycles.mjs
	node tools/check-layers.mjs
	clang-format --dry-run --Werror launcher/*.cpp launcher/*.h tests/launcher/*.cpp tests/launcher/*.h web/wasm/*.c

OFFLINE := node tests/offline.mjs
BROWSER_ENV := LORVANTA_BIN=$(BUILD_ABS)/lorvanta LORVANTA_GEN=$(BUILD_ABS)/gen LORVANTA_TEST_LOGS=$(BUILD_ABS)/test-logs
WINE_ENV = WINEPREFIX=$(CURDIR)/.cache/wineprefix LORVANTA_WIN_BIN=$(abspath $(WIN_BUILD))/lorvanta.exe

test-launcher:
	$(OFFLINE) ctest --test-dir $(BUILD) --output-on-failure

test-unit:
	$(OFFLINE) node --test tests/unit/

# One browser file alone: node tests/run-e2e.mjs tests/e2e/<file>.test.mjs (after make build fixtures).
test-e2e: fixtures
	$(BROWSER_ENV) node tests/run-e2e.mjs tests/e2e

# lorvanta.exe under Wine answers like the Linux binary, in a prefix made once under .cache/.
ifeq ($(LORVANTA_SKIP_WINE),1)
test-browsers: fixtures
	$(BROWSER_ENV) node tests/run-e2e.mjs tests/e2e
test-wine:
	@echo "test-wine: SKIPPED, as LORVANTA_SKIP_WINE=1 asks"
else
test-browsers: fixtures windows wine-prefix
	$(BROWSER_ENV) $(WINE_ENV) node tests/run-e2e.mjs tests/e2e tests/wine
test-wine: build windows wine-prefix
	$(BROWSER_ENV) $(WINE_ENV) node tests/run-e2e.mjs tests/wine
endif

wine-prefix:
	tools/wine-prefix.sh $(CURDIR)/.cache/wineprefix

# Benchmarks against the tools sellers would use instead, in one run; prints a table of medians
# (BENCH_RUNS, BENCH_ONLY: see bench/run.mjs). Not a test: it never fails on a figure.
bench: build
	node tools/fixtures.mjs --bench
	LORVANTA_BIN=$(BUILD_ABS)/lorvanta LORVANTA_GEN=$(BUILD_ABS)/gen node bench/run.mjs

# How often the duplicate check finds resized, re-encoded, converted and brightened copies of real
# photos (from Debian's wallpaper packages), and how often it groups photos that are not copies.
duprates: build fixtures
	LORVANTA_BIN=$(BUILD_ABS)/lorvanta LORVANTA_GEN=$(BUILD_ABS)/gen node bench/duprates.mjs

# How closely the AI cut-out's matte fits real photographed objects with their true alpha, on plain
# and busy backgrounds, after each refinement step, and the networks' native ONNX Runtime time per
# photo (bench/matting.mjs). Not a test: it never fails on a figure.
matting: build
	node tools/fixtures.mjs --bench
	node bench/matting.mjs

clean:
	rm -rf $(BUILD)
