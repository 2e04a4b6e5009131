"""What a stream is, from its frame headers: the facts ``info`` and ``MpegFile.facts`` give."""

from __future__ import annotations

from dataclasses import dataclass


@dataclass(frozen=True)
class Tag:
    """A tag found in the stream: its kind (``"ID3v2.4"``, ``"APEv2"``, ``"ID3v1"``...), where
    it starts and its length in bytes."""

    kind: str
    offset: int
    size: int


@dataclass(frozen=True)
class VbrHeader:
    """A VBR header frame: its kind (``"Xing"``, ``"Info"``, ``"VBRI"``) and the frames and
    bytes it announces (None where it announces none)."""

    kind: str
    frames: int | None
    bytes: int | None


@dataclass(frozen=True)
class Change:
    """Where the stream first changes: the sample frame (counted before gapless trimming), the
    byte offset of the first frame in the new format, and the library's words for it."""

    frame: int
    byte_offset: int
    message: str


@dataclass(frozen=True, repr=False)
class Info:
    """The facts of a stream, from a scan of its frame headers; nothing is decoded.

    ``frames`` counts sample frames per channel as reading delivers them (after gapless
    trimming unless it was turned off), ``untrimmed_frames`` before the trimming, and
    ``mpeg_frames`` the stream's audio frames. ``encoder_delay`` and ``padding`` are None
    without a LAME tag. ``estimated`` is true where the source cannot seek and has not been read
    to its end: the lengths come from a VBR header, or where none counts the frames they are
    unknown (``length_unknown``, and ``frames``, ``untrimmed_frames`` and ``mpeg_frames`` are
    0); the tags and changes are those read so far. ``layer_change`` is where only the layer changes (decoding goes on),
    ``format_change`` where the sampling rate does (decoding stops there), ``channel_change``
    where the stream's channel count does (decoding goes on in the output's count,
    ``channels``; ``mode`` is the first frame's).

    ``title``, ``artist``, ``album``, ``year``, ``track`` (``"3"``, or ``"3/12"`` where the tag
    counts the tracks), ``genre`` (a genre number named) and ``comment`` are the tags' text, as
    mpadec --info shows it: each from the first of ID3v2, APE and ID3v1 that gives it, None
    where none does.
    """

    name: str
    version: str
    layer: int
    samplerate: int
    channels: int
    mode: str
    bitrate_kbps: int
    variable_bitrate: bool
    average_bitrate_kbps: float
    crc: bool
    mpeg_frames: int
    frames: int
    untrimmed_frames: int
    encoder_delay: int | None
    padding: int | None
    vbr_header: VbrHeader | None
    tags: tuple[Tag, ...]
    title: str | None
    artist: str | None
    album: str | None
    year: int | None
    track: str | None
    genre: str | None
    comment: str | None
    estimated: bool
    length_unknown: bool
    layer_change: Change | None
    format_change: Change | None
    channel_change: Change | None

    @property
    def duration(self) -> float:
        """Seconds of audio that reading delivers."""
        return self.frames / self.samplerate if self.samplerate else 0.0

    def __repr__(self) -> str:
        minutes, seconds = divmod(self.duration, 60)
        bitrate = (f"{self.average_bitrate_kbps:.1f} kbit/s average (VBR)"
                   if self.variable_bitrate else f"{self.bitrate_kbps} kbit/s")
        lines = [
            self.name,
            f"stream: {self.version} Layer {'I' * self.layer if self.layer < 4 else self.layer}",
            f"samplerate: {self.samplerate} Hz",
            f"channels: {self.channels} ("
            + ("the output; the stream begins " if self.channel_change else "") + f"{self.mode})",
            f"bit rate: {bitrate}",
            f"crc: {'yes' if self.crc else 'no'}",
            "duration: unknown until the source has been read to its end" if self.length_unknown
            else f"duration: {int(minutes)}:{seconds:06.3f}"
            + (" (estimated)" if self.estimated else ""),
            f"frames: {self.frames} ({self.untrimmed_frames} before gapless trimming, "
            f"{self.mpeg_frames} MPEG frames)",
        ]
        if self.encoder_delay is not None:
            lines.append(f"encoder delay: {self.encoder_delay}, padding: {self.padding}")
        if self.vbr_header:
            lines.append(f"VBR header: {self.vbr_header.kind}, {self.vbr_header.frames} frames, "
                         f"{self.vbr_header.bytes} bytes")
        lines.append("tags: " + (", ".join(f"{tag.kind} ({tag.size} bytes at {tag.offset})"
                                           for tag in self.tags) or "none"))
        for field in ("title", "artist", "album", "year", "track", "genre", "comment"):
            value = getattr(self, field)
            if value is not None:
                # A comment's line breaks would break the summary's lines.
                lines.append(f"{field}: " + " ".join(str(value).splitlines()))
        for label, change in (("layer change", self.layer_change),
                              ("format change", self.format_change),
                              ("channel change", self.channel_change)):
            if change:
                lines.append(f"{label}: {change.message}")
        return "\n  ".join(lines)
