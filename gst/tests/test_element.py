"""The mpadec element in real pipelines, held to mpadec's output: every layer and version through
filesrc, playbin on tagged and gapless files, an accurate seek, float output, damage, errors,
tags, the duration, and a pipeline under valgrind."""

from __future__ import annotations

import json
import os
import random
import shutil
import subprocess
import sys
from pathlib import Path
from typing import NamedTuple

import gi
import pytest

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402 - after the version is chosen

Gst.init(None)

VECTORS = Path(os.environ.get("MPA_TEST_VECTORS", Path(__file__).resolve().parents[2] / "tests" / "vectors"))
MPADEC = os.environ.get("MPA_MPADEC", "mpadec")
EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "gst_clip.py"

STREAMS = [
    "conformance/l1-fl1.bit",
    "conformance/l1-fl4.bit",
    "conformance/l2-fl10.bit",
    "conformance/l2-fl13.bit",
    "conformance/l2-test32.bit",
    "conformance/l3-si.bit",
    "conformance/l3-sin1k0db.bit",
    "conformance/M2L3_compl24.bit",
    "generated/shine-8000-mono.mp3",
    "generated/shine-11025-stereo.mp3",
    "generated/shine-22050-stereo.mp3",
    "intensity/l3-test45.bit",
    # A LAME tag behind an ID3v2 tag: gapless, and typefound as ID3.
    "streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit",
]
TAGGED = ["streams/l3-nonstandard-id3v2.bit", "streams/l3-nonstandard-id3v1.bit",
          "streams/l3-nonstandard-apetag.bit", "streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit"]
DAMAGED = "streams/l3-nonstandard-compl-sideinfo-blocktype.bit"


def mpadec(stream: Path, *options: str, check: bool = True) -> bytes:
    """mpadec's output; with check False also that of a stream it decodes in part."""
    return subprocess.run([MPADEC, "-q", *options, str(stream), "-o", "-", "--format", "raw"],
                          check=check, capture_output=True).stdout


def launch(description: str, output: Path) -> subprocess.CompletedProcess[str]:
    return subprocess.run(["gst-launch-1.0", "-q", *description.split(), "location=" + str(output)],
                          capture_output=True, text=True, timeout=120)


def run(pipeline: Gst.Element, until: Gst.MessageType = Gst.MessageType.EOS,
        state: Gst.State = Gst.State.PLAYING) -> list[Gst.Message]:
    """Plays the pipeline to its end or its error (or pauses it until it has prerolled); the
    messages it posted on the way."""
    pipeline.set_state(state)
    bus = pipeline.get_bus()
    messages = []
    while True:
        message = bus.timed_pop(60 * Gst.SECOND)
        assert message is not None, "the pipeline hangs"
        messages.append(message)
        if message.type & (until | Gst.MessageType.ERROR):
            break
    if state == Gst.State.PLAYING or message.type == Gst.MessageType.ERROR:
        pipeline.set_state(Gst.State.NULL)
    return messages


def playbin(stream: Path, output: Path) -> Gst.Element:
    play = Gst.ElementFactory.make("playbin")
    play.set_property("uri", stream.as_uri())
    play.set_property("flags", 0x2)  # audio only
    play.set_property("audio-sink", Gst.parse_bin_from_description(
        f"audioconvert ! audio/x-raw,format=S16LE ! filesink location={output}", True))
    return play


def test_inspect_shows_the_element() -> None:
    shown = subprocess.run(["gst-inspect-1.0", "mpadec"], capture_output=True, text=True, check=True)
    assert "Codec/Decoder/Audio" in shown.stdout and "primary (256)" in shown.stdout
    assert "application/x-id3" in shown.stdout and "truncate" in shown.stdout


@pytest.mark.parametrize("name", STREAMS)
def test_every_layer_and_version_decodes_as_mpadec(name: str, tmp_path: Path) -> None:
    out = tmp_path / "out.raw"
    done = launch(f"filesrc location={VECTORS / name} ! mpadec ! filesink", out)
    assert done.returncode == 0, done.stdout + done.stderr
    assert out.read_bytes() == mpadec(VECTORS / name)


class Block(NamedTuple):
    """A buffer that reached the sink, with the caps it came under."""
    rate: int
    channels: int
    pts: int
    duration: int
    pcm: bytes


