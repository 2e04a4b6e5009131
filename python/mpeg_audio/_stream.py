"""A C stream handle over a path, a block of bytes or a file object, with its callbacks."""

from __future__ import annotations

import ctypes
import io
import logging
import os
import threading
import weakref
from typing import Any, Callable, Union

import numpy as np

from . import _capi
from ._capi import lib
from ._errors import Error, error_for
from ._info import Change, Info, Tag, VbrHeader

logger = logging.getLogger("mpeg_audio")
# Lines go to the application's handlers only: without one, logging would print warnings to
# standard error.
logger.addHandler(logging.NullHandler())

# A path, a block of bytes, or an object with read() (and seek() and tell() to seek).
Source = Union[str, "os.PathLike[str]", "os.PathLike[bytes]", bytes, bytearray, memoryview, Any]

SAMPLE_TYPES = {np.dtype(np.int16): _capi.MPA_SAMPLES_INT16,
                np.dtype(np.float32): _capi.MPA_SAMPLES_FLOAT32}


# The samples asked of the library at a time: a read of a whole stream in one call runs about
# half as slow again as in pieces that stay in the processor's cache (48 kHz stereo, 100 s:
# 69 ms against 45 ms).
READ_STEP = 1 << 16


ROUNDINGS = {"nearest": _capi.MPA_ROUND_NEAREST, "truncate": _capi.MPA_ROUND_TRUNCATE}
# The output's channel count, as mpadec's --channels names it; None: as the stream has it.
OUTPUT_CHANNELS = {None: _capi.MPA_CHANNELS_AS_STREAM, 1: _capi.MPA_CHANNELS_MONO,
                   2: _capi.MPA_CHANNELS_STEREO, "left": _capi.MPA_CHANNELS_LEFT,
                   "right": _capi.MPA_CHANNELS_RIGHT}


def rounding_code(rounding: str, dtype: np.dtype) -> int:
    """The library's rounding for int16 samples; float32 samples are never rounded."""
    if rounding not in ROUNDINGS:
        raise ValueError(f"rounding {rounding!r}: 'nearest' or 'truncate'")
    if rounding == "truncate" and dtype != np.int16:
        raise ValueError("rounding 'truncate' goes with int16 samples: float32 samples are "
                         "the decoder's own, never rounded")
    return ROUNDINGS[rounding]


def output_channels_code(output_channels: int | str | None) -> int:
    """The library's choice of the output's channel count."""
    try:
        if not isinstance(output_channels, bool):
            return OUTPUT_CHANNELS[output_channels]
    except (KeyError, TypeError):
        pass
    raise ValueError(f"output_channels {output_channels!r}: None (as the stream), 1, 2, "
                     "'left' or 'right'")


def sample_dtype(dtype: Any) -> np.dtype:
    """The NumPy type of the samples asked for: int16 or float32."""
    try:
        chosen = np.dtype(dtype)
    except TypeError:
        chosen = None
    if chosen not in SAMPLE_TYPES:
        raise ValueError(f"dtype {dtype!r}: the samples are 'float32' or 'int16'")
    return chosen


