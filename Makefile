# Convenience targets over CMake + Ninja.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= 2

.PHONY: configure build run test test-debug test-asan smoke check-layers bench package clean

configure:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	ninja -C $(BUILD) -j $(JOBS)

# Builds and starts the program on its default database (Live beside the program).
run: build
	$(BUILD)/bin/Tolvane

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --no-tests=error --output-on-failure -j $(JOBS)

# The whole test suite as a Debug build: the standard library's checks
# (_GLIBCXX_ASSERTIONS) and Qt's assertions are on (build-debug).
test-debug:
	$(MAKE) test BUILD=build-debug CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Debug -DTOLVANE_WERROR=ON $(CMAKE_FLAGS)"

# The whole test suite under the address and undefined-behaviour sanitizers
# (a separate build folder; takes several times as long as `make test`).
test-asan:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Debug -DTOLVANE_SANITIZE=ON $(CMAKE_FLAGS)"

# Starts the built program offscreen once on a new database, logs on through
# the smoke seam, shows the main window and exits.
smoke: build
	bash scripts/smoke-start.sh $(BUILD)

# The include rules between the floors of the source tree.
check-layers:
	bash scripts/check-layers.sh

# BENCH_INCIDENTS sets the size of the synthetic database (default 100000);
# BENCH_ENGINE=postgres runs the lines of the database server instead, on a
# throwaway server or the one BENCH_SERVER names (scripts/bench-server.sh).
bench: configure
ifeq ($(BENCH_ENGINE),postgres)
	ninja -C $(BUILD) -j $(JOBS) tolvane_bench_server
	bash scripts/bench-server.sh $(BUILD)
else
	ninja -C $(BUILD) -j $(JOBS) tolvane_bench tolvane_bench_gui tolvane_bench_charts tolvane_bench_reports tolvane_bench_search tolvane_bench_start
	cd $(BUILD) && ./bench/tolvane_bench && ./bench/tolvane_bench_gui && ./bench/tolvane_bench_charts && ./bench/tolvane_bench_reports && ./bench/tolvane_bench_search && ./bench/tolvane_bench_start
endif

# The Debian package, tolvane_<version>_amd64.deb in the build folder, made
# from the install rules; builds the program only.
package: configure
	ninja -C $(BUILD) -j $(JOBS) tolvane
	ninja -C $(BUILD) -j $(JOBS) package

clean:
	rm -rf $(BUILD)
