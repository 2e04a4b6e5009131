# The two everyday commands: `make demo` and `make test`. Both do all set-up first.
BUILD ?= build
JOBS ?= $(shell nproc)
SAMPLE ?= samples/sample.mp2

.PHONY: all setup build demo test bench clean

all: build

setup:
	@scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	$(BUILD)/mpadec $(SAMPLE) -o $(BUILD)/sample.wav
	@echo "Decoded $(SAMPLE) to $(BUILD)/sample.wav"

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Benchmarks in a build of their own, so that the everyday build stays lean.
BENCH_BUILD ?= build-bench
bench: setup
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DMPA_BENCH=ON -DBUILD_TESTING=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	$(BENCH_BUILD)/bench/mpa_bench
	bench/mpadec_time.sh $(BENCH_BUILD)/mpadec

clean:
	rm -rf $(BUILD)
