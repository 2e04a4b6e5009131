"""Reading a stream into NumPy arrays: ``read``, ``info`` and ``open``'s ``MpegFile``."""

from __future__ import annotations

import io
from typing import Any, Iterator, Sequence, Union

import numpy as np

from ._info import Info
from ._stream import Source, Stream

# The blocks that iterating over an MpegFile yields, in sample frames.
ITERATION_BLOCKSIZE = 65536

Channels = Union[int, Sequence[int], None]
# The output's channel count: None (as the stream has it), 1, 2, "left" or "right".
OutputChannels = Union[int, str, None]


def _shaped(samples: np.ndarray, channels: int, always_2d: bool,
            chosen: Channels) -> np.ndarray:
    """Interleaved samples as (frames, channels), the channels chosen, 1-D for one channel
    unless always_2d."""
    frames = samples.reshape(-1, channels)
    if chosen is not None:
        if isinstance(chosen, (int, np.integer)):
            chosen = [chosen]
        chosen = list(chosen)
        for index in chosen:
            if not -channels <= index < channels:
                raise ValueError(f"channel {index}: the stream has {channels}")
        # A single channel is a strided view; several are gathered into a new array.
        frames = frames[:, chosen[0]:chosen[0] + 1 or None] if len(chosen) == 1 \
            else frames[:, chosen]
    if frames.shape[1] == 1 and not always_2d:
        return frames[:, 0]
    return frames


