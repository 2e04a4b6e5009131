"""The kinds of source a stream is read from, each made from a file's bytes."""

from __future__ import annotations

import io
import zipfile
from pathlib import Path
from typing import Any, Callable


class ReadOnly:
    """A file object that can only read, front to back, with readinto: a pipe, a socket."""

    def __init__(self, data: bytes) -> None:
        self._file = io.BytesIO(data)

    def readinto(self, buffer: Any) -> int:
        return self._file.readinto(buffer)

    def read(self, size: int = -1) -> bytes:
        return self._file.read(size)


class ReadBytesOnly:
    """A file object with read() alone, returning short reads: an HTTP response."""

    def __init__(self, data: bytes) -> None:
        self._file = io.BytesIO(data)

    def read(self, size: int = -1) -> bytes:
        return self._file.read(min(size, 1000))


def _offset_file(data: bytes) -> io.BytesIO:
    # A stream that starts part-way through a file object, positioned there.
    file = io.BytesIO(b"\0" * 100 + data)
    file.seek(100)
    return file


def _zip_member(data: bytes) -> Any:
    archive = io.BytesIO()
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as writer:
        writer.writestr("song.mp3", data)
    return zipfile.ZipFile(archive).open("song.mp3")


# name: (make the source from a path, it can seek)
SOURCES: dict[str, tuple[Callable[[Path], Any], bool]] = {
    "str": (str, True),
    "path": (lambda path: path, True),
    "bytes": (lambda path: path.read_bytes(), True),
    "bytearray": (lambda path: bytearray(path.read_bytes()), True),
    "memoryview slice": (lambda path: memoryview(b"xx" + path.read_bytes() + b"yy")[2:-2], True),
    "BytesIO": (lambda path: io.BytesIO(path.read_bytes()), True),
    "BytesIO at an offset": (lambda path: _offset_file(path.read_bytes()), True),
    "open file": (lambda path: open(path, "rb"), True),
    "zipfile member": (lambda path: _zip_member(path.read_bytes()), True),
    "read-only readinto": (lambda path: ReadOnly(path.read_bytes()), False),
    "read-only bytes": (lambda path: ReadBytesOnly(path.read_bytes()), False),
}
