# Set-up, build and test entry points; each target installs what is missing first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

PREFIX ?= /usr/local

FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 20

.PHONY: deps configure build test test-native test-ui test-browser test-fuzz run install bench clean

deps:
	./scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test-native: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# Vitest unit and widget tests of the web interface.
test-ui: build
	cd ui && npm test

# Chromium (headless) against build/quillora --serve, and harness pages.
test-browser: build
	cd ui && npm run --silent test:browser

# The libFuzzer targets of every reader of outside input (the parsers, the transfer reader, the
# services' answers, the config file and the key file), built with clang and the sanitizers in a
# second build folder, run for FUZZ_SECONDS each.
test-fuzz: deps
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DQUILLORA_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_parse_ofx fuzz_parse_csv fuzz_parse_qif fuzz_transfer_reader \
	  fuzz_simplefin_wire fuzz_simplefin_token fuzz_quote_answer fuzz_ofx_answer fuzz_config_file fuzz_key_file
	./scripts/run-fuzz $(FUZZ_DIR) $(FUZZ_SECONDS)

test: test-native test-ui test-browser test-fuzz

run: build
	./$(BUILD_DIR)/quillora

# PREFIX/lib/quillora/ holds the program and its window module side by side (it loads the module
# only from its own folder); PREFIX/bin/quillora links to the program. DESTDIR stages a package.
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# Every benchmark states each of its cases as a ratio to a floor or reference measured in the same
# run, beside its target; the last lines are all of them again and "all targets met" or the
# misses. A bench that misses (a page bench exits with 3) or fails still lets the others run.
BENCH_TARGETS = $(abspath $(BUILD_DIR))/bench-targets.txt
BENCH_ENV = QUILLORA_BINARY=$(abspath $(BUILD_DIR))/quillora QUILLORA_FIXTURE_LEDGER=$(abspath $(BUILD_DIR))/quillora_fixture_ledger QUILLORA_BENCH_TARGETS=$(BENCH_TARGETS)
PAGE_BENCHES = register export dashboard-reports match-review planning import

bench: build
	rm -f $(BENCH_TARGETS)
	-./$(BUILD_DIR)/quillora_bench | tee -a $(BENCH_TARGETS)
	-for b in $(PAGE_BENCHES); do (cd ui && $(BENCH_ENV) node bench/$$b.bench.mjs); rc=$$?; \
	  [ $$rc -eq 0 ] || [ $$rc -eq 3 ] || echo "  $$b.bench.mjs failed: exit $$rc" >> $(BENCH_TARGETS); done
	node ui/bench/targets.mjs $(BENCH_TARGETS)

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_DIR)
