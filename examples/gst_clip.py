"""Writes a clip of an MPEG audio file as raw 16-bit PCM, through GStreamer's playbin and the
mpadec element, from an exact seek:  python3 gst_clip.py SONG.mp3 SECONDS OUT.raw"""

import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst

Gst.init(None)
song, seconds, out = sys.argv[1], float(sys.argv[2]), sys.argv[3]
play = Gst.ElementFactory.make("playbin")
play.set_property("uri", Gst.filename_to_uri(song))
play.set_property("flags", 0x2)  # audio only
play.set_property("audio-sink", Gst.parse_bin_from_description(
    f"audioconvert ! audio/x-raw,format=S16LE ! filesink location={out}", True))
bus = play.get_bus()
play.set_state(Gst.State.PAUSED)
bus.timed_pop_filtered(Gst.CLOCK_TIME_NONE, Gst.MessageType.ASYNC_DONE | Gst.MessageType.ERROR)
play.seek_simple(Gst.Format.TIME, Gst.SeekFlags.FLUSH | Gst.SeekFlags.ACCURATE,
                 int(seconds * Gst.SECOND))
bus.timed_pop_filtered(Gst.CLOCK_TIME_NONE, Gst.MessageType.ASYNC_DONE | Gst.MessageType.ERROR)
play.set_state(Gst.State.PLAYING)
message = bus.timed_pop_filtered(Gst.CLOCK_TIME_NONE, Gst.MessageType.EOS | Gst.MessageType.ERROR)
play.set_state(Gst.State.NULL)
if message.type == Gst.MessageType.ERROR:
    sys.exit(f"gst_clip: {message.parse_error()[0].message}")
