# Zorvane: one command each for running, testing and benchmarking on a fresh Debian machine.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps build build-asan run test test-plain test-asan bench format clean

all: build

deps:
	bash scripts/install-deps.sh

build:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DZRV_SANITIZE=OFF >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZRV_SANITIZE=ON -DZRV_BENCH=OFF >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)

run: deps build
	bash scripts/run.sh $(BUILD)

test: deps
	bash scripts/test.sh $(BUILD) $(ASAN_BUILD)

bench: deps build
	bash scripts/bench.sh $(BUILD)

format:
	find app audio dsp eq settings wavefile controls platform cli tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
