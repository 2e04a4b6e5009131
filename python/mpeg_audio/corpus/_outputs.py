"""The files a corpus is decoded to: WAV as mpadec writes it, or NumPy's .npy; each written
beside its name and renamed, so that it appears whole or not at all."""

from __future__ import annotations

import io
import os
import shutil
import struct
import uuid
from contextlib import contextmanager
from pathlib import Path
from typing import BinaryIO, Iterator

import numpy as np

FORMATS = ("wav", "npy")
WAVE_FORMAT_PCM = 1
WAVE_FORMAT_IEEE_FLOAT = 3
WAV_LIMIT = 0xFFFFFFFF


def output_name(path: str, out_dir: str, output_format: str) -> str:
    """The output of an input: its name with the format's extension, in out_dir."""
    return str(Path(out_dir) / (Path(path).stem + "." + output_format))


def temporary_prefix(output: str) -> str:
    """What the hidden files beside an output begin with: its parts and unfinished writes."""
    final = Path(output)
    return str(final.with_name("." + final.name))


def remove_leftovers(outputs: list[str]) -> None:
    """Removes the hidden files that attempts lost with their workers left beside these
    outputs (unfinished writes, parts and their unfinished writes), with one listing of each
    folder: a listing for each output would cost as much as a decode at some ten thousand
    files a folder."""
    folders: dict[str, set[str]] = {}
    for output in outputs:
        folders.setdefault(os.path.dirname(output) or ".", set()).add(os.path.basename(output))
    for folder, names in folders.items():
        try:
            entries = list(os.scandir(folder))
        except OSError:
            continue
        for entry in entries:
            hidden = entry.name.lstrip(".")
            if hidden == entry.name:
                continue
            # ".song.wav.tmp-...", ".song.wav.part3", "..song.wav.part3.tmp-...": song.wav's.
            owner = next((hidden[:end] for end in range(len(hidden))
                          if hidden[end] == "." and hidden[:end] in names), None)
            if owner is not None:
                try:
                    os.unlink(entry.path)
                except FileNotFoundError:
                    pass


@contextmanager
def written_whole(output: str) -> Iterator[BinaryIO]:
    """A file to write that takes the output's name only once it is complete; on any failure
    it is removed. Its data is not forced to the disk (a worker that dies leaves it to the
    system all the same): that is the file system's matter when the machine fails."""
    temporary = f"{temporary_prefix(output)}.tmp-{uuid.uuid4().hex}"
    os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
    try:
        with open(temporary, "wb") as file:
            yield file
        os.replace(temporary, output)
    except BaseException:
        try:
            os.unlink(temporary)
        except FileNotFoundError:
            pass
        raise


def wav_header(dtype: np.dtype, samplerate: int, channels: int, frames: int) -> bytes:
    """mpadec's header: 44 bytes for 16-bit PCM, 58 for floats (with a fact chunk)."""
    width = dtype.itemsize
    data = frames * channels * width
    floats = dtype == np.float32
    fmt_size = 18 if floats else 16
    size = 4 + 8 + fmt_size + (12 if floats else 0) + 8 + data
    if size > WAV_LIMIT:
        raise ValueError(f"{frames} sample frames are too long for a WAV file: write .npy")
    header = b"RIFF" + struct.pack("<I", size) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", fmt_size, WAVE_FORMAT_IEEE_FLOAT if floats else WAVE_FORMAT_PCM, channels,
        samplerate, samplerate * channels * width, channels * width, 8 * width)
    if floats:
        header += struct.pack("<H", 0) + b"fact" + struct.pack("<II", 4, frames)
    return header + b"data" + struct.pack("<I", data)


def npy_header(dtype: np.dtype, channels: int, frames: int) -> bytes:
    header = io.BytesIO()
    np.lib.format.write_array_header_1_0(header, {
        "descr": np.lib.format.dtype_to_descr(dtype.newbyteorder("<")),
        "fortran_order": False, "shape": (frames, channels)})
    return header.getvalue()


def header(output_format: str, dtype: np.dtype, samplerate: int, channels: int,
           frames: int) -> bytes:
    if output_format == "wav":
        return wav_header(dtype, samplerate, channels, frames)
    return npy_header(dtype, channels, frames)


def write(output: str, output_format: str, samples: np.ndarray, samplerate: int,
          channels: int) -> None:
    """Writes interleaved samples as a whole output file."""
    frames = samples.size // channels
    with written_whole(output) as file:
        file.write(header(output_format, samples.dtype, samplerate, channels, frames))
        file.write(memoryview(samples.astype(samples.dtype.newbyteorder("<"), copy=False)))


def join(output: str, output_format: str, parts: list[str], dtype: np.dtype, samplerate: int,
         channels: int, frames: int) -> None:
    """Writes the parts' raw samples, in order, under one header as a whole output file."""
    with written_whole(output) as file:
        file.write(header(output_format, dtype, samplerate, channels, frames))
        for part in parts:
            with open(part, "rb") as source:
                shutil.copyfileobj(source, file, 1 << 20)


def frames_of(output: str, output_format: str) -> tuple[int, int, int]:
    """(sample frames, sample rate, channels) of an output file that is there: what a resumed
    batch reports of it. The sample rate of a .npy file is not known: 0."""
    with open(output, "rb") as file:
        if output_format == "npy":
            version = np.lib.format.read_magic(file)
            read_header = (np.lib.format.read_array_header_1_0 if version == (1, 0)
                           else np.lib.format.read_array_header_2_0)
            shape, _, _ = read_header(file)
            return shape[0], 0, shape[1] if len(shape) > 1 else 1
        riff = file.read(36)
        channels, samplerate = struct.unpack("<HI", riff[22:28])
        block = struct.unpack("<H", riff[32:34])[0]
        data = os.path.getsize(output) - (58 if riff[20:22] == b"\x03\x00" else 44)
        return data // block, samplerate, channels
