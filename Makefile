# Thin wrapper around CMake + Ninja.
JOBS ?= $(shell nproc)
ARGS ?=
FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= 4

.PHONY: all setup build run test tsan bench-build bench selftest-all fuzz format clean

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

# The tests that start threads and the end-to-end suites under
# ThreadSanitizer (a build of its own: it cannot share one with ASan).
# The suites that drive the shell's line editor with keys and signals at a
# pseudo-terminal are left out: ThreadSanitizer holds signals back until
# the next call it watches, so Ctrl-C at readline's prompt is not seen as a
# user sees it.
TSAN_TESTS ?= ^(TaskGroup|WorkerPool|StreamReaderSignals|Parallel|UtilsInOrderPieces|Gzip|ReadyPrefixReader|FSReadExactly|FSStateLayer|FSLogging|FSBelow|EntryPoint|FileMap|KnowledgeSharedText|ScanAhead|CopiesAhead|BackupCheck|OpsOpen|OpsCache|OpsCacheSplit|OpsLoadPipeline|OpsConcurrentRuns|FidStoreBulkRead|GVMStateSaves|GVMStateCopyOnWrite|MonitoringEndpoint|ProgramStart)\.|^e2e\.
TSAN_SKIP ?= ^e2e\.(shell_pty|editor_pty|keys_pty)$$

build/tsan/build.ninja: CMakeLists.txt | setup
	cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGVM_SANITIZE=thread

tsan: setup build/tsan/build.ninja
	cmake --build build/tsan -j $(JOBS) --target gvm_tests gravenmoor
	cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp $(TSAN_OPTIONS)" \
	  ctest --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)' -E '$(TSAN_SKIP)'

# Every target of the Release build (the tool, the tests, the benchmarks):
# -O3 warns of things the Debug builds never see.
bench-build: setup build/release/build.ninja
	cmake --build build/release -j $(JOBS)

bench: bench-build
	@for b in build/release/bench/bench_*; do echo "== $$b"; $$b; done

# Every self-test entry on the Release build, one process each, with its
# time and peak memory.
selftest-all: build
	scripts/selftest-times build/release/gravenmoor

# The libFuzzer targets of tests/fuzz, built by clang 19 (installed here only),
# FUZZ_SECONDS each, FUZZ_JOBS at a time.
build/fuzz/build.ninja: CMakeLists.txt
	@scripts/setup fuzz
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-19 -DGVM_FUZZ=ON \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g"

fuzz: build/fuzz/build.ninja
	@scripts/setup fuzz
	cmake --build build/fuzz -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(FUZZ_JOBS) tests/fuzz/run.sh build/fuzz

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	rm -rf build