def collect(pipeline: Gst.Element) -> list[Block]:
    """What reaches the pipeline's appsink "out" from now on."""
    blocks = []

    def take(sink: Gst.Element) -> Gst.FlowReturn:
        sample = sink.emit("pull-sample")
        caps = sample.get_caps().get_structure(0)
        buffer = sample.get_buffer()
        blocks.append(Block(caps.get_int("rate")[1], caps.get_int("channels")[1], buffer.pts,
                            buffer.duration, buffer.extract_dup(0, buffer.get_size())))
        return Gst.FlowReturn.OK

    out = pipeline.get_by_name("out")
    out.set_property("emit-signals", True)
    out.connect("new-sample", take)
    return blocks


def pushed_blocks(stream: Path, seed: int, caps: str = "audio/mpeg, mpegversion=(int)1") -> tuple[list[Block], list[Gst.Message]]:
    """The element in push mode behind appsrc, fed the stream in pieces of random sizes (one byte
    to 5000), and what came out of it, with the messages posted on the way."""
    pipeline = Gst.parse_launch(f"appsrc name=source caps=\"{caps}\" format=bytes ! mpadec ! "
                                "appsink name=out sync=false")
    source = pipeline.get_by_name("source")
    blocks = collect(pipeline)
    pipeline.set_state(Gst.State.PLAYING)
    data = stream.read_bytes()
    pieces = random.Random(seed)
    at = 0
    while at < len(data):
        size = pieces.randint(1, 5000)
        source.emit("push-buffer", Gst.Buffer.new_wrapped(data[at:at + size]))
        at += size
    source.emit("end-of-stream")
    messages = run(pipeline)
    return blocks, messages


def pushed(stream: Path, seed: int, caps: str = "audio/mpeg, mpegversion=(int)1") -> tuple[bytes, list[Gst.Message]]:
    blocks, messages = pushed_blocks(stream, seed, caps)
    return b"".join(block.pcm for block in blocks), messages


@pytest.mark.parametrize("name", STREAMS + TAGGED)
def test_pushed_in_random_pieces_decodes_as_mpadec(name: str) -> None:
    for seed in (1, 2):
        pcm, messages = pushed(VECTORS / name, seed)
        assert messages[-1].type == Gst.MessageType.EOS, messages[-1].parse_error()
        assert pcm == mpadec(VECTORS / name), f"seed {seed}"


def test_pushed_damage_warns_and_junk_fails(tmp_path: Path) -> None:
    pcm, messages = pushed(VECTORS / DAMAGED, 3)
    assert messages[-1].type == Gst.MessageType.EOS
    warnings = [m.parse_warning()[0].message for m in messages
                if m.type == Gst.MessageType.WARNING]
    assert any(w.startswith("frame 81 (1.944 s): ") for w in warnings), warnings
    assert pcm == mpadec(VECTORS / DAMAGED)
    junk = tmp_path / "junk.mp3"
    junk.write_bytes(bytes(range(256)) * 40)
    _, messages = pushed(junk, 4)
    assert messages[-1].type == Gst.MessageType.ERROR
    assert "no MPEG audio frame" in messages[-1].parse_error()[0].message


@pytest.mark.parametrize("name", TAGGED)
def test_playbin_plays_tagged_files_as_mpadec(name: str, tmp_path: Path) -> None:
    out = tmp_path / "out.raw"
    messages = run(playbin(VECTORS / name, out))
    assert messages[-1].type == Gst.MessageType.EOS, messages[-1].parse_error()
    assert out.read_bytes() == mpadec(VECTORS / name)


def test_floats_and_the_add_ons_own_16_bits(tmp_path: Path) -> None:
    stream = VECTORS / "conformance/l2-fl10.bit"
    out = tmp_path / "out.raw"
    assert launch(f"filesrc location={stream} ! mpadec ! audio/x-raw,format=F32LE ! filesink",
                  out).returncode == 0
    assert out.read_bytes() == mpadec(stream, "--bits", "float")
    assert launch(f"filesrc location={stream} ! mpadec truncate=true ! filesink", out).returncode == 0
    assert out.read_bytes() == mpadec(stream, "--truncate")


