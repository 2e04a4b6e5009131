"""The push decoder: bytes fed in pieces of any size give, put together, mpadec's output."""

from __future__ import annotations

import numpy as np
import pytest

import mpeg_audio
from conftest import STREAMS, mpadec_samples, vector

DAMAGED = ["streams/l3-nonstandard-compl-sideinfo-blocktype.bit", "conformance/l3-compl.bit",
           "streams/l2-nonstandard-test32-size.bit"]


def pushed(decoder: mpeg_audio.Decoder, data: bytes, seed: int, largest: int) -> np.ndarray:
    """The arrays of data fed in random pieces of 1 to largest bytes, then flushed."""
    sizes = np.random.default_rng(seed).integers(1, largest + 1, size=len(data))
    parts = []
    offset = 0
    for size in sizes:
        if offset >= len(data):
            break
        parts.append(decoder.decode(data[offset:offset + size], always_2d=True))
        offset += size
    parts.append(decoder.flush(always_2d=True))
    return np.concatenate([part for part in parts if part.size])


@pytest.mark.parametrize("name", STREAMS + DAMAGED)
def test_pieces_of_any_size_give_mpadecs_output(name: str) -> None:
    data = vector(name).read_bytes()
    with mpeg_audio.Decoder("int16") as decoder:
        samples = pushed(decoder, data, seed=len(data), largest=3000)
        assert decoder.tell() == samples.shape[0]
        facts = decoder.facts
    np.testing.assert_array_equal(samples, mpadec_samples(name))
    known = mpeg_audio.info(vector(name))
    assert (facts.frames, facts.samplerate, facts.channels, facts.tags, facts.encoder_delay) \
        == (known.frames, known.samplerate, known.channels, known.tags, known.encoder_delay)


def test_floats_and_one_byte_at_a_time() -> None:
    name = "streams/l3-nonstandard-id3v2-lame.bit"
    with mpeg_audio.Decoder() as decoder:
        samples = pushed(decoder, vector(name).read_bytes(), seed=1, largest=1)
    assert samples.dtype == np.float32
    np.testing.assert_array_equal(samples, mpadec_samples(name, "float32"))


def test_the_format_is_known_once_the_first_frames_are_in() -> None:
    data = vector("conformance/l2-fl10.bit").read_bytes()
    with mpeg_audio.Decoder("int16") as decoder:
        assert (decoder.samplerate, decoder.channels) == (None, None)
        assert decoder.decode(data[:100]).shape == (0,)
        with pytest.raises(mpeg_audio.ArgumentError):
            decoder.facts
        decoder.feed(data[100:10000])
        assert (decoder.samplerate, decoder.channels) == (32000, 2)
        assert decoder.read(5).shape == (5, 2)


def test_reset_starts_a_new_stream() -> None:
    first = vector("conformance/l2-fl10.bit").read_bytes()
    second = "conformance/l1-fl4.bit"
    with mpeg_audio.Decoder("int16") as decoder:
        decoder.decode(first[:len(first) // 2])
        decoder.reset()
        assert decoder.tell() == 0
        samples = pushed(decoder, vector(second).read_bytes(), seed=2, largest=5000)
    np.testing.assert_array_equal(samples, mpadec_samples(second))


def test_failures() -> None:
    with mpeg_audio.Decoder() as decoder:
        decoder.feed(np.random.default_rng(3).bytes(20000))
        with pytest.raises(mpeg_audio.NotMpegError):
            decoder.flush()
    change = "streams/l3-rate-change.bit"
    with mpeg_audio.Decoder("int16") as decoder:
        decoder.feed(vector(change).read_bytes())
        with pytest.raises(mpeg_audio.FormatChangeError, match="sampling rate changes"):
            before = decoder.flush(always_2d=True)
            decoder.read()
    np.testing.assert_array_equal(before, mpadec_samples(change))
    decoder = mpeg_audio.Decoder()
    decoder.close()
    with pytest.raises(ValueError, match="closed"):
        decoder.feed(b"x")