class _FileObjectReader:
    """The read and seek callbacks over a Python file object.

    Each callback runs on the thread that called the library, holding the GIL for its length.
    An exception is kept to be raised once the library call returns, never let into C.
    """

    def __init__(self, file: Any) -> None:
        self.file = file
        self.failure: BaseException | None = None
        self.readinto: Callable | None = getattr(file, "readinto", None)
        self.base = 0
        self.can_seek = self._seekable()
        self.read_callback = _capi.read_function(self._read)
        self.seek_callback = (_capi.seek_function(self._seek) if self.can_seek
                              else _capi.seek_function())

    def _seekable(self) -> bool:
        if not (hasattr(self.file, "seek") and hasattr(self.file, "tell")):
            return False
        try:
            if hasattr(self.file, "seekable") and not self.file.seekable():
                return False
            # Offsets count from where the stream starts in the file.
            self.base = self.file.tell()
            return True
        except (OSError, ValueError, AttributeError, io.UnsupportedOperation):
            return False

    def _read(self, _context: int, buffer: int, size: int) -> int:
        try:
            if self.readinto:
                got = self.readinto(memoryview((ctypes.c_char * size).from_address(buffer)))
                if got is None:
                    raise OSError("the file object has no data ready (non-blocking)")
            else:
                data = self.file.read(size)
                got = len(data)
                if got > size:
                    raise OSError(f"the file object's read({size}) returned {got} bytes")
                ctypes.memmove(buffer, data, got)
            return got
        except BaseException as failure:  # noqa: BLE001 - nothing may unwind into C
            self.failure = failure
            return _capi.READ_FAILED

    def _seek(self, _context: int, offset: int) -> int:
        try:
            self.file.seek(self.base + offset)
            return 0
        except BaseException as failure:  # noqa: BLE001 - nothing may unwind into C
            self.failure = failure
            return 1


def source_name(source: Source) -> str:
    """What log lines and errors call the source."""
    if isinstance(source, (str, bytes, os.PathLike)) and not isinstance(source, bytes):
        return os.fsdecode(source)
    if isinstance(source, (bytes, bytearray, memoryview)):
        return "<bytes>"
    name = getattr(source, "name", None)
    return str(name) if isinstance(name, (str, bytes)) and name else repr(source)


class _DiagnosticLines:
    """Hands the decoder's diagnostic lines about a source to the logger."""

    def __init__(self, name: str) -> None:
        self.name = name

    def take(self, _context: int, diagnostic: Any) -> None:
        try:
            found = diagnostic.contents
            line = found.line.decode("utf-8", "replace")
            # The add-on's account of its own steps says nothing of the stream's health.
            level = logging.INFO if line.startswith("AudioDecoder::") else logging.WARNING
            where = (f"frame {found.frame} ({found.seconds:.3f} s): " if found.has_frame else "")
            logger.log(level, "%s: %s%s", self.name, where, line, extra={
                "mpeg_audio_source": ("reader" if found.source == _capi.MPA_FROM_READER
                                      else "decoder"),
                "mpeg_audio_frame": found.frame if found.has_frame else None,
                "mpeg_audio_seconds": found.seconds if found.has_frame else None,
                "mpeg_audio_byte_offset": found.byte_offset if found.has_frame else None})
        except BaseException:  # noqa: BLE001 - nothing may unwind into C
            pass


def _text(value: bytes | None) -> str | None:
    """A text field of the facts, UTF-8 in C; None where the tags give none."""
    return None if value is None else value.decode("utf-8", "replace")


