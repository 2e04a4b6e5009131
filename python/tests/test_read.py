"""Arrays held to mpadec's output: every layer and version, every kind of source, ranges
against the slice of a full read, the MpegFile's reads, seeks and blocks."""

from __future__ import annotations

import io

import numpy as np
import pytest

import mpeg_audio
from conftest import STREAMS, mpadec_samples, vector
from sources import SOURCES

LAME = "streams/l3-nonstandard-id3v2-lame.bit"


def close(source: object) -> None:
    if hasattr(source, "close"):
        source.close()


@pytest.mark.parametrize("dtype", ["int16", "float32"])
@pytest.mark.parametrize("name", STREAMS)
def test_read_equals_mpadec(name: str, dtype: str) -> None:
    data, samplerate = mpeg_audio.read(vector(name), dtype=dtype, always_2d=True)
    expected = mpadec_samples(name, dtype)
    assert data.dtype == np.dtype(dtype)
    assert samplerate == mpeg_audio.info(vector(name)).samplerate
    np.testing.assert_array_equal(data, expected)


@pytest.mark.parametrize("dtype", ["int16", "float32"])
def test_without_gapless_keeps_delay_and_padding(dtype: str) -> None:
    data, _ = mpeg_audio.read(vector(LAME), dtype=dtype, always_2d=True, gapless=False)
    np.testing.assert_array_equal(data, mpadec_samples(LAME, dtype, gapless=False))
    assert data.shape[0] == mpadec_samples(LAME, dtype).shape[0] + 576 + 576


@pytest.mark.parametrize("source", SOURCES)
@pytest.mark.parametrize("name", [LAME, "conformance/l2-fl10.bit", "conformance/l1-fl4.bit"])
def test_every_kind_of_source(name: str, source: str) -> None:
    make, seekable = SOURCES[source]
    opened = make(vector(name))
    with mpeg_audio.open(opened, dtype="int16") as song:
        assert song.seekable() == seekable
        data = song.read(always_2d=True)
    close(opened)
    np.testing.assert_array_equal(data, mpadec_samples(name))


RANGES = [
    (0, None), (1, None), (575, 1729), (1152, 2304), (1151, 1153), (-1, None), (-1153, -1),
    (10000, 10000), (10000, 9000), (0, 1), (-10 ** 9, 5),
]


@pytest.mark.parametrize("source", ["path", "BytesIO", "read-only readinto"])
@pytest.mark.parametrize("name", ["conformance/l1-fl1.bit", "conformance/l2-test32.bit",
                                  "conformance/M2L3_compl24.bit", LAME,
                                  "generated/shine-8000-mono.mp3"])
def test_start_and_stop_give_the_slice_of_a_full_read(name: str, source: str) -> None:
    full = mpadec_samples(name)
    make, _ = SOURCES[source]
    for start, stop in RANGES:
        opened = make(vector(name))
        data, _ = mpeg_audio.read(opened, dtype="int16", start=start, stop=stop,
                                  always_2d=True)
        close(opened)
        np.testing.assert_array_equal(data, full[start:stop], err_msg=f"[{start}:{stop}]")


def test_frames_counts_from_start_and_excludes_stop() -> None:
    full = mpadec_samples(LAME)
    data, _ = mpeg_audio.read(vector(LAME), dtype="int16", start=1000, frames=3000,
                              always_2d=True)
    np.testing.assert_array_equal(data, full[1000:4000])
    with pytest.raises(TypeError):
        mpeg_audio.read(vector(LAME), start=1, stop=5, frames=3)


def test_shapes_and_channels() -> None:
    stereo = mpadec_samples("conformance/l2-fl10.bit")
    data, _ = mpeg_audio.read(vector("conformance/l2-fl10.bit"), dtype="int16")
    assert data.shape == stereo.shape
    right, _ = mpeg_audio.read(vector("conformance/l2-fl10.bit"), dtype="int16", channels=1)
    np.testing.assert_array_equal(right, stereo[:, 1])
    swapped, _ = mpeg_audio.read(vector("conformance/l2-fl10.bit"), dtype="int16",
                                 channels=[1, 0])
    np.testing.assert_array_equal(swapped, stereo[:, ::-1])
    mono, _ = mpeg_audio.read(vector("conformance/l1-fl4.bit"), dtype="int16")
    assert mono.ndim == 1
    mono_2d, _ = mpeg_audio.read(vector("conformance/l1-fl4.bit"), dtype="int16",
                                 always_2d=True)
    assert mono_2d.shape == (mono.shape[0], 1)
    with pytest.raises(ValueError):
        mpeg_audio.read(vector("conformance/l2-fl10.bit"), channels=2)


