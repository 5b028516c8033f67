# The two commands of the README: `make demo` and `make test`.
BUILD ?= build
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# Suites to build and run, a regular expression on their paths under tests/
# (`make test TEST_ONLY=support_lib`); empty: all of them.
TEST_ONLY ?=

.PHONY: all configure test demo bench clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -G "$(GENERATOR)" $(CMAKE_FLAGS)

# The tests are switched on whatever the folder was configured with before,
# and a run that finds no test fails.
test:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -G "$(GENERATOR)" $(CMAKE_FLAGS)
	cmake -S . -B $(BUILD) -DKAVIK_TESTS=ON -DKAVIK_TEST_ONLY="$(TEST_ONLY)" $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# Only the two programs: the demo needs none of the test binaries.
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target kavik-ti kavik-ti32
	cd demo && $(abspath $(BUILD))/kavik-ti d

# The benchmarks in Release; their figures, checked against the limits, go
# into docs/performance.md with the machine they ran on.
bench:
	cmake -S . -B build-bench -G "$(GENERATOR)" \
	  -DCMAKE_BUILD_TYPE=Release -DKAVIK_BENCH=ON -DKAVIK_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	python3 bench/run_benchmarks.py --build-dir build-bench --out docs/performance.md

clean:
	rm -rf $(BUILD) build-asan build-bench
