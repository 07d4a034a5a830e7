# Thin wrappers: every step is a script or a CMake/npm command you can run by hand.
BUILD ?= build
BUILD_ABS := $(abspath $(BUILD))

.PHONY: all deps page assets build run test check-tools lint test-launcher test-unit test-e2e clean windows test-wine bench duprates matting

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
# Windows suite may be left out, and only by name: LORVANTA_SKIP_WINE=1.
test: build check-tools lint test-launcher test-unit test-e2e test-wine
	@echo "make test: lint, launcher, unit and browser suites passed; Windows suite $(if $(filter 1,$(LORVANTA_SKIP_WINE)),SKIPPED (LORVANTA_SKIP_WINE=1),passed under Wine)"

check-tools:
	tools/check-tools.sh

# eslint, then the import-cycle check of the page's modules.
lint:
	npx eslint
	node tools/check-cycles.mjs
	clang-format --dry-run --Werror launcher/*.cpp launcher/*.h tests/launcher/*.cpp tests/launcher/*.h web/wasm/*.c

test-launcher:
	ctest --test-dir $(BUILD) --output-on-failure

test-unit:
	node --test tests/unit/

test-e2e:
	LORVANTA_BIN=$(BUILD_ABS)/lorvanta LORVANTA_GEN=$(BUILD_ABS)/gen node --test --test-concurrency=1 tests/e2e/

# lorvanta.exe under Wine answers like the Linux binary, in a prefix made once under .cache/.
ifeq ($(LORVANTA_SKIP_WINE),1)
test-wine:
	@echo "test-wine: SKIPPED, as LORVANTA_SKIP_WINE=1 asks"
else
test-wine: build windows
	tools/wine-prefix.sh $(CURDIR)/.cache/wineprefix
	WINEPREFIX=$(CURDIR)/.cache/wineprefix LORVANTA_WIN_BIN=$(abspath $(WIN_BUILD))/lorvanta.exe LORVANTA_BIN=$(BUILD_ABS)/lorvanta node --test --test-concurrency=1 tests/wine/wine.test.mjs
endif

# Benchmarks against the tools sellers would use instead, in one run; prints a table of medians
# (BENCH_RUNS, BENCH_ONLY: see bench/run.mjs). Not a test: it never fails on a figure.
bench: build
	LORVANTA_BIN=$(BUILD_ABS)/lorvanta LORVANTA_GEN=$(BUILD_ABS)/gen node bench/run.mjs

# How often the duplicate check finds resized, re-encoded, converted and brightened copies of real
# photos (from Debian's wallpaper packages), and how often it groups photos that are not copies.
duprates: build
	LORVANTA_BIN=$(BUILD_ABS)/lorvanta LORVANTA_GEN=$(BUILD_ABS)/gen node bench/duprates.mjs

# How closely the AI cut-out's matte fits real photographed objects with their true alpha, on plain
# and busy backgrounds, after each refinement step, and the networks' native ONNX Runtime time per
# photo (bench/matting.mjs). Not a test: it never fails on a figure.
matting: build
	node bench/matting.mjs

clean:
	rm -rf $(BUILD)