@pytest.mark.parametrize("source", ["path", "read-only readinto"])
def test_reads_seeks_and_tells(source: str) -> None:
    full = mpadec_samples(LAME)
    make, seekable = SOURCES[source]
    with mpeg_audio.open(make(vector(LAME)), dtype="int16") as song:
        assert song.tell() == 0
        parts = [song.read(n) for n in (1, 1151, 1152, 5000)]
        np.testing.assert_array_equal(np.concatenate(parts), full[:7304])
        assert song.tell() == 7304
        if seekable:
            for position in (100000, 0, full.shape[0] - 1, 1153):
                assert song.seek(position) == position
                np.testing.assert_array_equal(song.read(2000), full[position:position + 2000])
            assert song.seek(-10, io.SEEK_END) == full.shape[0] - 10
            assert song.seek(5, io.SEEK_CUR) == full.shape[0] - 5
            np.testing.assert_array_equal(song.read(), full[-5:])
        else:
            with pytest.raises(mpeg_audio.CannotSeekError):
                song.seek(0)
            np.testing.assert_array_equal(song.read(), full[7304:])
        assert song.read(100).shape == (0, 2)


def test_read_into_out() -> None:
    full = mpadec_samples(LAME)
    out = np.zeros((3000, 2), dtype=np.int16)
    with mpeg_audio.open(vector(LAME), dtype="int16") as song:
        song.seek(500)
        got = song.read(out=out)
    assert got.base is out or got is out or np.shares_memory(got, out)
    np.testing.assert_array_equal(out, full[500:3500])
    with mpeg_audio.open(vector(LAME)) as song, pytest.raises(ValueError):
        song.read(out=out)  # int16 into a float32 file


@pytest.mark.parametrize("blocksize, overlap", [(4096, 0), (1000, 250), (1, 0), (10 ** 7, 7)])
def test_blocks_and_iteration(blocksize: int, overlap: int) -> None:
    full = mpadec_samples(LAME)
    with mpeg_audio.open(vector(LAME), dtype="int16") as song:
        blocks = list(song.blocks(blocksize, overlap=overlap, frames=50000 if blocksize == 1
                                  else -1))
    step = blocksize - overlap
    expected_rows = 50000 if blocksize == 1 else full.shape[0]
    for number, block in enumerate(blocks):
        np.testing.assert_array_equal(block, full[number * step:number * step + blocksize])
    assert (len(blocks) - 1) * step + blocks[-1].shape[0] == expected_rows
    with mpeg_audio.open(vector(LAME), dtype="int16") as song:
        np.testing.assert_array_equal(np.concatenate(list(song)), full)
    with mpeg_audio.open(vector(LAME)) as song, pytest.raises(ValueError):
        next(song.blocks(100, overlap=100))


def test_info_is_the_facts() -> None:
    facts = mpeg_audio.info(vector(LAME))
    assert (facts.version, facts.layer, facts.samplerate, facts.channels, facts.mode) == (
        "MPEG-1", 3, 44100, 2, "joint stereo")
    assert (facts.encoder_delay, facts.padding) == (576, 576)
    assert facts.frames == mpadec_samples(LAME).shape[0]
    assert facts.untrimmed_frames == facts.frames + 1152
    assert facts.duration == pytest.approx(facts.frames / 44100)
    assert facts.vbr_header == mpeg_audio.VbrHeader("Info", 316, 132492)
    assert facts.tags == (mpeg_audio.Tag("ID3v2.3", 0, 1856),)
    assert not facts.estimated and facts.format_change is None
    assert "MPEG-1 Layer III" in repr(facts) and "ID3v2.3" in repr(facts)
    untrimmed = mpeg_audio.info(vector(LAME), gapless=False)
    assert untrimmed.frames == facts.untrimmed_frames
    with mpeg_audio.open(io.BytesIO(vector(LAME).read_bytes())) as song:
        assert song.facts == mpeg_audio.Info(**{**facts.__dict__, "name": song.name})


def test_a_source_read_once_estimates_its_length_and_still_reads_it_all() -> None:
    name = "streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit"
    with mpeg_audio.open(SOURCES["read-only readinto"][0](vector(name)), "int16") as song:
        assert song.facts.estimated and not song.facts.length_unknown
        data = song.read(always_2d=True)
    np.testing.assert_array_equal(data, mpadec_samples(name))


@pytest.mark.parametrize("dtype", ["int16", "float32"])
def test_a_source_read_once_without_a_vbr_header_has_no_length_until_its_end(
        dtype: str) -> None:
    name = "conformance/l2-fl10.bit"
    with mpeg_audio.open(SOURCES["read-only bytes"][0](vector(name)), dtype) as song:
        before = song.facts
        assert before.estimated and before.length_unknown
        assert (before.frames, before.duration) == (0, 0.0)
        assert "duration: unknown until the source has been read to its end" in repr(before)
        first = song.read(1000, always_2d=True)
        data = np.concatenate([first, song.read(always_2d=True)])
        after = song.facts
    np.testing.assert_array_equal(data, mpadec_samples(name, dtype))
    assert not after.estimated and not after.length_unknown
    assert after.frames == data.shape[0]
