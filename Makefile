# The two everyday commands: `make demo` and `make test`. Both do all set-up first.
BUILD ?= build
JOBS ?= $(shell nproc)
SAMPLE ?= samples/sample.mp2

.PHONY: all setup build demo test clean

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

clean:
	rm -rf $(BUILD)