class MpegFile:
    """An open MPEG audio stream, read into NumPy arrays; made by ``mpeg_audio.open``.

    Positions count sample frames (one sample of each channel) from the first that reading
    delivers. Use it as a context manager, or call ``close``. One thread at a time may use it;
    any number of MpegFile objects may be used at once on threads of their own, and each
    decodes without holding the GIL.
    """

    def __init__(self, file: Source, dtype: Any = "float32", gapless: bool = True, *,
                 rounding: str = "nearest", output_channels: OutputChannels = None) -> None:
        self._stream = Stream(file, dtype, gapless, rounding, output_channels)
        self._facts: Info | None = None

    @property
    def name(self) -> str:
        return self._stream.name

    @property
    def dtype(self) -> np.dtype:
        """The samples' type, int16 or float32, fixed at open."""
        return self._stream.dtype

    @property
    def samplerate(self) -> int:
        return self._stream.samplerate

    @property
    def channels(self) -> int:
        return self._stream.channels

    @property
    def facts(self) -> Info:
        """The stream's facts, as ``mpeg_audio.info`` gives them; for a source read once,
        estimated until it has been read to the end."""
        with self._stream.lock:
            return self._known_facts()

    def _known_facts(self) -> Info:
        # Kept once exact; an estimate may still change.
        if self._facts is None:
            facts = self._stream.facts()
            if facts.estimated:
                return facts
            self._facts = facts
        return self._facts

    @property
    def frames(self) -> int:
        """Sample frames per channel that reading delivers from the start."""
        return self.facts.frames

    @property
    def closed(self) -> bool:
        return self._stream.closed

    @property
    def damaged_frames(self) -> int:
        """Damaged frames met since the open or the last seek, and those the reader left out."""
        with self._stream.lock:
            return self._stream.damage()[0]

    def seekable(self) -> bool:
        """True for paths, bytes and file objects with seek and tell."""
        return self._stream.can_seek()

    def tell(self) -> int:
        """The sample frame that the next read begins with."""
        return self._stream.position()

    def seek(self, frame: int, whence: int = io.SEEK_SET) -> int:
        """Moves to a sample frame, exactly: what is read after it is, bit for bit, what a
        decode from the start gives there. ``whence`` is ``io.SEEK_SET``, ``SEEK_CUR`` or
        ``SEEK_END``, as for files. Returns the new position."""
        if whence == io.SEEK_CUR:
            frame += self.tell()
        elif whence == io.SEEK_END:
            frame += self.frames
        elif whence != io.SEEK_SET:
            raise ValueError(f"whence {whence}: SEEK_SET, SEEK_CUR or SEEK_END")
        if frame < 0:
            raise ValueError(f"cannot seek to sample frame {frame}, before the start")
        with self._stream.lock:
            self._stream.seek(frame)
            return self._stream.position()

    def read(self, frames: int = -1, always_2d: bool = False, channels: Channels = None,
             out: np.ndarray | None = None) -> np.ndarray:
        """Reads up to ``frames`` sample frames (-1: to the end) into a new array, or into
        ``out`` (C-contiguous, of the file's dtype and shape (frames, channels) or, for one
        channel, (frames,)), decoded in place.

        Returns shape (frames, channels), or (frames,) for one channel unless ``always_2d``;
        fewer frames than asked only at the end of the stream. ``channels`` picks channels by
        index (an int or a sequence). Samples decoded before a failure (a change of sampling
        rate, a source that fails) are returned, and the next read raises the ``Error``.
        """
        with self._stream.lock:
            width = self._stream.channels
            if out is not None:
                if out.dtype != self.dtype or not out.flags.c_contiguous or \
                        out.size % width or out.ndim > 2:
                    raise ValueError(f"out must be a C-contiguous {self.dtype} array of whole "
                                     f"sample frames of {width} channels")
                filled = self._stream.read_into(out.reshape(-1))
                return _shaped(out.reshape(-1)[:filled], width, always_2d, channels)
            facts = self._known_facts()
            if not facts.estimated:
                # No more than there is: a large frames asks for no array it cannot fill.
                frames = min(frames, max(facts.frames - self._stream.position(), 0))
            if frames < 0:
                samples = self._read_to_end(width)
            else:
                samples = np.empty(frames * width, dtype=self.dtype)
                samples = samples[:self._stream.read_into(samples)]
        return _shaped(samples, width, always_2d, channels)

    def _read_to_end(self, width: int) -> np.ndarray:
        facts = self._known_facts()
        remaining = max(facts.frames - self._stream.position(), 0)
        size = remaining * width if not facts.estimated else max(remaining, 65536) * width
        samples = np.empty(size + width, dtype=self.dtype)
        filled = self._stream.read_into(samples)
        # The one sample frame beyond the facts' length shows whether there is more: only an
        # estimate of a source read once can be short.
        while filled == samples.size:
            samples.resize(samples.size * 2, refcheck=False)
            filled += self._stream.read_into(samples[filled:])
        return samples[:filled]

    def blocks(self, blocksize: int = ITERATION_BLOCKSIZE, overlap: int = 0, frames: int = -1,
               always_2d: bool = False, channels: Channels = None) -> Iterator[np.ndarray]:
        """Yields blocks of ``blocksize`` sample frames from the position, each a new array,
        each beginning with the last ``overlap`` frames of the one before; the last block may
        be shorter. ``frames`` bounds the frames read (-1: to the end)."""
        if blocksize <= 0 or not 0 <= overlap < blocksize:
            raise ValueError("blocksize must be positive and overlap in [0, blocksize)")
        width = self.channels
        remaining = frames
        carried = None
        while remaining != 0:
            block = np.empty(blocksize * width, dtype=self.dtype)
            kept = 0
            if carried is not None:
                kept = carried.size
                block[:kept] = carried
            wanted = block.size - kept
            if remaining > 0:
                wanted = min(wanted, remaining * width)
            with self._stream.lock:
                got = self._stream.read_into(block[kept:kept + wanted])
            if got == 0:
                return
            if remaining > 0:
                remaining -= got // width
            block = block[:kept + got]
            carried = block[block.size - overlap * width:].copy() if overlap else None
            yield _shaped(block, width, always_2d, channels)

    def __iter__(self) -> Iterator[np.ndarray]:
        return self.blocks()

    def close(self) -> None:
        self._stream.close()

    def __enter__(self) -> MpegFile:
        return self

    def __exit__(self, *_exception: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"{self.samplerate} Hz, {self.channels} channels"
        return f"<mpeg_audio.MpegFile {self.name!r}, {self.dtype}, {state}>"


def open(file: Source, dtype: Any = "float32", gapless: bool = True, *,  # noqa: A001
         rounding: str = "nearest", output_channels: OutputChannels = None) -> MpegFile:
    """Opens an MPEG audio stream for reading into arrays of ``dtype`` (``"float32"``: 1.0 is
    full scale, never clipped; ``"int16"``: exactly mpadec's samples).

    ``file`` is a path (str or os.PathLike), bytes-like (bytes, bytearray, memoryview: it must
    not change while the file is open), or a file object with ``read`` (``readinto`` is used
    where there is one; with ``seek`` and ``tell`` it can seek, offsets counted from where it
    was at the open). ``gapless`` leaves out the encoder delay and padding a LAME tag
    announces, and the decoder's delay.

    ``rounding`` makes int16 samples of the decoder's floats: ``"nearest"`` (halves away from
    zero, mpadec's default) or ``"truncate"`` (toward zero: the add-on's own 16-bit samples,
    mpadec's ``--truncate``). ``output_channels`` sets the output's channel count for the whole
    stream, as mpadec's ``--channels`` does: None (the most the frames have; a stream that
    changes count is given in that count, see ``Info.channel_change``), 1 (two channels mixed
    to their mean), 2 (one channel in both), ``"left"`` or ``"right"`` (that channel of two:
    of a dual-channel stream, its first or second language).
    """
    return MpegFile(file, dtype, gapless, rounding=rounding, output_channels=output_channels)


def read(file: Source, dtype: Any = "float32", start: int = 0, stop: int | None = None,
         frames: int = -1, always_2d: bool = False, channels: Channels = None,
         gapless: bool = True, *, rounding: str = "nearest",
         output_channels: OutputChannels = None) -> tuple[np.ndarray, int]:
    """Decodes a stream into an array; returns ``(data, samplerate)``.

    ``data`` has shape (frames, channels), or (frames,) for one channel unless ``always_2d``.
    ``start`` and ``stop`` are sample frames (negative: from the end), ``frames`` how many to
    read (-1: up to ``stop`` or the end; not both with ``stop``). A start is exact to the
    sample: the library seeks there, and what follows is what a decode from the start gives.
    A source that cannot seek is read up to the start (to the end, for a position from the
    end, when its length is only estimated). ``channels`` picks channels by index among
    those of the output (``output_channels``). Other arguments as for ``open``. Raises ``mpeg_audio.Error`` when the stream cannot be
    read to the end of what was asked.
    """
    if frames >= 0 and stop is not None:
        raise TypeError("give frames or stop, not both")
    with MpegFile(file, dtype, gapless, rounding=rounding,
                  output_channels=output_channels) as opened:
        if start < 0 or (stop is not None and stop < 0):
            if opened.facts.estimated:
                # Only the end tells how long a source read once is.
                data = opened.read(-1, always_2d, channels)
                return data[start:stop], opened.samplerate
            total = opened.frames
            start = max(start + total, 0) if start < 0 else start
            stop = max(stop + total, 0) if stop is not None and stop < 0 else stop
        if stop is not None:
            frames = max(stop - start, 0)
        if start:
            if opened.seekable():
                opened.seek(start)
            else:
                for _ in opened.blocks(frames=start):
                    pass
        data = opened.read(frames, always_2d, channels)
        opened.read(0)  # raises a failure that came after the samples
        return data, opened.samplerate


def info(file: Source, gapless: bool = True) -> Info:
    """The facts of a stream, from a scan of its frame headers; nothing is decoded."""
    with MpegFile(file, "int16", gapless) as opened:
        return opened.facts
