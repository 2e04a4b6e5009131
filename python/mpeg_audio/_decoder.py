"""The push decoder: bytes fed as they arrive, arrays taken as soon as they decode."""

from __future__ import annotations

import ctypes
from typing import Any

import numpy as np

from . import _capi
from ._capi import lib
from ._file import Channels, OutputChannels, _shaped
from ._info import Info
from ._stream import Handle, READ_STEP


class _PushHandle(Handle):
    def __init__(self, dtype: Any, gapless: bool, rounding: str,
                 output_channels: OutputChannels) -> None:
        super().__init__("<fed bytes>", dtype, gapless, _capi.DECODER_CALLS, rounding,
                         output_channels)
        handle = _capi.decoder_p()
        status = lib.mpa_decoder_open(ctypes.byref(self.options), ctypes.byref(handle))
        self._opened(status, handle.value, ())

    def format(self) -> tuple[int, int]:
        rate, channels = ctypes.c_int(), ctypes.c_int()
        self.check(lib.mpa_decoder_get_format(self._live(), ctypes.byref(rate),
                                              ctypes.byref(channels)))
        return rate.value, channels.value

    @property
    def channels(self) -> int:
        return self.format()[1]


class Decoder:
    """A push decoder, for bytes that arrive in pieces (a socket, an HTTP stream, an event
    loop): ``feed`` them as they come, in pieces of any size, and ``read`` the PCM they decode
    to as soon as it is ready; ``flush`` at the end of the input gives the rest.

    It decodes as a stream read once from the front does, so the arrays put together are, bit
    for bit, what ``mpeg_audio.read`` gives. A frame's samples come out once the few frames
    after it have been fed, or at ``flush``. After a discontinuity (the caller skipped part of
    the input), ``reset`` and feed the bytes from the new place as a new stream. One thread at
    a time; the GIL is released while it decodes.

        decoder = mpeg_audio.Decoder(dtype="int16")
        for piece in response.iter_content(4096):
            play(decoder.decode(piece))
        play(decoder.flush())

    ``rounding`` and ``output_channels`` as for ``mpeg_audio.open``; with ``output_channels``
    None the output takes the first frame's channel count, as a stream read once does.
    """

    def __init__(self, dtype: Any = "float32", gapless: bool = True, *,
                 rounding: str = "nearest", output_channels: OutputChannels = None) -> None:
        self._handle = _PushHandle(dtype, gapless, rounding, output_channels)
        self._flushed = False

    @property
    def dtype(self) -> np.dtype:
        return self._handle.dtype

    @property
    def samplerate(self) -> int | None:
        """The stream's sampling rate, None until its first frames have been fed."""
        with self._handle.lock:
            return self._handle.format()[0] or None

    @property
    def channels(self) -> int | None:
        """The stream's channel count, None until its first frames have been fed."""
        with self._handle.lock:
            return self._handle.format()[1] or None

    @property
    def facts(self) -> Info:
        """The facts of what has been fed so far, ``estimated`` until the end has been read;
        an ``ArgumentError`` before the format is known."""
        with self._handle.lock:
            return self._handle.facts()

    @property
    def damaged_frames(self) -> int:
        with self._handle.lock:
            return self._handle.damage()[0]

    def tell(self) -> int:
        """The sample frame the next read begins with, counted from the stream's start."""
        return lib.mpa_decoder_position(self._handle._live())

    def feed(self, data: bytes | bytearray | memoryview) -> None:
        """Hands over the input's next bytes (the library keeps a copy)."""
        view = memoryview(data)
        if not view.contiguous:
            view = memoryview(view.tobytes())
        array = np.frombuffer(view, dtype=np.uint8)
        with self._handle.lock:
            self._handle.check(lib.mpa_decoder_feed(self._handle._live(),
                                                    array.ctypes.data if array.size else None,
                                                    array.size))

    def read(self, frames: int = -1, always_2d: bool = False,
             channels: Channels = None) -> np.ndarray:
        """Up to ``frames`` sample frames (-1: all there are) of what the bytes fed so far
        decode to; an empty array where more input is needed (or, after ``flush``, at the
        end). Shapes and ``channels`` as for ``mpeg_audio.read``; before the format is known
        the array is empty, of shape (0,) or, with ``always_2d``, (0, 0)."""
        with self._handle.lock:
            width = self._handle.channels
            if not width:
                return np.empty((0, 0) if always_2d else (0,), dtype=self.dtype)
            if frames >= 0:
                samples = np.empty(frames * width, dtype=self.dtype)
                samples = samples[:self._handle.read_into(samples)]
            else:
                samples = np.empty(READ_STEP // width * width, dtype=self.dtype)
                filled = self._handle.read_into(samples)
                while filled == samples.size:
                    samples.resize(samples.size * 2, refcheck=False)
                    filled += self._handle.read_into(samples[filled:])
                samples = samples[:filled]
        return _shaped(samples, width, always_2d, channels)

    def decode(self, data: bytes | bytearray | memoryview, always_2d: bool = False,
               channels: Channels = None) -> np.ndarray:
        """``feed(data)``, then ``read()`` all that is ready."""
        self.feed(data)
        return self.read(-1, always_2d, channels)

    def flush(self, always_2d: bool = False, channels: Channels = None) -> np.ndarray:
        """The input has ended: decodes the last frames and returns all that is left. Raises
        ``NotMpegError`` where the bytes fed held no MPEG audio."""
        with self._handle.lock:
            self._handle.check(lib.mpa_decoder_flush(self._handle._live()))
            self._handle.format()
        return self.read(-1, always_2d, channels)

    def reset(self) -> None:
        """Drops what is held (bytes, samples, the stream, a failure): the bytes fed next are
        a new stream, its positions counted from 0."""
        with self._handle.lock:
            self._handle.check(lib.mpa_decoder_reset(self._handle._live()))
            self._handle._failure = None

    def close(self) -> None:
        self._handle.close()

    @property
    def closed(self) -> bool:
        return self._handle.closed

    def __enter__(self) -> Decoder:
        return self

    def __exit__(self, *_exception: object) -> None:
        self.close()
