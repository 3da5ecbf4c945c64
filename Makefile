# Two entry points for a fresh Debian machine: `make run` and `make test`.
BUILD    ?= build
TYPE     ?= Release
WERROR   ?= OFF
JOBS     ?= $(shell nproc)
# A copper bar pulled apart from both ends: about ten seconds on two cores.
ARGS     ?= -i $(CURDIR)/tests/decks/energy/bar_pull.k -o out
RUN_DIR  ?= $(BUILD)/run

CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=$(TYPE) -DTERVANE_WERROR=$(WERROR) $(CMAKE_EXTRA)

.PHONY: deps configure build test run asan tsan bench clean fuzz

deps:
	@./scripts/install-deps.sh $(BUILD)

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# TESTS picks tests by a ctest pattern, e.g. make tsan TESTS=Contact. The run fails when the
# tests leave files in the source tree or in their working folder.
test: build
	@./scripts/run-tests.sh $(BUILD) -j $(JOBS) $(if $(TESTS),-R '$(TESTS)')

run: build
	@mkdir -p $(RUN_DIR)/out
	cd $(RUN_DIR) && $(abspath $(BUILD))/bin/tervane $(ARGS)
	@echo "Results in $(RUN_DIR)/out: energy.out, part.out and dt.out (text histories),"
	@echo "tervane.trv and tervane_NNNN.trv (result database), tervane.info (echo of the model)."

asan:
	@$(MAKE) --no-print-directory test BUILD=build-asan TYPE=Asan

# ThreadSanitizer: the work beside the main thread (the contact task, the *SMP loops).
tsan:
	@$(MAKE) --no-print-directory test BUILD=build-tsan TYPE=Tsan

# Benchmarks of the hot kernels, built for this machine's CPU (results then depend on it).
bench:
	@$(MAKE) --no-print-directory build BUILD=build-bench TYPE=Release CMAKE_EXTRA=-DTERVANE_NATIVE=ON

clean:
	rm -rf build build-asan build-tsan build-bench build-fuzz

# A fuzz target (FUZZ_TARGET: command_reader, the default, continuation_database, parser_deck,
# binary_mesh or binary_include), built with clang, libFuzzer and the sanitizers, run for
# FUZZ_TIME seconds on
# FUZZ_JOBS cores; see scripts/fuzz.sh for where findings go.
FUZZ_TIME ?= 600
FUZZ_JOBS ?= 1
FUZZ_TARGET ?= command_reader
fuzz:
	@./scripts/install-fuzz-deps.sh
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTERVANE_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target $(FUZZ_TARGET)_fuzz
	@./scripts/fuzz.sh build-fuzz $(FUZZ_TIME) $(FUZZ_JOBS) $(FUZZ_TARGET)
