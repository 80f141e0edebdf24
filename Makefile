# make run   - installs what is missing, builds (Release) and starts Zendok in WORKDIR
# make test  - installs what is missing, builds, runs every test and the checks of format, layers and
#              clang-tidy (scripts/check-*)
# make package - installs what is missing, builds (Release) and makes the Debian package in build/release
BUILD ?= build
WORKDIR ?= $(CURDIR)/data
JOBS ?= $(shell nproc)
# Extra CMake options for every build folder, e.g. CMAKE_ARGS=-DZENDOK_WERROR=ON (warnings as errors,
# as CI builds). The option goes back to OFF on a run that does not ask for it.
CMAKE_ARGS ?=
CONFIGURE_ARGS = -DZENDOK_WERROR=OFF $(CMAKE_ARGS)

.PHONY: run test package deps build build-release clean

deps:
	scripts/install-deps

build-release: deps
	cmake -S . -B $(BUILD)/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF $(CONFIGURE_ARGS)
	cmake --build $(BUILD)/release -j $(JOBS)

run: build-release
	mkdir -p "$(WORKDIR)"
	cd "$(WORKDIR)" && "$(CURDIR)/$(BUILD)/release/zendok"

build: deps
	cmake -S . -B $(BUILD)/debug -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CONFIGURE_ARGS)
	cmake --build $(BUILD)/debug -j $(JOBS)

test: build
	scripts/check-format
	scripts/check-layers
	JOBS=$(JOBS) scripts/check-tidy $(BUILD)/debug
	cd $(BUILD)/debug && ctest --output-on-failure -j $(JOBS)

package: build-release
	cd $(BUILD)/release && cpack -G DEB

# make bench - installs the benchmark's tools too, builds the benchmark (Release) and prints its table
# of our medians against the anchors' (README, Performance); the generated data stays in BENCH_DATA.
.PHONY: bench
BENCH_RUNS ?= 7
BENCH_DATA ?= $(BUILD)/bench-data
bench:
	scripts/install-deps --bench
	cmake -S . -B $(BUILD)/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZENDOK_BUILD_BENCH=ON -DBUILD_TESTING=OFF $(CONFIGURE_ARGS)
	cmake --build $(BUILD)/bench -j $(JOBS) --target zendok_bench
	QT_QPA_PLATFORM=offscreen $(BUILD)/bench/bench/zendok_bench --runs $(BENCH_RUNS) --data $(BENCH_DATA)

clean:
	rm -rf $(BUILD)

# Sanitizer runs (gcc) and fuzzing (clang's libFuzzer), each in its own build folder, with -O1:
# make test-asan - every test under AddressSanitizer + UndefinedBehaviorSanitizer (build/asan)
# make test-tsan - the tests of the tree loader and the connection's background task under
#                  ThreadSanitizer (build/tsan)
# make fuzz      - builds the libFuzzer targets (build/fuzz) and runs each for FUZZ_TIME seconds
.PHONY: test-asan test-tsan fuzz
ASAN_BUILD ?= $(BUILD)/asan
TSAN_BUILD ?= $(BUILD)/tsan
FUZZ_BUILD ?= $(BUILD)/fuzz
FUZZ_TIME ?= 60
SAN_SUPP := $(CURDIR)/cmake/sanitizers
SAN_CMAKE = -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
FUZZ_CMAKE = -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
	-DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only"
# Qt, SQLCipher and FreeXL are not built with the sanitizers: ThreadSanitizer looks only at accesses
# made by our code (Qt's hand-over of events between threads is invisible to it), and LeakSanitizer
# leaves alone what those libraries keep or lose inside themselves (cmake/sanitizers/lsan.supp).
SAN_ENV = ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:strict_init_order=1 \
	LSAN_OPTIONS=suppressions=$(SAN_SUPP)/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(SAN_CMAKE) -DZENDOK_SANITIZE="address;undefined" $(CONFIGURE_ARGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(SAN_ENV) ctest --output-on-failure -j $(JOBS)

test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) $(SAN_CMAKE) -DZENDOK_SANITIZE=thread $(CONFIGURE_ARGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target tst_tree tst_dataaccess
	cd $(TSAN_BUILD) && $(SAN_ENV) ctest --output-on-failure -R '^tst_(tree|dataaccess)$$'

fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) $(FUZZ_CMAKE) -DZENDOK_SANITIZE="address;undefined" -DZENDOK_FUZZ=ON \
		-DBUILD_TESTING=OFF $(CONFIGURE_ARGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	$(SAN_ENV) fuzz/run $(FUZZ_BUILD) $(FUZZ_TIME)

# make tidy - clang-tidy with the checks of .clang-tidy over every source of src/; make test checks
# only the sources the branch changed (scripts/check-tidy)
.PHONY: tidy
tidy: build
	JOBS=$(JOBS) scripts/check-tidy --all $(BUILD)/debug
