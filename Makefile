# Thin wrappers: every step is a script or a CMake/npm command you can run by hand.
BUILD ?= build
BUILD_ABS := $(abspath $(BUILD))

.PHONY: all deps page assets build run test lint test-launcher test-unit test-e2e clean windows test-wine bench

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

test: build lint test-launcher test-unit test-e2e test-wine

# eslint, then the state check: a top-level variable is assigned only in the file that declares it.
lint:
	npx eslint
	node tools/check-state.mjs
	clang-format --dry-run --Werror launcher/*.cpp launcher/*.h tests/launcher/*.cpp tests/launcher/*.h

test-launcher:
	ctest --test-dir $(BUILD) --output-on-failure

test-unit:
	node --test tests/unit/

test-e2e:
	LORVANTA_BIN=$(BUILD_ABS)/lorvanta LORVANTA_GEN=$(BUILD_ABS)/gen node --test --test-concurrency=1 tests/e2e/

# lorvanta.exe under Wine answers like the Linux binary (skipped when wine is not installed).
test-wine: build windows
	LORVANTA_WIN_BIN=$(abspath $(WIN_BUILD))/lorvanta.exe LORVANTA_BIN=$(BUILD_ABS)/lorvanta node --test --test-concurrency=1 tests/e2e/wine.test.mjs

# Benchmarks against the tools sellers would use instead, in one run; prints a table of medians
# (BENCH_RUNS, BENCH_ONLY: see bench/run.mjs). Not a test: it never fails on a figure.
bench: build
	LORVANTA_BIN=$(BUILD_ABS)/lorvanta LORVANTA_GEN=$(BUILD_ABS)/gen node bench/run.mjs

clean:
	rm -rf $(BUILD)
