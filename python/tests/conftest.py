"""Test set-up: the package from this tree over the build's library, mpadec's output to hold
the arrays to, and the test streams."""

from __future__ import annotations

import functools
import os
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
import pytest

REPOSITORY = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPOSITORY / "python"))
os.environ.setdefault("MPEG_AUDIO_LIBRARY",
                      str(REPOSITORY / "build" / "libmpeg-audio-decoder.so"))
VECTORS = Path(os.environ.get("MPA_TEST_VECTORS", REPOSITORY / "tests" / "vectors"))
MPADEC = Path(os.environ.get("MPA_MPADEC", REPOSITORY / "build" / "mpadec"))

import mpeg_audio  # noqa: E402 - after the library's place is known
from sources import ReadOnly  # noqa: E402

# One stream of each layer and version, and the edge cases of framing: a LAME tag behind an
# ID3v2 tag (gapless), a stream that starts mid-way (its first frames' main data
# is missing), MPEG-2 intensity stereo.
STREAMS = [
    "conformance/l1-fl1.bit",
    "conformance/l1-fl4.bit",
    "conformance/l2-fl10.bit",
    "conformance/l2-fl13.bit",
    "conformance/l2-test32.bit",
    "conformance/l3-si.bit",
    "conformance/l3-sin1k0db.bit",
    "conformance/M2L3_compl24.bit",
    "generated/shine-8000-mono.mp3",
    "generated/shine-11025-stereo.mp3",
    "generated/shine-22050-stereo.mp3",
    "intensity/l3-test45.bit",
    "streams/l3-nonstandard-id3v2-lame.bit",
]


def vector(name: str) -> Path:
    return VECTORS / name


# mpadec's --channels: the output's channel count.
CHANNELS_OPTION = {"1": 1, "2": 2, "left": 1, "right": 1}


@functools.lru_cache(maxsize=None)
def mpadec_samples(name: str, dtype: str = "int16", gapless: bool = True,
                   options: tuple[str, ...] = (), from_stdin: bool = False) -> np.ndarray:
    """mpadec's raw output of a test stream (or of any file), as (frames, channels); also of
    a stream that fails part-way, whose output stops there. ``options`` go to mpadec as they
    are; ``from_stdin`` gives it the stream on standard input, read once."""
    if not MPADEC.exists():
        pytest.fail(f"mpadec is not at {MPADEC}: build it, or name it in MPA_MPADEC")
    arguments = [str(MPADEC), "-q", "-" if from_stdin else str(vector(name)), *options]
    if dtype == "float32":
        arguments += ["--bits", "float"]
    if not gapless:
        arguments.append("--no-gapless")
    with tempfile.TemporaryDirectory() as folder:
        output = Path(folder) / "out.raw"
        with open(vector(name), "rb") if from_stdin else open(os.devnull, "rb") as stdin:
            subprocess.run(arguments + ["-o", str(output)], stdin=stdin, check=False)
        samples = np.fromfile(output, dtype="<i2" if dtype == "int16" else "<f4")
    if "--channels" in options:
        channels = CHANNELS_OPTION[options[options.index("--channels") + 1]]
    elif from_stdin:
        channels = mpeg_audio.info(ReadOnly(vector(name).read_bytes())).channels
    else:
        channels = mpeg_audio.info(vector(name)).channels
    return samples.reshape(-1, channels)
