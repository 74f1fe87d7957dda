# Two entry points: `make demo` and `make test`. Both install what is missing,
# configure and build first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 4)
CMAKE_FLAGS ?=
# The tree builds without warnings; CI keeps it that way.
ifeq ($(CI),true)
CMAKE_FLAGS += -DRAVOK_WERROR=ON
endif

.PHONY: all deps configure build test demo bench tsan fuzz clean

all: build

deps:
	@bash scripts/setup-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) > /dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD_DIR) -j $(JOBS) --output-on-failure --timeout 600

# The splash and welcome screen need a terminal. Without one (a log, a pipe)
# the program runs on a pseudo-terminal and only the last frame is kept.
demo: build
	@if [ -t 1 ]; then $(BUILD_DIR)/ravok; else \
	  NO_COLOR=1 script -qec $(BUILD_DIR)/ravok /dev/null \
	    | awk 'BEGIN { RS = "\033\\[2J\033\\[H" } END { printf "%s", $$0 }' | tr -d '\r'; fi
	@$(BUILD_DIR)/ravok --help
	@$(BUILD_DIR)/ravok_demo

bench: build
	@for b in $(BUILD_DIR)/*_bench; do [ -x "$$b" ] && "$$b"; done

# Thread-sanitizer build and run of the command-layer output tests (display
# and spinner threads) and of the HTTP session and usage client shared by
# several threads. Not part of `make test`.
tsan: deps
	@cmake -S . -B build-tsan -G Ninja -DRAVOK_SANITIZE=thread -DRAVOK_BUILD_BENCH=OFF > /dev/null
	@cmake --build build-tsan -j $(JOBS) --target test_ravok_core_term test_ravok_core \
	  test_ravok_object_model_core_files test_ravok_object_model_integrations_usage
	@TSAN_OPTIONS=halt_on_error=1 build-tsan/test_ravok_core_term
	@TSAN_OPTIONS=halt_on_error=1 build-tsan/test_ravok_core
	@TSAN_OPTIONS=halt_on_error=1 build-tsan/test_ravok_object_model_core_files --gtest_filter='CurlTransport*:RunProcess*'
	@TSAN_OPTIONS=halt_on_error=1 build-tsan/test_ravok_object_model_integrations_usage

# libFuzzer targets under clang with AddressSanitizer and UBSan, each run for
# FUZZ_SECONDS on a seed corpus. Not part of `make test`.
FUZZ_SECONDS ?= 600
fuzz:
	@bash scripts/setup-deps.sh --fuzz
	@CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DRAVOK_FUZZ=ON > /dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@bash scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

clean:
	@rm -rf $(BUILD_DIR)
