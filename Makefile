# Thin wrapper over CMake. `make test` and `make run` work on a fresh Debian machine as root.
JOBS        ?= $(shell nproc)
BUILD       ?= build
ASAN_BUILD  ?= build-asan
TSAN_BUILD  ?= build-tsan
BENCH_BUILD ?= build-bench
FUZZ_BUILD  ?= build-fuzz
FUZZ_SECONDS ?= 60
CTEST_ENV   = QTWEBENGINE_DISABLE_SANDBOX=1 QT_QPA_PLATFORM=offscreen
XVFB        = $(shell command -v xvfb-run >/dev/null 2>&1 && echo "xvfb-run -a")

.PHONY: all deps build test test-main test-asan test-tsan run bench fuzz format clean screenshots

all: build

deps:
	@bash scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DWERROR=ON
	cmake --build $(BUILD) -j $(JOBS)

test: test-main test-asan test-tsan

test-main: build
	cd $(BUILD) && $(CTEST_ENV) $(XVFB) ctest --output-on-failure -j $(JOBS) --timeout 600

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DWERROR=ON -DSANITIZE=address,undefined
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(CTEST_ENV) \
		ASAN_OPTIONS=new_delete_type_mismatch=0:detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
		$(XVFB) ctest --output-on-failure -j $(JOBS) --timeout 900

# Threads get their own pass over the engine-free layers; Qt is not instrumented.
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DWERROR=ON -DSANITIZE=thread
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target tsan_targets
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp \
		ctest --output-on-failure -j $(JOBS) --timeout 900 -L tsan

run: deps
	cmake -S . -B $(BUILD) -DWERROR=ON
	cmake --build $(BUILD) -j $(JOBS)
	@bash scripts/run-program $(BUILD)

# Pictures of the window (first start, a crawl running and finished, the eight layouts).
screenshots: deps
	cmake -S . -B $(BUILD) -DWERROR=ON
	cmake --build $(BUILD) -j $(JOBS) --target gui_screenshots
	$(BUILD)/bin/gui_screenshots $(BUILD)/screenshots

bench:
	@bash scripts/install-deps --bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@bash scripts/run-benchmarks $(BENCH_BUILD)

fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DBUILD_FUZZ=ON \
		-DSANITIZE=address,undefined -DBRANNOCK_APP=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@bash scripts/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
