"""Errors with the library's message, damaged and cut streams decoded as mpadec decodes them,
diagnostics to the logger and never to standard error."""

from __future__ import annotations

import gc
import io
import logging
import pickle
import weakref
from pathlib import Path

import numpy as np
import pytest

import mpeg_audio
from conftest import mpadec_samples, vector
from sources import SOURCES

DAMAGED = "streams/l3-nonstandard-compl-sideinfo-blocktype.bit"
CUT = "conformance/l3-compl.bit"
FORMAT_CHANGE = "streams/l3-rate-change.bit"


@pytest.mark.parametrize("source, kind, words", [
    (vector("no-such-file.mp3"), mpeg_audio.OpenError, "No such file or directory"),
    (vector("README.md"), mpeg_audio.NotMpegError, "no MPEG audio frame"),
    (vector("streams/l3-nonstandard-small.bit"), mpeg_audio.NotMpegError, "no MPEG audio frame"),
    (b"", mpeg_audio.NotMpegError, "no MPEG audio frame"),
    (io.BytesIO(b"RIFF" + bytes(4000)), mpeg_audio.NotMpegError, "no MPEG audio frame"),
])
def test_what_cannot_be_opened_raises_the_library_message(source: object, kind: type,
                                                           words: str) -> None:
    with pytest.raises(kind, match=words) as raised:
        mpeg_audio.read(source)
    assert isinstance(raised.value, mpeg_audio.Error) and raised.value.status != 0
    copy = pickle.loads(pickle.dumps(raised.value))
    assert (type(copy), str(copy), copy.status) == (kind, str(raised.value),
                                                    raised.value.status)
    if kind is mpeg_audio.OpenError:
        assert isinstance(raised.value, OSError)
    if not isinstance(source, (bytes, io.BytesIO)):
        assert str(source) in str(raised.value)


# A cut last frame is logged, and is no damage.
@pytest.mark.parametrize("name, damaged", [(DAMAGED, 3), (CUT, 0),
                                           ("streams/l2-nonstandard-test32-size.bit", 1)])
def test_damaged_and_cut_streams_decode_as_mpadec_and_log(
        name: str, damaged: int, caplog: pytest.LogCaptureFixture,
        capfd: pytest.CaptureFixture[str]) -> None:
    with caplog.at_level(logging.WARNING, logger="mpeg_audio"):
        with mpeg_audio.open(vector(name), dtype="int16") as song:
            data = song.read(always_2d=True)
            assert song.damaged_frames == damaged
    np.testing.assert_array_equal(data, mpadec_samples(name))
    warnings = [record for record in caplog.records if record.name == "mpeg_audio"]
    assert warnings and all(record.getMessage().startswith(str(vector(name)))
                            for record in warnings)
    assert capfd.readouterr() == ("", "")


def test_a_stream_cut_part_way_through_a_frame(tmp_path: Path,
                                               caplog: pytest.LogCaptureFixture) -> None:
    whole = vector("conformance/l2-fl10.bit").read_bytes()
    cut = tmp_path / "cut.bit"
    cut.write_bytes(whole[:len(whole) // 2 + 100])
    with caplog.at_level(logging.WARNING, logger="mpeg_audio"):
        data, _ = mpeg_audio.read(cut.read_bytes(), dtype="int16", always_2d=True)
    np.testing.assert_array_equal(data, mpadec_samples(str(cut)))
    assert 0 < data.shape[0] < mpadec_samples("conformance/l2-fl10.bit").shape[0]
    assert any("ends inside a frame" in record.getMessage() for record in caplog.records)


def test_a_format_change_delivers_what_comes_before_it_then_raises() -> None:
    with pytest.raises(mpeg_audio.FormatChangeError, match="sampling rate changes"):
        mpeg_audio.read(vector(FORMAT_CHANGE))
    with mpeg_audio.open(vector(FORMAT_CHANGE), dtype="int16") as song:
        assert "sampling rate changes" in song.facts.format_change.message
        data = song.read()
        np.testing.assert_array_equal(data, mpadec_samples(FORMAT_CHANGE)[:, 0])
        with pytest.raises(mpeg_audio.FormatChangeError, match="sampling rate changes"):
            song.read()
        with pytest.raises(mpeg_audio.FormatChangeError, match="sampling rate changes"):
            song.read()


class FailingFile(io.BytesIO):
    def __init__(self, data: bytes, fail_after: int) -> None:
        super().__init__(data)
        self.fail_after = fail_after

    def readinto(self, buffer: object) -> int:
        if self.tell() >= self.fail_after:
            raise OSError("the disk is on fire")
        return super().readinto(buffer)


def test_a_file_object_that_fails_raises_error_caused_by_its_exception() -> None:
    data = vector("conformance/l2-fl10.bit").read_bytes()
    with pytest.raises(mpeg_audio.ReadError) as raised:
        mpeg_audio.read(FailingFile(data, 0))
    assert isinstance(raised.value.__cause__, OSError)
    with pytest.raises(mpeg_audio.ReadError) as raised:
        mpeg_audio.read(FailingFile(data, len(data) // 2))
    assert "the disk is on fire" in str(raised.value.__cause__)


def test_arguments_refused() -> None:
    with pytest.raises(ValueError, match="float32"):
        mpeg_audio.read(vector(CUT), dtype="float64")
    with pytest.raises(TypeError):
        mpeg_audio.read(12345)
    song = mpeg_audio.open(vector(CUT))
    song.close()
    assert song.closed
    with pytest.raises(ValueError, match="closed"):
        song.read(10)
    with mpeg_audio.open(vector(CUT)) as song, pytest.raises(ValueError):
        song.seek(-1)


@pytest.mark.parametrize("source", ["path", "BytesIO"])
def test_a_file_dropped_unclosed_is_freed_and_a_huge_read_allocates_what_there_is(
        source: str) -> None:
    opened = mpeg_audio.open(SOURCES[source][0](vector(CUT)), dtype="int16")
    assert opened.read(10 ** 15).shape[0] == mpadec_samples(CUT).shape[0]
    stream = weakref.ref(opened._stream)
    del opened
    gc.collect()
    assert stream() is None
