"""The library's rounding and channel options through read, open and the push decoder, held
to mpadec's --truncate and --channels, and the channel-change fact held to mpadec's --info."""

from __future__ import annotations

import json
import subprocess

import numpy as np
import pytest

import mpeg_audio
from conftest import MPADEC, mpadec_samples, vector
from sources import ReadOnly

# A stream whose channel count changes (1 to 2), stereo, mono, and dual channel.
HE_MODE = "conformance/l3-he_mode.bit"
STREAMS = [HE_MODE, "conformance/l2-fl10.bit", "conformance/l3-si.bit", "streams/ILL2_dual.bit"]

# (dtype, keywords of the Python API, mpadec's options for the same output)
CASES = [
    ("int16", {"rounding": "truncate"}, ("--truncate",)),
    ("int16", {"rounding": "nearest"}, ()),
    ("int16", {"output_channels": 1}, ("--channels", "1")),
    ("float32", {"output_channels": 1}, ("--channels", "1")),
    ("int16", {"output_channels": 2}, ("--channels", "2")),
    ("float32", {"output_channels": "left"}, ("--channels", "left")),
    ("int16", {"output_channels": "right", "rounding": "truncate"},
     ("--channels", "right", "--truncate")),
]


def case_id(case: tuple) -> str:
    return " ".join(case[2]) + f" {case[0]}"


@pytest.mark.parametrize("case", CASES, ids=case_id)
@pytest.mark.parametrize("name", STREAMS)
def test_read_with_options_equals_mpadec(name: str, case: tuple) -> None:
    dtype, keywords, options = case
    data, _ = mpeg_audio.read(vector(name), dtype=dtype, always_2d=True, **keywords)
    np.testing.assert_array_equal(data, mpadec_samples(name, dtype, options=options))


@pytest.mark.parametrize("case", CASES, ids=case_id)
def test_a_source_read_once_and_the_push_decoder_equal_mpadec_on_standard_input(
        case: tuple) -> None:
    dtype, keywords, options = case
    expected = mpadec_samples(HE_MODE, dtype, options=options, from_stdin=True)
    data = vector(HE_MODE).read_bytes()
    with mpeg_audio.open(ReadOnly(data), dtype, **keywords) as once:
        np.testing.assert_array_equal(once.read(always_2d=True), expected)
    with mpeg_audio.Decoder(dtype, **keywords) as decoder:
        pushed = [decoder.decode(data[offset:offset + 1000], always_2d=True)
                  for offset in range(0, len(data), 1000)]
        pushed.append(decoder.flush(always_2d=True))
    np.testing.assert_array_equal(np.concatenate([part for part in pushed if part.size]),
                                  expected)


def test_a_seek_with_options_gives_the_slice_of_a_full_read() -> None:
    full = mpadec_samples(HE_MODE, "int16", options=("--channels", "1", "--truncate"))
    with mpeg_audio.open(vector(HE_MODE), "int16", rounding="truncate",
                         output_channels=1) as song:
        assert song.channels == 1
        song.seek(11000)
        np.testing.assert_array_equal(song.read(2000), full[11000:13000, 0])


@pytest.mark.parametrize("name", STREAMS + ["streams/l3-rate-change.bit"])
def test_changes_are_mpadecs(name: str) -> None:
    described = json.loads(subprocess.run([str(MPADEC), "--info", "--json", str(vector(name))],
                                          capture_output=True, text=True).stdout)
    found = mpeg_audio.info(vector(name))
    for kind in ("channel_change", "layer_change", "format_change"):
        change, expected = getattr(found, kind), described[kind]
        assert (change is None) == (expected is None), kind
        if change:
            assert change.byte_offset == expected["byte_offset"]
            assert change.frame / found.samplerate == pytest.approx(expected["time_seconds"])
            assert change.message.startswith(expected["message"])
    assert found.channels == described["channels"]


def test_the_channel_change_is_in_the_repr() -> None:
    text = repr(mpeg_audio.info(vector(HE_MODE)))
    assert "channels: 2 (the output; the stream begins single channel)" in text
    assert "channel change: the channel count changes from 1 to 2" in text


@pytest.mark.parametrize("keywords", [
    {"rounding": "up"}, {"rounding": None}, {"output_channels": 3}, {"output_channels": 0},
    {"output_channels": True}, {"output_channels": "both"}, {"output_channels": [1]},
    {"rounding": "truncate", "dtype": "float32"},
])
def test_options_the_library_has_not_are_refused(keywords: dict) -> None:
    keywords = {"dtype": "int16", **keywords}
    with pytest.raises(ValueError):
        mpeg_audio.read(vector(HE_MODE), **keywords)
    dtype = keywords.pop("dtype")
    with pytest.raises(ValueError):
        mpeg_audio.Decoder(dtype, **keywords)
