# `make run`: set up, build and start the shell against the local stand-in service.
# `make test`: set up, build and run every test, the unit programs also with sanitizers.
# `make fuzz`: build the fuzzers with clang and run each for FUZZ_SECONDS (not part of `make test`).
# `make bench`: the cost of the largest calls, then the shell against a bare WebKitGTK window
# (BENCH_ARGS=--quick for a short run); not part of `make test`.
JOBS      ?= $(shell nproc)
BUILD     ?= build/test
ASAN      ?= build/asan
FUZZ      ?= build/fuzz
FUZZ_SECONDS ?= 30
FUZZ_TARGETS ?=
TEST_PORT ?= 47443
SETTINGS  := -DPLENVAK_DOMAIN=plenvak.localhost \
             -DPLENVAK_WEB_HOST=app.plenvak.localhost \
             -DPLENVAK_PORT=$(TEST_PORT) \
             -DPLENVAK_TEST_CERT=$(CURDIR)/$(BUILD)/service/cert.pem \
             -DPLENVAK_TESTS=ON
# The benchmarks build apart, on a port of their own, so that they never wait for a test run.
BENCH_BUILD ?= build/bench
BENCH_PORT  ?= 47453
BENCH_ARGS  ?=

.PHONY: deps configure build asan test bench fuzz run clean

deps:
	./tools/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(SETTINGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The unit programs again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	cmake -S . -B $(ASAN) $(SETTINGS) -DPLENVAK_SANITIZE=ON -DPLENVAK_E2E=OFF
	cmake --build $(ASAN) -j $(JOBS)
	ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

test: build asan
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

fuzz: deps
	./tools/install-deps.sh debian-packages-fuzz.txt
	cmake -S . -B $(FUZZ) -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DPLENVAK_FUZZ=ON
	cmake --build $(FUZZ) --target fuzzers -j $(JOBS)
	./tools/run-fuzzers.sh $(FUZZ) $(FUZZ_SECONDS) $(JOBS) $(FUZZ_TARGETS)

run: build
	./tools/run-local.sh $(BUILD)

bench: deps
	$(MAKE) --no-print-directory BUILD=$(BENCH_BUILD) TEST_PORT=$(BENCH_PORT) configure
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target large_call plenvak-bench
	./tests/fixtures/make-cert.sh --if-older-than 7 $(BENCH_BUILD)/service
	$(BENCH_BUILD)/bench/large_call
	$(BENCH_BUILD)/plenvak-bench $(BENCH_ARGS)

clean:
	rm -rf build
