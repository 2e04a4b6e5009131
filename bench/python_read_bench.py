"""mpeg_audio.read against the C API's loop on MEANDR_PHASE0.mp3 (100 s of 48 kHz stereo at
320 kbit/s), and 8 threads reading 8 files against one thread reading them in turn.

Medians of RUNS runs of wall time. The C API's loop is the library read to the end in
buffers of 4096 sample frames from a file opened by path (through ctypes: 1,173 calls, whose
cost is negligible beside the decoding), its one call mpa_decode_file; mpadec's whole process
writing raw PCM to /dev/null is shown beside them. The threads' figures come with the processor
time they take against one thread's, which the machine's load does not change as it does the
wall times.

    MPEG_AUDIO_LIBRARY=build/libmpeg-audio-decoder.so python3 bench/python_read_bench.py \
        [--mpadec build/mpadec] [--runs 7]
"""

from __future__ import annotations

import argparse
import ctypes
import os
import subprocess
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from python_timing import REPOSITORY, median_cpu_time, median_time  # first: this tree's package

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


class Decoded(ctypes.Structure):
    """The C API's mpa_decoded."""

    _fields_ = [("struct_size", ctypes.c_size_t), ("pcm", ctypes.c_void_p),
                ("frames", ctypes.c_uint64), ("sample_rate", ctypes.c_int),
                ("channels", ctypes.c_int), ("samples", ctypes.c_int),
                ("message", ctypes.c_char_p)]


_capi.lib.mpa_decode_file.argtypes = [ctypes.c_char_p, ctypes.POINTER(_capi.Options),
                                      ctypes.POINTER(Decoded), ctypes.c_void_p]
_capi.lib.mpa_decode_file.restype = ctypes.c_int
_capi.lib.mpa_decoded_free.argtypes = [ctypes.POINTER(Decoded)]


def c_api_one_call(path: Path, samples: int) -> None:
    options = _capi.Options()
    _capi.lib.mpa_options_init(ctypes.byref(options), ctypes.sizeof(options))
    options.samples = samples
    decoded = Decoded(struct_size=ctypes.sizeof(Decoded))
    assert _capi.lib.mpa_decode_file(str(path).encode(), ctypes.byref(options),
                                     ctypes.byref(decoded), None) == _capi.MPA_OK
    _capi.lib.mpa_decoded_free(ctypes.byref(decoded))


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
        one_call = median_time(lambda: c_api_one_call(STREAM, samples), runs)
        print(f"  {dtype:7}  mpeg_audio.read {python * 1000:7.1f} ms   C API loop "
              f"{loop * 1000:7.1f} ms   one call {one_call * 1000:7.1f} ms   read / loop "
              f"{python / loop:.3f}   read / one call {python / one_call:.3f}")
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
    # The wall times follow the cores other processes leave idle; the processor time that the
    # threads take beside one thread's shows what the package and the process add (the GIL,
    # copies, memory) whatever the machine's load.
    one_cpu = median_cpu_time(one_after_another, max(runs // 2, 1))
    threads_cpu = median_cpu_time(side_by_side, max(runs // 2, 1))
    print(f"  processor time per file: one thread {one_cpu / count * 1000:.1f} ms, {count} "
          f"threads {threads_cpu / count * 1000:.1f} ms ({threads_cpu / one_cpu:.3f}); load "
          f"average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")


if __name__ == "__main__":
    main()
