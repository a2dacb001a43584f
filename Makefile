# Convenience targets over CMake + Ninja.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= 2

.PHONY: configure build run test bench clean

configure:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	ninja -C $(BUILD) -j $(JOBS)

# Builds and starts the program on its default database (Live beside the program).
run: build
	$(BUILD)/bin/Tolvane

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# BENCH_INCIDENTS sets the size of the synthetic database (default 100000).
bench: configure
	ninja -C $(BUILD) -j $(JOBS) tolvane_bench tolvane_bench_gui
	cd $(BUILD) && ./bench/tolvane_bench && ./bench/tolvane_bench_gui

clean:
	rm -rf $(BUILD)