@pytest.mark.parametrize("name, seconds", [("long/MEANDR_PHASE90.mp3", 1.5),
                                           ("streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit", 1.5),
                                           ("conformance/l2-fl10.bit", 0.9)])
def test_an_accurate_seek_in_playbin_gives_mpadec_start(name: str, seconds: float,
                                                        tmp_path: Path) -> None:
    """Through the README's example program."""
    out = tmp_path / "out.raw"
    subprocess.run([sys.executable, str(EXAMPLE), str(VECTORS / name), str(seconds), str(out)],
                   check=True, timeout=120)
    assert out.read_bytes() == mpadec(VECTORS / name, "--start", str(seconds))


def test_duration_and_tags(tmp_path: Path) -> None:
    stream = VECTORS / "streams/l3-nonstandard-id3v2.bit"
    pipeline = Gst.parse_launch(f"filesrc location={stream} ! mpadec name=decoder ! fakesink")
    prerolled = run(pipeline, Gst.MessageType.ASYNC_DONE, Gst.State.PAUSED)
    found, duration = pipeline.query_duration(Gst.Format.TIME)
    facts = json.loads(subprocess.run([MPADEC, "--info", "--json", str(stream)], check=True,
                                      capture_output=True, text=True).stdout)
    frames = len(mpadec(stream)) // 2 // facts["channels"]
    assert found and duration == frames * Gst.SECOND // facts["sample_rate"]
    messages = prerolled + run(pipeline)
    titles = [m.parse_tag().get_string(Gst.TAG_TITLE) for m in messages
              if m.type == Gst.MessageType.TAG]
    assert (True, "test title") in titles


def test_a_damaged_stream_plays_through_with_warnings(tmp_path: Path) -> None:
    stream = VECTORS / DAMAGED
    out = tmp_path / "out.raw"
    pipeline = Gst.parse_launch(f"filesrc location={stream} ! mpadec ! filesink location={out}")
    messages = run(pipeline)
    assert messages[-1].type == Gst.MessageType.EOS
    warnings = [m.parse_warning()[0].message for m in messages
                if m.type == Gst.MessageType.WARNING]
    assert any(w.startswith("frame 81 (1.944 s): ") for w in warnings), warnings
    assert out.read_bytes() == mpadec(stream)


def test_what_is_no_mpeg_audio_is_an_error_with_the_library_s_words(tmp_path: Path) -> None:
    junk = tmp_path / "junk.mp3"
    junk.write_bytes(bytes(range(256)) * 40)
    pipeline = Gst.parse_launch(f"filesrc location={junk} ! mpadec ! fakesink")
    messages = run(pipeline)
    assert messages[-1].type == Gst.MessageType.ERROR
    assert "no MPEG audio frame" in messages[-1].parse_error()[0].message


FUZZ_REGRESSIONS = Path(__file__).resolve().parents[2] / "fuzz" / "regressions"
HOSTILE = sorted([VECTORS / "streams" / p.name for p in (VECTORS / "streams").iterdir()] +
                 list(FUZZ_REGRESSIONS.glob("*/*")))


def assert_ends_cleanly(messages: list[Gst.Message]) -> None:
    assert messages[-1].type in (Gst.MessageType.EOS, Gst.MessageType.ERROR)
    if messages[-1].type == Gst.MessageType.ERROR:
        assert messages[-1].parse_error()[0].message.strip()


@pytest.mark.parametrize("stream", HOSTILE, ids=lambda p: f"{p.parent.name}/{p.name}")
def test_damaged_and_illegal_streams_end_cleanly_pulled_and_pushed(stream: Path) -> None:
    """Every damaged, cut, tagged and illegal stream and the fuzzers' regression inputs end with
    their end or an error message that says why, never a crash or a hang, whether the element
    pulls them or is pushed them."""
    pipeline = Gst.parse_launch(f"filesrc location={stream} ! mpadec ! fakesink")
    assert_ends_cleanly(run(pipeline))
    _, messages = pushed(stream, 5)
    assert_ends_cleanly(messages)


