"""The tasks a corpus batch runs on the workers. Each is safe to run again: a worker lost
mid-task leaves only hidden files beside the output, which the batch removes once done."""

from __future__ import annotations

import os
from dataclasses import dataclass
from typing import Any

import numpy as np

from .. import _file, _stream
from . import _outputs

# Sample frames decoded past a segment's end and compared with the next segment's first ones:
# two Layer I-III frames, as the library's own segmented reads check.
OVERLAP_FRAMES = 2 * 1152


@dataclass(frozen=True)
class Job:
    """One input and how it is to be decoded."""

    path: str
    output: str
    output_format: str
    dtype: str
    gapless: bool
    start: int
    stop: int | None
    segment_seconds: float
    resume: bool
    rounding: str = "nearest"
    output_channels: int | str | None = None

    def open(self) -> _file.MpegFile:
        return _file.MpegFile(self.path, self.dtype, self.gapless, rounding=self.rounding,
                              output_channels=self.output_channels)


def _result(job: Job, **fields: Any) -> dict:
    row = {"path": job.path, "output": None, "frames": 0, "samplerate": 0, "channels": 0,
           "damaged_frames": 0, "error": None, "resumed": False, "segments": 1}
    row.update(fields)
    return row


def _failed(job: Job, failure: BaseException) -> dict:
    message = str(failure) if str(failure) else type(failure).__name__
    return _result(job, error=message)


def _range(opened: _file.MpegFile, job: Job) -> tuple[int, int]:
    total = opened.frames
    start = min(job.start, total)
    stop = total if job.stop is None else min(job.stop, total)
    return start, max(stop, start)


def _remove_parts(parts: list[str | None]) -> None:
    for part in parts:
        if part:
            try:
                os.unlink(part)
            except FileNotFoundError:
                pass


def decode_file(job: Job) -> dict:
    """Decodes a file whole; a file of more than two segments is only measured, and the row
    gives the sample frames where its segments begin and the last one ends (``plan``)."""
    try:
        if job.resume and os.path.exists(job.output):
            frames, samplerate, channels = _outputs.frames_of(job.output, job.output_format)
            return _result(job, output=job.output, frames=frames, samplerate=samplerate,
                           channels=channels, resumed=True)
        with job.open() as opened:
            start, stop = _range(opened, job)
            segment = int(job.segment_seconds * opened.samplerate)
            if segment and stop - start > 2 * segment and opened.seekable():
                return _result(job, frames=stop - start, samplerate=opened.samplerate,
                               channels=opened.channels,
                               plan=list(range(start, stop, segment)) + [stop])
            return _decode_whole(job, opened, start, stop)
    except Exception as failure:  # noqa: BLE001 - every failure is a row of the table
        return _failed(job, failure)


def decode_files(jobs: list[Job]) -> list[dict]:
    """decode_file for each of a group of jobs, in order."""
    return [decode_file(job) for job in jobs]


def _decode_whole(job: Job, opened: _file.MpegFile, start: int, stop: int) -> dict:
    if start:
        opened.seek(start)
    # To the end, where the end was asked for, so that a failure there (a change of format)
    # is met.
    samples = opened.read(-1 if job.stop is None else stop - start, always_2d=True)
    opened.read(0)
    _outputs.write(job.output, job.output_format, samples.reshape(-1), opened.samplerate,
                   opened.channels)
    return _result(job, output=job.output, frames=samples.shape[0],
                   samplerate=opened.samplerate, channels=opened.channels,
                   damaged_frames=opened.damaged_frames)


def decode_segment(job: Job, index: int, first: int, end: int, last: bool) -> dict:
    """Decodes sample frames [first, end) after an exact seek into a hidden part file beside
    the output, and OVERLAP_FRAMES past end (unless last) to be held against the next
    segment's start."""
    part = f"{_outputs.temporary_prefix(job.output)}.part{index}"
    try:
        with job.open() as opened:
            opened.seek(first)
            wanted = (-1 if job.stop is None else end - first) if last \
                else end - first + OVERLAP_FRAMES
            samples = opened.read(wanted, always_2d=True)
            opened.read(0)
            kept = samples[:end - first]
            if kept.shape[0] != end - first or (last and samples.shape[0] != kept.shape[0]):
                raise ValueError(f"segment {index} holds {kept.shape[0]} sample frames of "
                                 f"{end - first}")
            with _outputs.written_whole(part) as file:
                file.write(memoryview(np.ascontiguousarray(kept).reshape(-1)))
            return {"part": part, "head": kept[:OVERLAP_FRAMES].copy(),
                    "tail": samples[end - first:].copy(),
                    "damaged_frames": opened.damaged_frames, "failed": None}
    except Exception as failure:  # noqa: BLE001 - the join decodes the file whole instead
        return {"part": None, "failed": str(failure) or type(failure).__name__}


def join_segments(job: Job, planned: dict, *segments: dict) -> dict:
    """Joins the parts in order into the output. Where a segment's start differs from what the
    one before it decoded there, or any met damage (a damaged stream may lose a frame that its
    headers do not show, which moves every later sample), the file is decoded whole instead,
    as a read from the start gives it; so it is where a segment failed."""
    parts = [segment["part"] for segment in segments]
    try:
        agree = not any(segment["failed"] for segment in segments) and all(
            np.array_equal(before["tail"], after["head"][:before["tail"].shape[0]])
            for before, after in zip(segments, segments[1:]))
        if agree and not any(segment["damaged_frames"] for segment in segments):
            _outputs.join(job.output, job.output_format, parts, np.dtype(job.dtype),
                          planned["samplerate"], planned["channels"], planned["frames"])
            return _result(job, output=job.output, frames=planned["frames"],
                           samplerate=planned["samplerate"], channels=planned["channels"],
                           segments=len(segments))
        with job.open() as opened:
            return _decode_whole(job, opened, *_range(opened, job))
    except Exception as failure:  # noqa: BLE001 - every failure is a row of the table
        return _failed(job, failure)
    finally:
        _remove_parts(parts)



def decode_item(path: str, dtype: str, gapless: bool, start: int, stop: int | None,
                errors: str, rounding: str = "nearest",
                output_channels: int | str | None = None) -> tuple[str, np.ndarray | None, int]:
    """One element of a bag: (path, array, samplerate); with errors="skip" a file that fails
    gives (path, None, 0) and is filtered out."""
    try:
        samples, samplerate = _file.read(path, dtype, start=start, stop=stop, always_2d=True,
                                         gapless=gapless, rounding=rounding,
                                         output_channels=output_channels)
        return path, samples, samplerate
    except Exception as failure:
        if errors == "raise":
            raise
        _stream.logger.warning("%s: left out of the bag: %s", path, failure)
        return path, None, 0
