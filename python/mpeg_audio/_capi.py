"""Every declaration of the C library that the package uses, and the loading of the library.

The rest of the package calls the library only through the names defined here, so that the C
ABI is described in one place. ctypes releases the GIL for the length of each foreign call;
a callback the library makes into Python takes it back for its own length.
"""

from __future__ import annotations

import ctypes
import os
from dataclasses import dataclass
from ctypes import (CFUNCTYPE, POINTER, Structure, c_char_p, c_double, c_int, c_int16,
                    c_int64, c_size_t, c_uint, c_uint64, c_void_p, c_float)
from pathlib import Path
from typing import Any, Callable

LIBRARY_FILE = "libmpeg-audio-decoder.so"
ADDON_FILE = "audio_decoder_addon.so"
# Names a library to load in place of the one the package carries (a build tree's, in tests).
LIBRARY_VARIABLE = "MPEG_AUDIO_LIBRARY"

MPA_OK = 0
MPA_ERROR_ARGUMENT = 1
MPA_ERROR_MEMORY = 2
MPA_ERROR_OPEN = 3
MPA_ERROR_ADDON = 4
MPA_ERROR_NOT_MPEG = 5
MPA_ERROR_DAMAGED = 6
MPA_ERROR_FORMAT_CHANGE = 7
MPA_ERROR_CANNOT_SEEK = 8
MPA_ERROR_IO = 9
MPA_ERROR_STOPPED = 10
MPA_ERROR_IN_USE = 11

MPA_FROM_DECODER = 0
MPA_FROM_READER = 1

MPA_SAMPLES_INT16 = 0
MPA_SAMPLES_FLOAT32 = 1

MPA_ROUND_NEAREST = 0
MPA_ROUND_TRUNCATE = 1

MPA_CHANNELS_AS_STREAM = 0
MPA_CHANNELS_MONO = 1
MPA_CHANNELS_STEREO = 2
MPA_CHANNELS_LEFT = 3
MPA_CHANNELS_RIGHT = 4

MPA_FORMAT_CHANGE = 0
MPA_LAYER_CHANGE = 1
MPA_CHANNEL_CHANGE = 2

VERSIONS = {1: "MPEG-1", 2: "MPEG-2", 25: "MPEG-2.5"}
MODES = {0: "stereo", 1: "joint stereo", 2: "dual channel", 3: "single channel"}
VBR_HEADERS = {0: None, 1: "Xing", 2: "Info", 3: "VBRI"}

# The value a read callback returns when reading fails.
READ_FAILED = ctypes.c_size_t(-1).value

read_function = CFUNCTYPE(c_size_t, c_void_p, c_void_p, c_size_t)
seek_function = CFUNCTYPE(c_int, c_void_p, c_uint64)


class Diagnostic(Structure):
    _fields_ = [
        ("struct_size", c_size_t),
        ("line", c_char_p),
        ("source", c_int),
        ("has_frame", c_int),
        ("frame", c_uint64),
        ("seconds", c_double),
        ("byte_offset", c_uint64),
        ("kind", c_int),
    ]


diagnostic_function = CFUNCTYPE(None, c_void_p, POINTER(Diagnostic))


class Options(Structure):
    _fields_ = [
        ("struct_size", c_size_t),
        ("gapless", c_int),
        ("addon", c_char_p),
        ("diagnostics", diagnostic_function),
        ("diagnostics_context", c_void_p),
        ("samples", c_int),
        ("crc", c_int),
        ("rounding", c_int),
        ("channels", c_int),
    ]


class Facts(Structure):
    _fields_ = [
        ("struct_size", c_size_t),
        ("mpeg_version", c_int),
        ("layer", c_int),
        ("sample_rate", c_int),
        ("channels", c_int),
        ("mode", c_int),
        ("bitrate_kbps", c_int),
        ("crc", c_int),
        ("variable_bitrate", c_int),
        ("average_bitrate_kbps", c_double),
        ("frames", c_uint64),
        ("samples", c_uint64),
        ("untrimmed_samples", c_uint64),
        ("encoder_delay", c_int),
        ("padding", c_int),
        ("tag_count", c_size_t),
        ("vbr_header", c_int),
        ("vbr_frames", c_int64),
        ("vbr_bytes", c_int64),
        ("estimated", c_int),
        ("lame_track_gain_db", c_double),
        ("lame_album_gain_db", c_double),
        ("lame_track_peak", c_double),
        ("title", c_char_p),
        ("artist", c_char_p),
        ("album", c_char_p),
        ("track", c_char_p),
        ("genre", c_char_p),
        ("comment", c_char_p),
        ("year", c_uint),
        ("length_unknown", c_int),
    ]


class Tag(Structure):
    _fields_ = [("struct_size", c_size_t), ("kind", c_char_p), ("offset", c_uint64),
                ("length", c_uint64)]


class Change(Structure):
    _fields_ = [
        ("struct_size", c_size_t),
        ("found", c_int),
        ("sample", c_uint64),
        ("byte_offset", c_uint64),
        ("message", c_char_p),
        ("what_changes", c_char_p),
    ]


class Damage(Structure):
    _fields_ = [
        ("struct_size", c_size_t),
        ("frames", c_uint64),
        ("first_seconds", c_double),
        ("first_byte_offset", c_uint64),
    ]


