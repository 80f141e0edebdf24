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

clean:
	rm -rf $(BUILD)
