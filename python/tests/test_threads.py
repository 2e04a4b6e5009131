"""Streams decoded on threads of their own give what one thread gives."""

from __future__ import annotations

import io
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import mpeg_audio
from conftest import STREAMS, mpadec_samples, vector
from sources import SOURCES


def test_threads_decode_files_side_by_side() -> None:
    jobs = [(name, source) for name in STREAMS
            for source in ("path", "bytes", "BytesIO", "read-only bytes")]

    def decode(job: tuple[str, str]) -> np.ndarray:
        name, source = job
        data, _ = mpeg_audio.read(SOURCES[source][0](vector(name)), dtype="int16",
                                  always_2d=True)
        return data

    with ThreadPoolExecutor(8) as pool:
        for (name, _), data in zip(jobs, pool.map(decode, jobs * 2)):
            np.testing.assert_array_equal(data, mpadec_samples(name))


def test_one_file_shared_by_threads_reads_each_frame_once() -> None:
    name = "streams/l3-nonstandard-id3v2-lame.bit"
    with mpeg_audio.open(io.BytesIO(vector(name).read_bytes()), dtype="int16") as song:
        def take(_: int) -> tuple[int, np.ndarray]:
            return song.read(1152)

        with ThreadPoolExecutor(4) as pool:
            blocks = list(pool.map(take, range(400)))
    assert sum(block.shape[0] for block in blocks) == mpadec_samples(name).shape[0]
