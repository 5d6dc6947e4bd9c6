# Set-up, build and test entry points; each target installs what is missing first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build test test-native run bench clean

deps:
	./scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test-native: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

test: test-native

run: build
	./$(BUILD_DIR)/quillora

bench: build
	./$(BUILD_DIR)/quillora_bench

clean:
	rm -rf $(BUILD_DIR)
