"""mpeg_audio.read against the C API's loop on MEANDR_PHASE0.mp3 (100 s of 48 kHz stereo at
320 kbit/s), and 8 threads reading 8 files against one thread reading them in turn.

Medians of RUNS runs of wall time. The C API's loop is the library read to the end in
buffers of 4096 sample frames from a file opened by path (through ctypes: 1,173 calls, whose
cost is negligible beside the decoding); mpadec's whole process writing raw PCM to /dev/null
is shown beside it.

    MPEG_AUDIO_LIBRARY=build/libmpeg-audio-decoder.so python3 bench/python_read_bench.py \
        [--mpadec build/mpadec] [--runs 7]
"""

from __future__ import annotations

import argparse
import ctypes
import subprocess
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from python_timing import REPOSITORY, median_time  # first: this tree's package on the path

import mpeg_audio
from mpeg_audio import _capi

STREAM = REPOSITORY / "tests" / "vectors" / "long" / "MEANDR_PHASE0.mp3"
SECONDS = 100.032


def c_api_loop(path: Path, samples: int) -> None:
    options = _capi.Options()
    _capi.lib.mpa_options_init(ctypes.byref(options), ctypes.sizeof(options))
    options.samples = samples
    stream = _capi.stream_p()
    assert _capi.lib.mpa_open_file(str(path).encode(), ctypes.byref(options),
                                   ctypes.byref(stream)) == _capi.MPA_OK
    channels = _capi.lib.mpa_channels(stream)
    if samples == _capi.MPA_SAMPLES_INT16:
        buffer, read = (ctypes.c_int16 * (4096 * channels))(), _capi.lib.mpa_read
    else:
        buffer, read = (ctypes.c_float * (4096 * channels))(), _capi.lib.mpa_read_float
    got = ctypes.c_size_t(1)
    while got.value:
        assert read(stream, buffer, 4096, ctypes.byref(got)) == _capi.MPA_OK
    _capi.lib.mpa_close(stream)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--mpadec", default=str(REPOSITORY / "build" / "mpadec"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--threads", type=int, default=8)
    arguments = parser.parse_args()
    runs = arguments.runs

    print(f"{STREAM.name}, {SECONDS} s of audio, median of {runs} runs:")
    for dtype, samples in (("int16", _capi.MPA_SAMPLES_INT16),
                           ("float32", _capi.MPA_SAMPLES_FLOAT32)):
        python = median_time(lambda: mpeg_audio.read(STREAM, dtype), runs)
        loop = median_time(lambda: c_api_loop(STREAM, samples), runs)
        print(f"  {dtype:7}  mpeg_audio.read {python * 1000:7.1f} ms   C API loop "
              f"{loop * 1000:7.1f} ms   read / loop {python / loop:.3f}")
    if Path(arguments.mpadec).exists():
        whole = median_time(lambda: subprocess.run(
            [arguments.mpadec, "-q", "--format", "raw", str(STREAM), "-o", "/dev/null"],
            check=True), runs)
        print(f"  mpadec to /dev/null (whole process, int16) {whole * 1000:7.1f} ms")

    count = arguments.threads
    # Eight files in memory, so that the disk is out of it.
    files = [STREAM.read_bytes() for _ in range(count)]

    def one_after_another() -> None:
        for data in files:
            mpeg_audio.read(data, "int16")

    def side_by_side() -> None:
        with ThreadPoolExecutor(count) as pool:
            list(pool.map(lambda data: mpeg_audio.read(data, "int16"), files))

    serial = median_time(one_after_another, max(runs // 2, 1))
    parallel = median_time(side_by_side, max(runs // 2, 1))
    print(f"{count} files of {SECONDS} s, int16: one thread {serial:.3f} s, {count} threads "
          f"{parallel:.3f} s: {serial / parallel:.2f} times ({count * SECONDS / parallel:.0f} "
          "s of audio per second)")


if __name__ == "__main__":
    main()
