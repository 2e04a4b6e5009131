"""The exceptions of the package, one for each kind of failure the C library reports."""

from __future__ import annotations

from . import _capi


class Error(Exception):
    """A stream that cannot be opened, read, decoded or sought; the message is the library's.

    ``status`` is the C library's status code.
    """

    def __init__(self, message: str, status: int = _capi.MPA_ERROR_DAMAGED) -> None:
        super().__init__(message)
        self.message = message
        self.status = status


class ArgumentError(Error, ValueError):
    """An argument the library refuses."""


class OutOfMemoryError(Error, MemoryError):
    """The library could not allocate what the stream needs."""


_BY_STATUS: dict[int, type[Error]] = {
    _capi.MPA_ERROR_ARGUMENT: ArgumentError,
    _capi.MPA_ERROR_MEMORY: OutOfMemoryError,
}


def error_for(status: int, message: str) -> Error:
    """The exception for a C status code and the library's message."""
    return _BY_STATUS.get(status, Error)(message, status)
