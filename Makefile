# The two everyday commands: `make demo` and `make test`. Both do all set-up first.
BUILD ?= build
JOBS ?= $(shell nproc)
SAMPLE ?= samples/sample.mp2

.PHONY: all setup build demo test test-aarch64 bench fuzz docs format python-venv python-wheel clean

all: build

setup:
	@scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

# Only what decoding the sample needs: mpadec and the add-on image, no test program.
demo: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS) --target mpadec audio_decoder_addon
	$(BUILD)/mpadec $(SAMPLE) -o $(BUILD)/sample.wav
	@echo "Decoded $(SAMPLE) to $(BUILD)/sample.wav"

# The Python package installed into a virtual environment of its own that sees Debian's NumPy
# and Dask (make python-venv VENV=~/mpeg-audio), and a wheel that carries the library and the
# add-on image (in python/dist).
VENV ?= $(BUILD)/venv
python-venv: build
	"$$(scripts/debian_python.sh)" -m venv --system-site-packages $(VENV)
	MPEG_AUDIO_BUILD_DIR=$(abspath $(BUILD)) $(VENV)/bin/python -m pip install --quiet \
	  --no-index --no-build-isolation --no-deps ./python
	@echo "Installed mpeg_audio into $(VENV): $(VENV)/bin/python -c 'import mpeg_audio'"

python-wheel: build
	cd python && MPEG_AUDIO_BUILD_DIR=$(abspath $(BUILD)) "$$(../scripts/debian_python.sh)" \
	  -m build --no-isolation --outdir dist .

# The suite as built, then under ThreadSanitizer the test programs labelled tsan
# (tests/CMakeLists.txt): decoders made and run on many threads at once, the library's
# streams on threads of their own (their diagnostic lines, segments read in parallel, use by
# two threads at once or from their own callbacks) and mpadec's end-to-end tests (batches
# decoded in parallel, interruptions, signals while blocked in I/O), then the whole suite
# under AddressSanitizer (with its leak check) and UndefinedBehaviorSanitizer; last the
# aarch64 cross build under qemu-user where the cross compiler and qemu are installed.
TSAN_BUILD ?= build-tsan
ASAN_BUILD ?= build-asan
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMPA_SANITIZE=thread
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target tsan_tests
	ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -L tsan
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMPA_SANITIZE=address,undefined
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)
	@if command -v aarch64-linux-gnu-g++ >/dev/null && command -v qemu-aarch64 >/dev/null; then \
	  $(MAKE) --no-print-directory test-aarch64; \
	else \
	  echo "test: no aarch64 cross compiler and qemu-user here: the aarch64 tests are skipped" \
	       "(scripts/setup.sh aarch64 installs them)"; \
	fi

# The engine, the add-on and their golden, conformance and vector-path tests cross-built for
# aarch64 (NEON) and run under qemu-user.
AARCH64_BUILD ?= build-aarch64
test-aarch64:
	@scripts/setup.sh aarch64
	cmake -S . -B $(AARCH64_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
	cmake --build $(AARCH64_BUILD) -j $(JOBS)
	ctest --test-dir $(AARCH64_BUILD) --output-on-failure -j $(JOBS)

# Benchmarks in a build of their own, so that the everyday build stays lean. Each runs five
# times; the median is the figure to read on a busy machine.
BENCH_BUILD ?= build-bench
BENCH_ARGS ?= --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
bench: setup
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DMPA_BENCH=ON -DBUILD_TESTING=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	$(BENCH_BUILD)/bench/mpa_bench $(BENCH_ARGS)
	bench/mpadec_time.sh $(BENCH_BUILD)/mpadec
	@if [ -e $(BENCH_BUILD)/gst/libgstmpadec.so ]; then bench/gst_time.sh $(BENCH_BUILD); fi
	MPEG_AUDIO_LIBRARY=$(abspath $(BENCH_BUILD))/libmpeg-audio-decoder.so \
	  "$$(scripts/debian_python.sh)" bench/python_read_bench.py --mpadec $(BENCH_BUILD)/mpadec
	MPEG_AUDIO_LIBRARY=$(abspath $(BENCH_BUILD))/libmpeg-audio-decoder.so \
	  "$$(scripts/debian_python.sh)" bench/python_corpus_bench.py --mpadec $(BENCH_BUILD)/mpadec

# libFuzzer with clang in a build of its own: every fuzz target for FUZZ_SECONDS on FUZZ_JOBS
# processes (fuzz/run.sh tells where the corpus and failing inputs go).
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
fuzz:
	@scripts/setup.sh fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DMPA_FUZZ=ON -DMPA_SANITIZE=address,undefined -DBUILD_TESTING=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

# The library's reference, from the documentation in its public headers, as HTML in
# $(DOCS_BUILD)/html (Debian's Doxygen, which `setup.sh docs` installs).
DOCS_BUILD ?= build-docs
docs:
	@scripts/setup.sh docs
	mkdir -p $(DOCS_BUILD)
	(cat docs/Doxyfile; echo "OUTPUT_DIRECTORY = $(DOCS_BUILD)") | doxygen -
	@echo "docs: $(DOCS_BUILD)/html/index.html"

# Formats every tracked C and C++ source by .clang-format.
format:
	git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(TSAN_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(AARCH64_BUILD) $(DOCS_BUILD)
