"""Decoding MPEG-1, MPEG-2 and MPEG-2.5 Layer I, II and III audio into NumPy arrays.

    import mpeg_audio
    data, samplerate = mpeg_audio.read("song.mp3")            # float32, (frames, channels)
    clip, _ = mpeg_audio.read("song.mp3", dtype="int16", start=44100, stop=88200)
    print(mpeg_audio.info("song.mp3"))
    with mpeg_audio.open("song.mp3") as song:
        for block in song.blocks(4096, overlap=1024):
            ...

``Decoder`` takes bytes as they arrive and gives arrays as soon as they decode.

A file is a path, bytes-like, or a file object (an HTTP response, a zipfile member: with seek
and tell it can seek). The decoder's diagnostic lines go to the logger ``mpeg_audio``. The GIL
is released while decoding, so threads decode files side by side. ``mpeg_audio.corpus`` decodes
many files on a Dask cluster.
"""

from ._capi import lib as _lib
from ._errors import (AddonError, ArgumentError, CannotSeekError, DamagedError, Error,
                      FormatChangeError, InUseError, NotMpegError, OpenError, OutOfMemoryError,
                      ReadError)
from ._decoder import Decoder
from ._file import MpegFile, info, open, read
from ._info import Change, Info, Tag, VbrHeader

__version__ = "0.1.0"


def library_version() -> str:
    """The version of the C library in use, "MAJOR.MINOR.PATCH"."""
    return _lib.mpa_version_string().decode()


__all__ = ["read", "info", "open", "MpegFile", "Decoder", "Info", "Tag", "VbrHeader", "Change",
           "library_version", "Error", "ArgumentError", "OutOfMemoryError", "OpenError",
           "AddonError", "NotMpegError", "DamagedError", "FormatChangeError", "CannotSeekError",
           "ReadError", "InUseError"]