stream_p = c_void_p
decoder_p = c_void_p

# The ABI this module declares: a library of another major version is refused.
ABI_MAJOR = 1

_PROTOTYPES = {
    "mpa_version_string": (c_char_p, []),
    "mpa_options_init": (None, [POINTER(Options), c_size_t]),
    "mpa_open_file": (c_int, [c_char_p, POINTER(Options), POINTER(stream_p)]),
    "mpa_open_memory": (c_int, [c_void_p, c_size_t, POINTER(Options), POINTER(stream_p)]),
    "mpa_open_callbacks": (c_int, [read_function, seek_function, c_void_p, POINTER(Options),
                                   POINTER(stream_p)]),
    "mpa_close": (None, [stream_p]),
    "mpa_error_message": (c_char_p, [stream_p]),
    "mpa_sample_rate": (c_int, [stream_p]),
    "mpa_channels": (c_int, [stream_p]),
    "mpa_can_seek": (c_int, [stream_p]),
    "mpa_get_facts": (c_int, [stream_p, POINTER(Facts)]),
    "mpa_get_tag": (c_int, [stream_p, c_size_t, POINTER(Tag)]),
    "mpa_get_change": (c_int, [stream_p, c_int, POINTER(Change)]),
    "mpa_get_damage": (c_int, [stream_p, POINTER(Damage)]),
    "mpa_read": (c_int, [stream_p, POINTER(c_int16), c_size_t, POINTER(c_size_t)]),
    "mpa_read_float": (c_int, [stream_p, POINTER(c_float), c_size_t, POINTER(c_size_t)]),
    "mpa_seek": (c_int, [stream_p, c_uint64]),
    "mpa_position": (c_uint64, [stream_p]),
    "mpa_decoder_open": (c_int, [POINTER(Options), POINTER(decoder_p)]),
    "mpa_decoder_close": (None, [decoder_p]),
    "mpa_decoder_error_message": (c_char_p, [decoder_p]),
    "mpa_decoder_feed": (c_int, [decoder_p, c_void_p, c_size_t]),
    "mpa_decoder_flush": (c_int, [decoder_p]),
    "mpa_decoder_reset": (c_int, [decoder_p]),
    "mpa_decoder_read": (c_int, [decoder_p, POINTER(c_int16), c_size_t, POINTER(c_size_t)]),
    "mpa_decoder_read_float": (c_int, [decoder_p, POINTER(c_float), c_size_t,
                                       POINTER(c_size_t)]),
    "mpa_decoder_get_format": (c_int, [decoder_p, POINTER(c_int), POINTER(c_int)]),
    "mpa_decoder_position": (c_uint64, [decoder_p]),
    "mpa_decoder_get_facts": (c_int, [decoder_p, POINTER(Facts)]),
    "mpa_decoder_get_tag": (c_int, [decoder_p, c_size_t, POINTER(Tag)]),
    "mpa_decoder_get_change": (c_int, [decoder_p, c_int, POINTER(Change)]),
    "mpa_decoder_get_damage": (c_int, [decoder_p, POINTER(Damage)]),
}


def library_path() -> Path:
    """The library to load: the one MPEG_AUDIO_LIBRARY names, else the one in the package."""
    named = os.environ.get(LIBRARY_VARIABLE)
    if named:
        return Path(named)
    return Path(__file__).resolve().parent / "_lib" / LIBRARY_FILE


def _load() -> ctypes.CDLL:
    path = library_path()
    try:
        library = ctypes.CDLL(str(path))
    except OSError as error:
        raise ImportError(
            f"mpeg_audio cannot load its C library {path}: {error}; install the package with "
            f"its library, or name one in {LIBRARY_VARIABLE}") from error
    for name, (result, arguments) in _PROTOTYPES.items():
        function = getattr(library, name, None)
        if function is None:
            raise ImportError(f"mpeg_audio: the C library {path} lacks {name}: it is older than "
                              f"the package")
        function.restype = result
        function.argtypes = arguments
    version = library.mpa_version_string().decode()
    if int(version.split(".")[0]) != ABI_MAJOR:
        raise ImportError(f"mpeg_audio: the C library {path} is version {version}; the package "
                          f"needs version {ABI_MAJOR}")
    return library


lib = _load()


@dataclass(frozen=True)
class HandleCalls:
    """The functions of one kind of handle that the package calls alike. close takes the
    handle and what must outlive it, the callbacks and bytes it refers to."""

    close: Callable[[int, tuple], None]
    error_message: Any
    get_facts: Any
    get_tag: Any
    get_change: Any
    get_damage: Any
    read: Any
    read_float: Any


STREAM_CALLS = HandleCalls(lambda handle, _keep_alive: lib.mpa_close(handle),
                           lib.mpa_error_message, lib.mpa_get_facts, lib.mpa_get_tag,
                           lib.mpa_get_change, lib.mpa_get_damage, lib.mpa_read,
                           lib.mpa_read_float)
DECODER_CALLS = HandleCalls(lambda handle, _keep_alive: lib.mpa_decoder_close(handle),
                            lib.mpa_decoder_error_message, lib.mpa_decoder_get_facts,
                            lib.mpa_decoder_get_tag, lib.mpa_decoder_get_change,
                            lib.mpa_decoder_get_damage, lib.mpa_decoder_read,
                            lib.mpa_decoder_read_float)
