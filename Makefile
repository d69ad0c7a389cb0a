# Zorvane: one command each for running, testing and benchmarking on a fresh Debian machine.
JOBS ?= $(shell nproc)
BUILD ?= build
RUN_BUILD ?= build-run
ASAN_BUILD ?= build-asan
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# `make run` builds only the program and the renderer, with warnings shown but not fatal;
# `make test` builds everything with warnings as errors.
RUN_FLAGS = -DZRV_TESTS=OFF -DZRV_BENCH=OFF -DZRV_WERROR=OFF
TEST_FLAGS = -DZRV_TESTS=ON -DZRV_BENCH=ON -DZRV_WERROR=ON

.PHONY: all deps deps-run build build-run build-asan run test bench format clean

all: build

deps-run:
	bash scripts/install-deps.sh run

deps:
	bash scripts/install-deps.sh test

build:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) $(TEST_FLAGS) -DZRV_SANITIZE=OFF >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build-run:
	cmake -S . -B $(RUN_BUILD) $(CMAKE_FLAGS) $(RUN_FLAGS) -DZRV_SANITIZE=OFF >/dev/null
	cmake --build $(RUN_BUILD) -j $(JOBS) --target zorvane zorvane-render

build-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug $(TEST_FLAGS) -DZRV_BENCH=OFF -DZRV_SANITIZE=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)

run: deps-run build-run
	bash scripts/run.sh $(RUN_BUILD)

test: deps
	bash scripts/test.sh $(BUILD) $(ASAN_BUILD)

bench: deps build
	bash scripts/bench.sh $(BUILD)

format:
	find app audio dsp eq settings wavefile controls platform cli tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(RUN_BUILD) $(ASAN_BUILD) build-fuzz
