# Two entry points for a fresh Debian machine: `make run` and `make test`.
BUILD    ?= build
TYPE     ?= Release
WERROR   ?= OFF
JOBS     ?= $(shell nproc)
# The built-in benchmark decks need mesh, material and part commands that the model build does
# not handle yet (they stop naming the command): run the settings-only deck meanwhile.
ARGS     ?= -i $(CURDIR)/tests/decks/app/settings_only.k
RUN_DIR  ?= $(BUILD)/run

CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=$(TYPE) -DTERVANE_WERROR=$(WERROR)

.PHONY: deps configure build test run asan bench clean

deps:
	@./scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

run: build
	@mkdir -p $(RUN_DIR)
	cd $(RUN_DIR) && $(abspath $(BUILD))/tervane $(ARGS)

asan:
	@$(MAKE) --no-print-directory test BUILD=build-asan TYPE=Asan

bench:
	@$(MAKE) --no-print-directory build BUILD=build-bench TYPE=Release CMAKE_EXTRA=-DTERVANE_NATIVE=ON

clean:
	rm -rf build build-asan build-bench