@pytest.mark.skipif(shutil.which("valgrind") is None, reason="no valgrind")
def test_a_pipeline_runs_clean_under_valgrind(tmp_path: Path) -> None:
    out = tmp_path / "out.raw"
    stream = VECTORS / DAMAGED
    done = subprocess.run(
        ["valgrind", "-q", "--error-exitcode=99", "gst-launch-1.0", "-q", "filesrc",
         f"location={stream}", "!", "mpadec", "!", "filesink", f"location={out}"],
        capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr[-4000:]
    assert out.read_bytes() == mpadec(stream)


def rate_change(tmp_path: Path) -> tuple[Path, Path, int]:
    """44.1 kHz mono followed by 22.05 kHz stereo: the file, its second part alone, and where
    the second part begins in the output, in nanoseconds."""
    first = (VECTORS / "generated/shine-44100-mono.mp3").read_bytes()
    joined = tmp_path / "joined.mp3"
    joined.write_bytes(first + (VECTORS / "generated/shine-22050-stereo.mp3").read_bytes())
    second = tmp_path / "second.mp3"
    second.write_bytes((VECTORS / "generated/shine-22050-stereo.mp3").read_bytes())
    samples = len(mpadec(joined, check=False)) // 2
    return joined, second, samples * Gst.SECOND // 44100


def pulled_blocks(stream: Path, seek: int | None = None) -> tuple[list[Block], list[Gst.Message]]:
    pipeline = Gst.parse_launch(f"filesrc location={stream} ! mpadec ! appsink name=out sync=false")
    blocks = collect(pipeline)
    messages = []
    if seek is not None:
        messages = run(pipeline, Gst.MessageType.ASYNC_DONE, Gst.State.PAUSED)
        blocks.clear()
        assert pipeline.seek_simple(Gst.Format.TIME, Gst.SeekFlags.FLUSH | Gst.SeekFlags.ACCURATE,
                                    seek)
    return blocks, messages + run(pipeline)


def assert_renegotiated(blocks: list[Block], first: bytes, second: Path, change: int) -> None:
    """Each part under caps of its own format, which come before its first buffer, the first
    part's PCM first, the second's mpadec's of that part alone, and the times running on over
    the change without a gap."""
    formats = [(b.rate, b.channels) for b in blocks]
    cut = formats.index((22050, 2))
    assert set(formats[:cut]) == {(44100, 1)} and set(formats[cut:]) == {(22050, 2)}
    assert b"".join(b.pcm for b in blocks[:cut]) == first
    assert b"".join(b.pcm for b in blocks[cut:]) == mpadec(second)
    assert blocks[cut].pts == change
    assert_times_run_on(blocks)


def assert_times_run_on(blocks: list[Block]) -> None:
    """Each buffer's duration is that of its samples, and the next begins where it ends."""
    for before, after in zip(blocks, blocks[1:]):
        assert after.pts == before.pts + before.duration
    for block in blocks:
        frames = len(block.pcm) // 2 // block.channels
        assert abs(block.duration - frames * Gst.SECOND / block.rate) < 1


def test_a_change_of_rate_and_channels_renegotiates_pulled_and_pushed(tmp_path: Path) -> None:
    joined, second, change = rate_change(tmp_path)
    blocks, messages = pulled_blocks(joined)
    assert messages[-1].type == Gst.MessageType.EOS, messages[-1].parse_error()
    assert_renegotiated(blocks, mpadec(joined, check=False), second, change)
    for seed in (6, 7):
        blocks, messages = pushed_blocks(joined, seed)
        assert messages[-1].type == Gst.MessageType.EOS, messages[-1].parse_error()
        assert_renegotiated(blocks, mpadec(joined, check=False), second, change)


def test_the_duration_and_seeks_span_every_part(tmp_path: Path) -> None:
    joined, second, change = rate_change(tmp_path)
    pipeline = Gst.parse_launch(f"filesrc location={joined} ! mpadec ! fakesink")
    run(pipeline, Gst.MessageType.ASYNC_DONE, Gst.State.PAUSED)
    tail = len(mpadec(second)) // 4
    assert pipeline.query_duration(Gst.Format.TIME) == (True, change + tail * Gst.SECOND // 22050)
    pipeline.set_state(Gst.State.NULL)
    blocks, messages = pulled_blocks(joined, int(1.5 * Gst.SECOND))
    assert messages[-1].type == Gst.MessageType.EOS, messages[-1].parse_error()
    assert_renegotiated(blocks, mpadec(joined, "--start", "1.5", check=False), second, change)
    blocks, messages = pulled_blocks(joined, change + Gst.SECOND)
    assert messages[-1].type == Gst.MessageType.EOS, messages[-1].parse_error()
    assert {(b.rate, b.channels) for b in blocks} == {(22050, 2)}
    assert blocks[0].pts == change + Gst.SECOND
    assert b"".join(b.pcm for b in blocks) == mpadec(second, "--start", "1")


def test_a_stream_that_widens_to_two_channels_renegotiates_pulled_and_pushed() -> None:
    """l3-he_mode: 10 single-channel frames, then two channels and at its end one again. The
    output has one channel up to the first change, as mpadec reading a pipe decodes it, and two
    from there on, as mpadec's output of the file has them, the last frames in both."""
    stream = VECTORS / "conformance/l3-he_mode.bit"
    whole = mpadec(stream)
    piped = subprocess.run([MPADEC, "-q", "-", "-o", "-", "--format", "raw"], check=True,
                           input=stream.read_bytes(), capture_output=True).stdout
    single = 10 * 1152
    left = b"".join(whole[at:at + 2] for at in range(0, single * 4, 4))
    for blocks, messages in (pulled_blocks(stream), pushed_blocks(stream, 8), pushed_blocks(stream, 9)):
        assert messages[-1].type == Gst.MessageType.EOS, messages[-1].parse_error()
        formats = [(b.rate, b.channels) for b in blocks]
        cut = formats.index((44100, 2))
        assert set(formats[:cut]) == {(44100, 1)} and set(formats[cut:]) == {(44100, 2)}
        mono = b"".join(b.pcm for b in blocks[:cut])
        assert mono == piped[:single * 2] == left
        assert b"".join(b.pcm for b in blocks[cut:]) == whole[single * 4:]
        assert blocks[cut].pts == single * Gst.SECOND // 44100
        assert_times_run_on(blocks)


def lame_crc(data: bytes) -> int:
    """The CRC-16 that guards LAME's tag extension."""
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def test_a_gapless_stream_widens_where_its_output_does(tmp_path: Path) -> None:
    """A LAME-tagged single-channel stream joined to a stereo one: the output widens to two
    channels where the first stereo frame's samples begin after the gapless start (576 + 529
    samples) is cut, the first sample whose channels differ in mpadec's output of the file."""
    tagged = (VECTORS / "streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit").read_bytes()
    # Its Info frame (joint stereo, 128 kbit/s, 417 bytes) made single channel: the tag moves up
    # behind the shorter side information, its checksum taken anew.
    info = bytearray(417)
    info[0:4] = bytes([0xFF, 0xFB, 0x90, 0xC4])
    info[21:21 + 156] = tagged[36:36 + 156]
    checksum_at = 21 + 120 + 34
    info[checksum_at:checksum_at + 2] = lame_crc(bytes(info[:checksum_at])).to_bytes(2, "big")
    mono = (VECTORS / "generated/shine-44100-mono.mp3").read_bytes()
    stream = tmp_path / "widening.mp3"
    stream.write_bytes(bytes(info) + mono + (VECTORS / "long/music_128k.mp3").read_bytes())
    whole = mpadec(stream)
    piped = subprocess.run([MPADEC, "-q", "-", "-o", "-", "--format", "raw"], check=True,
                           input=stream.read_bytes(), capture_output=True).stdout
    widens = len(mpadec(VECTORS / "generated/shine-44100-mono.mp3")) // 2 - 1105
    differ = next(at for at in range(0, len(whole), 4) if whole[at:at + 2] != whole[at + 2:at + 4])
    assert differ == widens * 4
    for blocks, messages in (pulled_blocks(stream), pushed_blocks(stream, 10)):
        assert messages[-1].type == Gst.MessageType.EOS, messages[-1].parse_error()
        cut = [b.channels for b in blocks].index(2)
        assert {b.channels for b in blocks[:cut]} == {1}
        assert b"".join(b.pcm for b in blocks[:cut]) == piped[:widens * 2]
        assert b"".join(b.pcm for b in blocks[cut:]) == whole[widens * 4:]
        assert blocks[cut].pts == widens * Gst.SECOND // 44100
        assert_times_run_on(blocks)
