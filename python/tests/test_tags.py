"""The tags' text in info(), held to mpadec --info --json, whose tag reader is TagLib: ID3v2
frames in Latin-1 and UTF-16, a genre given by number, a track of a count, ID3v1, and both
at once, from a path, bytes and a source read once (to its end)."""

from __future__ import annotations

import json
import struct
import subprocess
from pathlib import Path

import pytest

import mpeg_audio
from conftest import MPADEC, vector
from sources import SOURCES

STREAM = "conformance/l3-si.bit"
FIELDS = ("title", "artist", "album", "year", "track", "genre", "comment")


def id3v2_frame(name: str, payload: bytes) -> bytes:
    return name.encode() + struct.pack(">IH", len(payload), 0) + payload


def text_frame(name: str, text: str, utf16: bool = False) -> bytes:
    return id3v2_frame(name, b"\x01" + text.encode("utf-16") if utf16
                       else b"\x00" + text.encode("latin-1"))


def id3v2_tag(*frames: bytes) -> bytes:
    body = b"".join(frames)
    size = len(body)
    syncsafe = bytes((size >> shift) & 0x7F for shift in (21, 14, 7, 0))
    return b"ID3\x03\x00\x00" + syncsafe + body


def id3v1_tag(title: str, artist: str, album: str, year: str, comment: str, track: int,
              genre: int) -> bytes:
    def field(text: str, size: int) -> bytes:
        return text.encode("latin-1").ljust(size, b"\0")
    return (b"TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4)
            + field(comment, 28) + bytes((0, track, genre)))


FULL_ID3V2 = id3v2_tag(
    text_frame("TIT2", "Sine at 1 kHz, Test Tönes", utf16=True),
    text_frame("TPE1", "Testers"),
    text_frame("TALB", "Calibration"),
    text_frame("TYER", "2026"),
    text_frame("TRCK", "3/12"),
    text_frame("TCON", "(13)"),
    id3v2_frame("COMM", b"\x00eng\x00a comment"))
ID3V1 = id3v1_tag("Old title", "Old artist", "Old album", "1999", "old comment", 7, 17)
TITLE_ONLY = id3v2_tag(text_frame("TIT2", "New title"))

TAGGED = {
    "every ID3v2 field": lambda stream: FULL_ID3V2 + stream,
    "ID3v1": lambda stream: stream + ID3V1,
    "ID3v2 before ID3v1": lambda stream: TITLE_ONLY + stream + ID3V1,
    "none": lambda stream: stream,
}


def mpadecs_tag_text(path: Path) -> dict:
    described = subprocess.run([str(MPADEC), "--info", "--json", str(path)],
                               capture_output=True, text=True, check=True).stdout
    text = json.loads(described)["tag_text"]
    if text["track"] is not None:
        text["track"] = str(text["track"])
    return text


@pytest.mark.parametrize("source", ["path", "bytes", "read-only bytes"])
@pytest.mark.parametrize("tagged", TAGGED)
def test_the_tags_text_is_mpadecs(tagged: str, source: str, tmp_path: Path) -> None:
    path = tmp_path / "tagged.mp3"
    path.write_bytes(TAGGED[tagged](vector(STREAM).read_bytes()))
    expected = mpadecs_tag_text(path)
    make, seekable = SOURCES[source]
    if seekable:
        found = mpeg_audio.info(make(path))
    else:
        # A source read once knows the tags at its end once it has been read to there.
        with mpeg_audio.open(make(path)) as once:
            assert once.facts.estimated
            once.read()
            found = once.facts
            assert not found.estimated
    assert {field: getattr(found, field) for field in FIELDS} == expected
    if tagged == "every ID3v2 field":
        assert (found.title, found.year, found.track, found.genre) == \
            ("Sine at 1 kHz, Test Tönes", 2026, "3/12", "Pop")
        assert "title: Sine at 1 kHz, Test Tönes" in repr(found)
    if tagged == "none":
        assert all(getattr(found, field) is None for field in FIELDS)
