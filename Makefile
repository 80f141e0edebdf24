# make run   - installs what is missing, builds (Release) and starts Zendok in WORKDIR
# make test  - installs what is missing, builds and runs every test
# make package - installs what is missing, builds (Release) and makes the Debian package in build/release
BUILD ?= build
WORKDIR ?= $(CURDIR)/data
JOBS ?= $(shell nproc)

.PHONY: run test package deps build build-release clean

deps:
	scripts/install-deps

build-release: deps
	cmake -S . -B $(BUILD)/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(BUILD)/release -j $(JOBS)

run: build-release
	mkdir -p "$(WORKDIR)"
	cd "$(WORKDIR)" && "$(CURDIR)/$(BUILD)/release/zendok"

build: deps
	cmake -S . -B $(BUILD)/debug -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD)/debug -j $(JOBS)

test: build
	cd $(BUILD)/debug && ctest --output-on-failure -j $(JOBS)

package: build-release
	cd $(BUILD)/release && cpack -G DEB

# make bench - installs the benchmark's tools too, builds the benchmark (Release) and prints its table
# of our medians against the anchors' (README, Performance); the generated data stays in BENCH_DATA.
.PHONY: bench
BENCH_RUNS ?= 5
BENCH_DATA ?= $(BUILD)/bench-data
bench:
	scripts/install-deps --bench
	cmake -S . -B $(BUILD)/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZENDOK_BUILD_BENCH=ON -DBUILD_TESTING=OFF
	cmake --build $(BUILD)/bench -j $(JOBS) --target zendok_bench
	QT_QPA_PLATFORM=offscreen $(BUILD)/bench/bench/zendok_bench --runs $(BENCH_RUNS) --data $(BENCH_DATA)

clean:
	rm -rf $(BUILD)
