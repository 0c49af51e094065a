# Thin wrapper around CMake + Ninja.
JOBS ?= $(shell nproc)
ARGS ?=

.PHONY: all setup build run test bench format clean

all: build

setup:
	@scripts/setup

build/release/build.ninja: CMakeLists.txt | setup
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

build: setup build/release/build.ninja
	cmake --build build/release -j $(JOBS) --target gravenmoor

run: build
	./build/release/gravenmoor $(ARGS)

build/asan/build.ninja: CMakeLists.txt | setup
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGVM_SANITIZE=ON

test: setup build/asan/build.ninja
	cmake --build build/asan -j $(JOBS)
	cd build/asan && ctest --output-on-failure -j $(JOBS)

bench: setup build/release/build.ninja
	cmake --build build/release -j $(JOBS)
	@for b in build/release/bench/bench_*; do echo "== $$b"; $$b; done

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	rm -rf build
