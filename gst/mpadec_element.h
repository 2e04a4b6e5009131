// mpadec, a GStreamer element that decodes MPEG-1, MPEG-2 and MPEG-2.5 Layer I, II and III
// audio through the library and its add-on image.
//
// Where upstream can be read at any offset (a file through filesrc, also behind typefind in
// decodebin and playbin) the element pulls its input: every seek is exact to the sample, the
// duration is the stream's exact length and the tags are read where the stream has them.
// Where upstream only pushes, the element feeds what arrives, in pieces of any size, to the
// library's push decoder, which gives the same samples; a flush starts a new stream there.
// Either way it finds the frames itself (tags, junk, VBR header frames, resync), so it takes
// unparsed MPEG audio and files that typefind calls ID3 or APE tagged.
//
// The library ends a stream where its sampling rate changes; the element goes on with the frames
// after the change as a stream of their own, under new caps. Pulled, it learns the parts at the
// start, so the duration and seeks span them; pushed, it keeps the last bytes fed back and feeds
// them anew from the change's first frame. Where the frames widen from one channel to two, the
// output has one channel up to the first change and two from there on.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_MPADEC (gst_mpadec_get_type())
G_DECLARE_FINAL_TYPE(GstMpaDec, gst_mpadec, GST, MPADEC, GstElement)

GST_ELEMENT_REGISTER_DECLARE(mpadec);

G_END_DECLS
