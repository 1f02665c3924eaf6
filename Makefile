# Thin wrapper around CMake: `make demo` and `make test` work on a fresh machine.
BUILD_TYPE ?= RelWithDebInfo
ifeq ($(SANITIZE),1)
BUILD_DIR ?= build-sanitize
CMAKE_EXTRA = -DSANITIZE=ON
BUILD_TYPE = Debug
else
BUILD_DIR ?= build
CMAKE_EXTRA =
endif
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build test check-macos demo run screenshots bench cut-series fuzz package clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_EXTRA) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# Every source of the app, the tool and their libraries compiled for macOS (x86_64 and arm64).
check-macos: build
	@scripts/check-macos.sh $(BUILD_DIR)

demo: build
	@scripts/demo.sh $(BUILD_DIR)

run: build
	@$(BUILD_DIR)/bin/Lirano4Manager

screenshots: build
	@scripts/screenshots.sh $(BUILD_DIR)

bench: configure
	@cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build-bench -j $(JOBS) --target benchmarks
	@scripts/bench.sh build-bench

# The full series of pulled plugs (over a thousand cuts; root), side by side on SHARES devices.
SHARES ?= 4
cut-series: build
	@scripts/cut-series.sh $(BUILD_DIR) $(SHARES)

fuzz: deps
	@scripts/fuzz.sh

package: build
	@cd $(BUILD_DIR) && cpack -G DEB
	@ls $(BUILD_DIR)/package/*.deb

clean:
	rm -rf build build-sanitize build-bench build-fuzz
