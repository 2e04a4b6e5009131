"""The exceptions of the package, one for each kind of failure the C library reports."""

from __future__ import annotations

import io

from . import _capi


class Error(Exception):
    """A stream that cannot be opened, read, decoded or sought; the message is the library's.

    ``status`` is the C library's status code (an ``MPA_ERROR_`` value). The subclasses say
    which failure it is.
    """

    def __init__(self, message: str, status: int) -> None:
        super().__init__(message)
        self.message = message
        self.status = status

    def __reduce__(self) -> tuple:
        # Pickled whole, so that an error keeps its class across processes (Dask workers).
        return type(self), (self.message, self.status)


class ArgumentError(Error, ValueError):
    """An argument the library refuses."""


class OutOfMemoryError(Error, MemoryError):
    """The library could not allocate what the stream needs."""


class OpenError(Error, OSError):
    """The file cannot be opened (missing, not readable)."""


class AddonError(Error):
    """The add-on image that decodes cannot be found or loaded."""


class NotMpegError(Error):
    """The input holds no decodable MPEG audio stream."""


class DamagedError(Error):
    """The stream is damaged so that nothing decodes from here on."""


class FormatChangeError(Error):
    """The sampling rate changes part-way; what comes before is read."""


class CannotSeekError(Error, io.UnsupportedOperation):
    """The source is read once, front to back."""


class ReadError(Error, OSError):
    """Reading the input failed: the system, or a file object (its exception is the cause)."""


class InUseError(Error):
    """Another call on the same stream runs."""


_BY_STATUS: dict[int, type[Error]] = {
    _capi.MPA_ERROR_ARGUMENT: ArgumentError,
    _capi.MPA_ERROR_MEMORY: OutOfMemoryError,
    _capi.MPA_ERROR_OPEN: OpenError,
    _capi.MPA_ERROR_ADDON: AddonError,
    _capi.MPA_ERROR_NOT_MPEG: NotMpegError,
    _capi.MPA_ERROR_DAMAGED: DamagedError,
    _capi.MPA_ERROR_FORMAT_CHANGE: FormatChangeError,
    _capi.MPA_ERROR_CANNOT_SEEK: CannotSeekError,
    _capi.MPA_ERROR_IO: ReadError,
    _capi.MPA_ERROR_IN_USE: InUseError,
}


def error_for(status: int, message: str) -> Error:
    """The exception for a C status code and the library's message; Error for a status that
    a later library adds."""
    return _BY_STATUS.get(status, Error)(message, status)
