# The two commands a user needs: `make run` and `make test`. Both install
# whatever Debian packages they are missing, then configure and build: `make
# run` only what building and running the program needs, `make test` that and
# what the tests and checks need (tools/install-deps.sh).
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps deps-run configure configure-program build program run run-plain test asan asan-build bench bench-mpi install deb clean soak lint memcheck

all: build

deps:
	@bash tools/install-deps.sh test

deps-run:
	@bash tools/install-deps.sh run

# The configurations are the presets of CMakePresets.json (release,
# sanitizers, portable), here in the build directories given.
# Warnings stop the suite's builds (make test and make asan, so CI):
# WERROR=ON there unless given otherwise. Other rules leave the setting as
# the build directory has it, off in a fresh one.
werror = $(if $(WERROR),-DISOFOUNTAIN_WERROR=$(WERROR))

configure: deps
	cmake --preset release -B $(BUILD_DIR) $(werror) -DISOFOUNTAIN_TESTS=ON -DISOFOUNTAIN_BENCH=ON -DISOFOUNTAIN_PYTHON=ON

# "yes" once every package the tests need is installed (read when a recipe
# runs, so after deps-run).
TEST_DEPS_PRESENT = $(shell bash tools/install-deps.sh --present test && echo yes)

# The program's configuration: a tree that can build the tests keeps them;
# without their packages the tests, the benchmarks and the Python module are
# left out, since CMake would refuse to configure them.
configure-program: deps-run
	cmake --preset release -B $(BUILD_DIR) $(werror)$(if $(TEST_DEPS_PRESENT),, -DISOFOUNTAIN_TESTS=OFF -DISOFOUNTAIN_BENCH=OFF -DISOFOUNTAIN_PYTHON=OFF)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Only the program itself, none of the test and benchmark targets.
program: configure-program
	cmake --build $(BUILD_DIR) -j $(JOBS) --target isofountain

# The program as a first look should show it: a flowing fountain, framed,
# with its live surface. run-plain starts it without options.
run: program
	$(BUILD_DIR)/isofountain --showcase

run-plain: program
	$(BUILD_DIR)/isofountain

# Runs $(1) under the current display, or on a virtual one of its own when
# none is set.
with_display = if [ -n "$$DISPLAY" ]; then $(1); else tools/private-display.sh $(1); fi

CTEST := ctest --output-on-failure -j $(JOBS)

# The style and lint checks, then the whole suite twice: the Release build,
# then the sanitizer build. Every test program starts a virtual X server of
# its own (tools/private-display.sh), whatever DISPLAY says.
test: WERROR ?= ON
# The sanitizer suite's failures run once more, on their own: on a loaded
# machine the leak checker's stop of every thread at exit has been seen to
# crash ("Tracer caught signal 11") after a test had passed. A test that
# fails again fails the run; the first run's output stays above.
test: lint build asan-build
	$(CTEST) --test-dir $(BUILD_DIR)
	env $(SAN_ENV) $(CTEST) --test-dir $(ASAN_DIR) || { \
	  echo "make test: the sanitizer suite's failures, once more on their own"; \
	  env $(SAN_ENV) $(CTEST) --test-dir $(ASAN_DIR) --rerun-failed; }

# The suite under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer.
ASAN_DIR ?= build-asan
# LP_NUM_THREADS=0: Mesa's software renderer draws on the calling thread.
# Its worker threads (one per core) are otherwise still there when the leak
# checker stops every thread at exit, and that stop has been seen to crash
# ("Tracer caught signal 11") in a test that had passed.
SAN_ENV := ASAN_OPTIONS=detect_leaks=1 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LP_NUM_THREADS=0

asan-build: deps
	cmake --preset sanitizers -B $(ASAN_DIR) $(werror)
	cmake --build $(ASAN_DIR) -j $(JOBS)

asan: WERROR ?= ON
asan: asan-build
	env $(SAN_ENV) $(CTEST) --test-dir $(ASAN_DIR)

# The benchmarks: one run, one table, then the goals it was measured against.
# The frame benchmark draws, so it needs a display like the tests.
bench: build
	@$(call with_display,$(BUILD_DIR)/bench/bench_isofountain)
	@$(BUILD_DIR)/bench/bench_compact
	@$(BUILD_DIR)/bench/bench_decimation

# A series shared among 1, 2 and 4 ranks of isofountain-mpi: each rank's
# time and memory.
bench-mpi: build
	bash bench/bench_mpi.sh $(BUILD_DIR)

# The long soak: 20,000 frames and 1,000 extractions under random controls.
soak: build
	@$(call with_display,env ISOFOUNTAIN_SOAK=full $(BUILD_DIR)/tests/test_soak --gtest_filter='SoakTest.*')

# Code style (.clang-format) and static checks (.clang-tidy) on the sources.
lint: configure
	@bash tools/lint.sh $(BUILD_DIR)

# valgrind's memcheck over a short scripted session of the program.
memcheck: build
	bash tools/memcheck.sh $(BUILD_DIR)/isofountain

# Installs into PREFIX (default /usr/local).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# Builds the Debian package into $(BUILD_DIR)/.
deb: build
	cd $(BUILD_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR)