class Handle:
    """A C handle, a stream's or a push decoder's, used by one thread at a time (its lock sees
    to that): its options, diagnostic lines, errors, facts, damage and reads.

    ``calls`` names the C functions of the handle's kind (``_capi.STREAM_CALLS``...).
    """

    def __init__(self, name: str, dtype: Any, gapless: bool, calls: _capi.HandleCalls,
                 rounding: str = "nearest", output_channels: int | str | None = None) -> None:
        self.dtype = sample_dtype(dtype)
        self.name = name
        self.calls = calls
        self.lock = threading.Lock()
        self._reader: _FileObjectReader | None = None
        self._failure: Error | None = None
        # The callback must not hold the handle, which its finalizer would keep alive.
        self._diagnostic = _capi.diagnostic_function(_DiagnosticLines(name).take)
        self.options = _capi.Options()
        lib.mpa_options_init(ctypes.byref(self.options), ctypes.sizeof(self.options))
        self.options.gapless = 1 if gapless else 0
        self.options.samples = SAMPLE_TYPES[self.dtype]
        self.options.rounding = rounding_code(rounding, self.dtype)
        self.options.channels = output_channels_code(output_channels)
        self.options.diagnostics = self._diagnostic
        self.handle = 0

    def _opened(self, status: int, handle: int, keep_alive: tuple) -> None:
        """Takes the handle an open function gave; raises its error if the open failed."""
        self.handle = handle
        self._finalizer = weakref.finalize(self, self.calls.close, handle,
                                           (self._diagnostic, self.options) + keep_alive)
        if status != _capi.MPA_OK:
            failure = self._error(status)
            self.close()
            raise failure

    def close(self) -> None:
        """Frees the handle; it can do nothing after it."""
        with self.lock:
            self._finalizer()

    @property
    def closed(self) -> bool:
        return not self._finalizer.alive

    def _error(self, status: int) -> BaseException:
        message = self.calls.error_message(self.handle).decode("utf-8", "replace")
        failure = self._reader.failure if self._reader else None
        if self._reader:
            self._reader.failure = None
        if isinstance(failure, (KeyboardInterrupt, SystemExit)):
            return failure
        named = message if message.startswith(self.name) else f"{self.name}: {message}"
        error = error_for(status, named)
        error.__cause__ = failure
        return error

    def check(self, status: int) -> None:
        """Raises the library's error for a failing status."""
        if status != _capi.MPA_OK:
            raise self._error(status)

    def _live(self) -> int:
        if self.closed:
            raise ValueError("I/O operation on a closed mpeg_audio file")
        return self.handle

    @property
    def channels(self) -> int:
        raise NotImplementedError

    def facts(self) -> Info:
        """The facts the library knows (for a stream, from a scan of its frame headers)."""
        facts = _capi.Facts(struct_size=ctypes.sizeof(_capi.Facts))
        handle = self._live()
        self.check(self.calls.get_facts(handle, ctypes.byref(facts)))
        tags = []
        for index in range(facts.tag_count):
            tag = _capi.Tag(struct_size=ctypes.sizeof(_capi.Tag))
            self.check(self.calls.get_tag(handle, index, ctypes.byref(tag)))
            tags.append(Tag(tag.kind.decode("utf-8", "replace"), tag.offset, tag.length))
        changes = []
        for kind in (_capi.MPA_LAYER_CHANGE, _capi.MPA_FORMAT_CHANGE, _capi.MPA_CHANNEL_CHANGE):
            change = _capi.Change(struct_size=ctypes.sizeof(_capi.Change))
            self.check(self.calls.get_change(handle, kind, ctypes.byref(change)))
            changes.append(Change(change.sample, change.byte_offset,
                                  change.message.decode("utf-8", "replace"))
                           if change.found else None)
        vbr_kind = _capi.VBR_HEADERS.get(facts.vbr_header)
        return Info(
            name=self.name,
            version=_capi.VERSIONS.get(facts.mpeg_version, str(facts.mpeg_version)),
            layer=facts.layer, samplerate=facts.sample_rate, channels=facts.channels,
            mode=_capi.MODES.get(facts.mode, str(facts.mode)),
            bitrate_kbps=facts.bitrate_kbps, variable_bitrate=bool(facts.variable_bitrate),
            average_bitrate_kbps=facts.average_bitrate_kbps, crc=bool(facts.crc),
            mpeg_frames=facts.frames, frames=facts.samples,
            untrimmed_frames=facts.untrimmed_samples,
            encoder_delay=None if facts.encoder_delay < 0 else facts.encoder_delay,
            padding=None if facts.padding < 0 else facts.padding,
            vbr_header=VbrHeader(vbr_kind, None if facts.vbr_frames < 0 else facts.vbr_frames,
                                 None if facts.vbr_bytes < 0 else facts.vbr_bytes)
            if vbr_kind else None,
            tags=tuple(tags), title=_text(facts.title), artist=_text(facts.artist),
            album=_text(facts.album), year=facts.year or None, track=_text(facts.track),
            genre=_text(facts.genre), comment=_text(facts.comment),
            estimated=bool(facts.estimated), length_unknown=bool(facts.length_unknown),
            layer_change=changes[0], format_change=changes[1], channel_change=changes[2])

    def damage(self) -> tuple[int, float, int]:
        """Damaged frames met so far: how many, and the first's seconds and byte offset."""
        damage = _capi.Damage(struct_size=ctypes.sizeof(_capi.Damage))
        self.check(self.calls.get_damage(self._live(), ctypes.byref(damage)))
        return damage.frames, damage.first_seconds, damage.first_byte_offset

    def read_into(self, samples: np.ndarray) -> int:
        """Fills a flat, contiguous array of the handle's dtype with whole sample frames, in
        place; returns the samples read, fewer only where the library has no more (a
        stream's end; what a push decoder's bytes decode to so far).

        Samples decoded before a failure are returned first, and the failure is raised by the
        next call.
        """
        if self._failure:
            raise self._failure
        handle = self._live()
        function, pointer_type = ((self.calls.read, ctypes.POINTER(ctypes.c_int16))
                                  if self.dtype == np.int16
                                  else (self.calls.read_float, ctypes.POINTER(ctypes.c_float)))
        address = samples.ctypes.data
        channels = self.channels
        capacity = samples.size // channels * channels
        step = max(READ_STEP // channels, 1) * channels
        filled = 0
        got = ctypes.c_size_t()
        # A buffer of less than a sample frame goes to the library too, which refuses it.
        while filled < capacity or 0 == filled == capacity < samples.size:
            status = function(handle, ctypes.cast(address + filled * samples.itemsize,
                                                  pointer_type),
                              min(capacity - filled, step) // channels, ctypes.byref(got))
            if status != _capi.MPA_OK:
                failure = self._error(status)
                if isinstance(failure, Error):
                    self._failure = failure
                if filled == 0 or not isinstance(failure, Error):
                    raise failure
                break
            filled += got.value * channels
            if got.value == 0:
                break
        return filled


class Stream(Handle):
    """A C stream over a path, bytes or a file object."""

    def __init__(self, source: Source, dtype: Any = "float32", gapless: bool = True,
                 rounding: str = "nearest", output_channels: int | str | None = None) -> None:
        super().__init__(source_name(source), dtype, gapless, _capi.STREAM_CALLS, rounding,
                         output_channels)
        options = ctypes.byref(self.options)
        handle = _capi.stream_p()
        keep_alive: tuple = ()
        if isinstance(source, (str, os.PathLike)):
            status = lib.mpa_open_file(os.fsencode(source), options, ctypes.byref(handle))
        elif isinstance(source, (bytes, bytearray, memoryview)):
            view = memoryview(source)
            if not view.contiguous:
                view = memoryview(view.tobytes())
            data = np.frombuffer(view, dtype=np.uint8)
            keep_alive = (data,)
            status = lib.mpa_open_memory(data.ctypes.data if data.size else None, data.size,
                                         options, ctypes.byref(handle))
        elif hasattr(source, "read"):
            self._reader = _FileObjectReader(source)
            keep_alive = (self._reader,)
            status = lib.mpa_open_callbacks(self._reader.read_callback,
                                            self._reader.seek_callback, None, options,
                                            ctypes.byref(handle))
        else:
            raise TypeError(f"cannot decode a {type(source).__name__}: give a path, bytes or "
                            "a file object")
        self._opened(status, handle.value, keep_alive)

    @property
    def samplerate(self) -> int:
        return lib.mpa_sample_rate(self._live())

    @property
    def channels(self) -> int:
        return lib.mpa_channels(self._live())

    def can_seek(self) -> bool:
        return bool(lib.mpa_can_seek(self._live()))

    def position(self) -> int:
        return lib.mpa_position(self._live())

    def seek(self, frame: int) -> None:
        self.check(lib.mpa_seek(self._live(), frame))
        self._failure = None
