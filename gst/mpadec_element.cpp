#include "mpadec_element.h"

#include <gst/audio/audio.h>
#include <gst/tag/tag.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <mpeg-audio-decoder/mpeg_audio.h>

GST_DEBUG_CATEGORY_STATIC(mpadec_debug);
#define GST_CAT_DEFAULT mpadec_debug

namespace {

// Sample frames a buffer carries: four of the longest frames.
constexpr std::size_t BLOCK_FRAMES = 4 * 1152;
constexpr int LINK_TRIES = 200;
constexpr gulong LINK_WAIT_US = 10'000;
// Parts of a pulled stream, each in a sampling rate of its own, that the element decodes one
// after the other; at the last one's change the stream ends with the library's error.
constexpr std::size_t MOST_PARTS = 64;
// Pushed bytes kept back for a new decoder at a change of sampling rate, which the push decoder
// finds a few frames after it was fed them.
constexpr std::size_t HELD_BYTES = 1 << 20;
// The decoder's own delay, which the library's gapless start leaves out with the encoder's, while
// the place of a change of channel count counts it.
constexpr guint64 DECODER_DELAY = 529;

enum { PROP_0, PROP_GAPLESS, PROP_TRUNCATE, PROP_IGNORE_CRC };

// A diagnostic line the stream gave while it read.
struct Said {
    std::string line;
    bool from_reader = false;
    bool dated = false;
    guint64 frame = 0;
    double seconds = 0;
};

// A run of frames in one sampling rate, which the library reads as a stream of its own.
struct Part {
    guint64 byte_offset = 0;
    GstClockTime start = 0;
    int rate = 0;
    guint64 samples = 0;
};

}  // namespace

struct _GstMpaDec {
    GstElement parent;
    GstPad* sinkpad;
    GstPad* srcpad;

    gboolean gapless;
    gboolean truncate;
    gboolean ignore_crc;

    mpa_stream* stream;         // the input pulled at any offset
    mpa_decoder* decoder;       // the input pushed to the element
    gboolean started;           // the output's caps say the current part's format
    gboolean announced;         // the stream start has gone downstream
    guint64 base;               // where the pulled stream's part begins in the input, in bytes
    guint64 offset;             // where the stream reads next, from base
    std::vector<Part>* parts;   // of the pulled stream
    std::size_t part;           // the one the stream reads
    GstClockTime part_start;    // when the first sample of the part decoded now plays
    std::vector<guint8>* held;  // the last bytes pushed, from held_from in the decoder's input
    guint64 held_from;
    gboolean flushed;        // the push decoder has been told the input ends
    GstFlowReturn upstream;  // how the last pull went
    gboolean floats;         // F32LE out, for downstream that takes no S16LE
    int rate;
    int channels;          // of the output's caps
    int decoded_channels;  // of what the library reads
    guint64 mono_until;    // the part's first sample frames, single channel where it reads two
    GstSegment segment;
    gboolean send_segment;
    gboolean discont;
    guint64 damage_seen;
    std::vector<Said>* said;  // since the last read
    gboolean pushed;          // a buffer has gone out since the stream began
};

// GLib's type macros cast as C does.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
G_DEFINE_TYPE(GstMpaDec, gst_mpadec, GST_TYPE_ELEMENT)
#pragma GCC diagnostic pop
GST_ELEMENT_REGISTER_DEFINE(mpadec, "mpadec", GST_RANK_PRIMARY, GST_TYPE_MPADEC)

namespace {

GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("audio/mpeg, mpegversion = (int) 1; application/x-id3; "
                                            "application/x-apetag"));

GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) { S16LE, F32LE }, "
                    "layout = (string) interleaved, rate = (int) [ 8000, 48000 ], "
                    "channels = (int) [ 1, 2 ]"));

GstMpaDec* element_of(void* context)
{
    return static_cast<GstMpaDec*>(context);
}

std::size_t pull(void* context, void* buffer, std::size_t size)
{
    GstMpaDec* self = element_of(context);
    GstBuffer* got = nullptr;
    self->upstream = gst_pad_pull_range(self->sinkpad, self->base + self->offset,
                                        static_cast<guint>(size), &got);
    if (self->upstream == GST_FLOW_EOS)
        return 0;
    if (self->upstream != GST_FLOW_OK)
        return static_cast<std::size_t>(-1);
    const gsize copied = gst_buffer_extract(got, 0, buffer, size);
    gst_buffer_unref(got);
    self->offset += copied;
    return copied;
}

int seek_to(void* context, std::uint64_t offset)
{
    element_of(context)->offset = offset;
    return 0;
}

void take_line(void* context, const mpa_diagnostic* diagnostic)
{
    GstMpaDec* self = element_of(context);
    self->said->push_back({diagnostic->line, diagnostic->source == MPA_FROM_READER,
                           diagnostic->has_frame != 0, diagnostic->frame, diagnostic->seconds});
}

// The output format downstream takes: 16-bit where it can, else floats.
gboolean downstream_wants_floats(GstMpaDec* self)
{
    GstCaps* allowed = gst_pad_get_allowed_caps(self->srcpad);
    if (!allowed)
        return FALSE;
    GstCaps* s16 = gst_caps_from_string("audio/x-raw, format = (string) S16LE");
    const gboolean floats = !gst_caps_can_intersect(allowed, s16);
    gst_caps_unref(s16);
    gst_caps_unref(allowed);
    return floats;
}

// The decoders' lines said while the damage count rose are about the damage, and the reader's
// notes (a frame left out, a cut end) are about the input: each is a warning, dated by its frame
// where it has one. The decoders' other lines are their account of their own steps.
void warn_of_damage(GstMpaDec* self)
{
    mpa_damage damage{};
    damage.struct_size = sizeof damage;
    const mpa_status known = self->stream ? mpa_get_damage(self->stream, &damage)
                                          : mpa_decoder_get_damage(self->decoder, &damage);
    const bool more = known == MPA_OK && damage.frames > self->damage_seen;
    if (more)
        self->damage_seen = damage.frames;
    for (const Said& said : *self->said) {
        if (!said.from_reader && !more)
            continue;
        if (said.dated)
            GST_ELEMENT_WARNING(self, STREAM, DECODE,
                                ("frame %" G_GUINT64_FORMAT " (%.3f s): %s", said.frame,
                                 said.seconds, said.line.c_str()),
                                (nullptr));
        else
            GST_ELEMENT_WARNING(self, STREAM, DECODE, ("%s", said.line.c_str()), (nullptr));
    }
    self->said->clear();
}

// The library's options from the properties, for the samples downstream takes, in channels (an
// mpa_channel_choice).
mpa_options library_options(GstMpaDec* self, int channels)
{
    mpa_options options;
    mpa_options_init(&options, sizeof options);
    options.gapless = self->gapless;
    options.samples = self->floats ? MPA_SAMPLES_FLOAT32 : MPA_SAMPLES_INT16;
    options.rounding = self->truncate ? MPA_ROUND_TRUNCATE : MPA_ROUND_NEAREST;
    options.crc = !self->ignore_crc;
    options.channels = channels;
    options.diagnostics = take_line;
    options.diagnostics_context = self;
    return options;
}

GstClockTime time_of(GstMpaDec* self, guint64 sample_frame)
{
    return gst_util_uint64_scale_int(sample_frame, GST_SECOND, self->rate);
}

// A stream of the input read from byte base on; its handle also where the open fails.
mpa_status open_at(GstMpaDec* self, guint64 base, mpa_stream** stream)
{
    const mpa_options options = library_options(self, MPA_CHANNELS_AS_STREAM);
    self->base = base;
    self->offset = 0;
    return mpa_open_callbacks(pull, seek_to, self, &options, stream);
}

// The format and length of the part a stream reads, and where the part after it begins (0 where
// none does).
gboolean learn_part(mpa_stream* stream, Part* part, guint64* next)
{
    mpa_facts facts{};
    facts.struct_size = sizeof facts;
    mpa_change change{};
    change.struct_size = sizeof change;
    if (mpa_get_facts(stream, &facts) != MPA_OK ||
        mpa_get_change(stream, MPA_FORMAT_CHANGE, &change) != MPA_OK)
        return FALSE;
    part->rate = mpa_sample_rate(stream);
    part->samples = facts.samples;
    *next = change.found ? part->byte_offset + change.byte_offset : 0;
    return TRUE;
}

// The parts of the pulled stream, each learnt from a stream opened where it begins, after the
// first, which the open stream reads and whose reading place is kept; the exact duration where
// every part's length is known.
void learn_parts(GstMpaDec* self)
{
    self->parts->assign(1, Part{});
    guint64 next = 0;
    if (!learn_part(self->stream, &self->parts->front(), &next)) {
        self->parts->front().rate = mpa_sample_rate(self->stream);
        return;
    }
    const guint64 offset = self->offset;
    while (next > self->parts->back().byte_offset && self->parts->size() < MOST_PARTS) {
        const Part& last = self->parts->back();
        Part part;
        part.byte_offset = next;
        part.start = last.start + gst_util_uint64_scale_int(last.samples, GST_SECOND, last.rate);
        mpa_stream* probe = nullptr;
        const gboolean known =
            open_at(self, next, &probe) == MPA_OK && learn_part(probe, &part, &next);
        mpa_close(probe);
        if (!known)
            break;
        self->parts->push_back(part);
    }
    self->base = 0;
    self->offset = offset;
    const Part& last = self->parts->back();
    self->segment.duration =
        last.start + gst_util_uint64_scale_int(last.samples, GST_SECOND, last.rate);
}

// A stream read in two channels whose first frames have one, as pushed input always is, goes out
// in one up to its first change of channel count (counted in the output, whose gapless start has
// lost the delays), and in two from there on.
void learn_channels(GstMpaDec* self)
{
    mpa_facts facts{};
    facts.struct_size = sizeof facts;
    mpa_change change{};
    change.struct_size = sizeof change;
    const gboolean known =
        self->stream
            ? mpa_get_facts(self->stream, &facts) == MPA_OK &&
                  mpa_get_change(self->stream, MPA_CHANNEL_CHANGE, &change) == MPA_OK
            : mpa_decoder_get_facts(self->decoder, &facts) == MPA_OK &&
                  mpa_decoder_get_change(self->decoder, MPA_CHANNEL_CHANGE, &change) == MPA_OK;
    const guint64 cut = self->gapless && facts.encoder_delay >= 0
                            ? static_cast<guint64>(facts.encoder_delay) + DECODER_DELAY
                            : 0;
    if (!known || self->decoded_channels != 2 || facts.mode != MPA_SINGLE_CHANNEL)
        self->mono_until = 0;
    else
        self->mono_until =
            change.found ? change.sample - std::min(cut, change.sample) : G_MAXUINT64;
}

int channels_at(GstMpaDec* self, guint64 position)
{
    return position < self->mono_until ? 1 : self->decoded_channels;
}

gboolean open_stream(GstMpaDec* self)
{
    self->floats = downstream_wants_floats(self);
    const mpa_status status = open_at(self, 0, &self->stream);
    if (status != MPA_OK) {
        if (self->upstream != GST_FLOW_FLUSHING)
            GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, ("%s", mpa_error_message(self->stream)),
                              (nullptr));
        mpa_close(self->stream);
        self->stream = nullptr;
        return FALSE;
    }
    learn_parts(self);
    self->part = 0;
    self->part_start = 0;
    self->rate = self->parts->front().rate;
    self->decoded_channels = mpa_channels(self->stream);
    learn_channels(self);
    self->channels = channels_at(self, 0);
    return TRUE;
}

// The pulled stream from the start of another part on, whose first sample plays at start; the
// output's caps follow its format. Where it cannot be opened the stream reads on as it was.
gboolean switch_part(GstMpaDec* self, std::size_t index, GstClockTime start)
{
    const guint64 base = self->base;
    const guint64 offset = self->offset;
    const Part& part = (*self->parts)[index];
    mpa_stream* stream = nullptr;
    if (open_at(self, part.byte_offset, &stream) != MPA_OK) {
        GST_WARNING_OBJECT(self, "part %zu: %s", index, mpa_error_message(stream));
        mpa_close(stream);
        self->base = base;
        self->offset = offset;
        return FALSE;
    }
    mpa_close(self->stream);
    self->stream = stream;
    self->part = index;
    self->part_start = start;
    self->rate = part.rate;
    self->decoded_channels = mpa_channels(stream);
    learn_channels(self);
    self->channels = channels_at(self, 0);
    self->started = FALSE;
    self->damage_seen = 0;
    return TRUE;
}

// ID3v2 and ID3v1 tags read where the library found them, through GStreamer's own parsers.
GstTagList* stream_tags(GstMpaDec* self, const mpa_facts& facts)
{
    GstTagList* tags = gst_tag_list_new_empty();
    for (std::size_t i = 0; i < facts.tag_count; i++) {
        mpa_tag tag{};
        tag.struct_size = sizeof tag;
        if (mpa_get_tag(self->stream, i, &tag) != MPA_OK || tag.length > 16 * 1024 * 1024)
            continue;
        const std::string kind = tag.kind;
        GstBuffer* bytes = nullptr;
        if (gst_pad_pull_range(self->sinkpad, tag.offset, static_cast<guint>(tag.length), &bytes) !=
            GST_FLOW_OK)
            continue;
        GstTagList* found = nullptr;
        if (kind.rfind("ID3v2", 0) == 0) {
            found = gst_tag_list_from_id3v2_tag(bytes);
        } else if (kind == "ID3v1") {
            GstMapInfo map;
            if (gst_buffer_map(bytes, &map, GST_MAP_READ)) {
                if (map.size >= 128)
                    found = gst_tag_list_new_from_id3v1(map.data);
                gst_buffer_unmap(bytes, &map);
            }
        }
        gst_buffer_unref(bytes);
        if (found) {
            gst_tag_list_insert(tags, found, GST_TAG_MERGE_KEEP);
            gst_tag_list_unref(found);
        }
    }
    gst_tag_list_add(tags, GST_TAG_MERGE_KEEP, GST_TAG_AUDIO_CODEC,
                     facts.layer == 3   ? "MPEG-1 Layer 3 (MP3)"
                     : facts.layer == 2 ? "MPEG-1 Layer 2 (MP2)"
                                        : "MPEG-1 Layer 1 (MP1)",
                     GST_TAG_BITRATE, static_cast<guint>(facts.average_bitrate_kbps * 1000),
                     nullptr);
    return tags;
}

// The caps of the part decoded now, which go before its first buffer; before the first part's,
// the stream start, and after them a pulled stream's tags.
gboolean start_output(GstMpaDec* self)
{
    if (!self->announced) {
        gchar* id = gst_pad_create_stream_id(self->srcpad, GST_ELEMENT(self), nullptr);
        gst_pad_push_event(self->srcpad, gst_event_new_stream_start(id));
        g_free(id);
    }
    GstAudioInfo info;
    gst_audio_info_set_format(&info, self->floats ? GST_AUDIO_FORMAT_F32LE : GST_AUDIO_FORMAT_S16LE,
                              self->rate, self->channels, nullptr);
    GstCaps* caps = gst_audio_info_to_caps(&info);
    const gboolean set = gst_pad_set_caps(self->srcpad, caps);
    gst_caps_unref(caps);
    if (!set) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr),
                          ("downstream takes neither S16LE nor F32LE at %d Hz", self->rate));
        return FALSE;
    }
    mpa_facts facts{};
    facts.struct_size = sizeof facts;
    if (!self->announced && self->stream && mpa_get_facts(self->stream, &facts) == MPA_OK)
        gst_pad_push_event(self->srcpad, gst_event_new_tag(stream_tags(self, facts)));
    self->announced = TRUE;
    self->started = TRUE;
    return TRUE;
}

void end_output(GstMpaDec* self)
{
    gst_pad_push_event(self->srcpad, gst_event_new_eos());
    gst_pad_pause_task(self->sinkpad);
}

std::size_t sample_size(GstMpaDec* self)
{
    return self->floats ? sizeof(float) : sizeof(std::int16_t);
}

// Up to a block of PCM, read from the stream or the push decoder; none where the read fails,
// which *status says.
GstBuffer* read_block(GstMpaDec* self, std::size_t* frames, mpa_status* status)
{
    const std::size_t frame_size =
        static_cast<std::size_t>(self->decoded_channels) * sample_size(self);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, BLOCK_FRAMES * frame_size, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    auto* floats = reinterpret_cast<float*>(map.data);
    auto* samples = reinterpret_cast<std::int16_t*>(map.data);
    if (self->stream)
        *status = self->floats ? mpa_read_float(self->stream, floats, BLOCK_FRAMES, frames)
                               : mpa_read(self->stream, samples, BLOCK_FRAMES, frames);
    else
        *status = self->floats ? mpa_decoder_read_float(self->decoder, floats, BLOCK_FRAMES, frames)
                               : mpa_decoder_read(self->decoder, samples, BLOCK_FRAMES, frames);
    gst_buffer_unmap(buffer, &map);
    if (*status != MPA_OK) {
        gst_buffer_unref(buffer);
        return nullptr;
    }
    gst_buffer_resize(buffer, 0, *frames * frame_size);
    return buffer;
}

// The times and place of a buffer of frames sample frames from the first.
void stamp(GstMpaDec* self, GstBuffer* buffer, guint64 first, std::size_t frames)
{
    GST_BUFFER_PTS(buffer) = self->part_start + time_of(self, first);
    GST_BUFFER_DURATION(buffer) =
        self->part_start + time_of(self, first + frames) - GST_BUFFER_PTS(buffer);
    GST_BUFFER_OFFSET(buffer) = first;
    GST_BUFFER_OFFSET_END(buffer) = first + frames;
    if (self->discont) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        self->discont = FALSE;
    }
    self->segment.position = GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer);
}

GstFlowReturn push(GstMpaDec* self, GstBuffer* buffer)
{
    // decodebin links a decoder's source pad through to its exposed pad from a thread of its
    // own, and may do so just after the first buffer is pushed, which then finds no peer: the
    // first buffer waits a little for the link rather than ending the stream.
    GstFlowReturn flow;
    for (int tries = 0;; tries++) {
        flow = gst_pad_push(self->srcpad, gst_buffer_ref(buffer));
        if (flow != GST_FLOW_NOT_LINKED || self->pushed || tries == LINK_TRIES)
            break;
        g_usleep(LINK_WAIT_US);
    }
    gst_buffer_unref(buffer);
    self->pushed = self->pushed || flow == GST_FLOW_OK;
    return flow;
}

// The first channel of the first frames of a block of two.
GstBuffer* first_channel(GstMpaDec* self, GstBuffer* block, std::size_t frames)
{
    const std::size_t size = sample_size(self);
    GstBuffer* mono = gst_buffer_new_allocate(nullptr, frames * size, nullptr);
    GstMapInfo from;
    GstMapInfo to;
    gst_buffer_map(block, &from, GST_MAP_READ);
    gst_buffer_map(mono, &to, GST_MAP_WRITE);
    for (std::size_t frame = 0; frame < frames; frame++)
        std::memcpy(to.data + frame * size, from.data + 2 * frame * size, size);
    gst_buffer_unmap(mono, &to);
    gst_buffer_unmap(block, &from);
    return mono;
}

// A buffer of frames sample frames from the first, in that many channels, after caps that say
// them.
GstFlowReturn send(GstMpaDec* self, GstBuffer* buffer, int channels, guint64 first,
                   std::size_t frames)
{
    if (!self->started || channels != self->channels) {
        self->channels = channels;
        if (!start_output(self)) {
            gst_buffer_unref(buffer);
            return GST_FLOW_NOT_NEGOTIATED;
        }
    }
    stamp(self, buffer, first, frames);
    return push(self, buffer);
}

// A block read from the first sample frame on goes out as the output's channels are there: its
// single-channel frames in one, the others as read.
GstFlowReturn deliver(GstMpaDec* self, GstBuffer* block, guint64 first, std::size_t frames)
{
    if (self->mono_until == G_MAXUINT64)
        learn_channels(self);
    const std::size_t mono =
        first < self->mono_until
            ? static_cast<std::size_t>(std::min<guint64>(frames, self->mono_until - first))
            : 0;
    GstFlowReturn flow = GST_FLOW_OK;
    if (mono > 0)
        flow = send(self, first_channel(self, block, mono), 1, first, mono);
    if (flow == GST_FLOW_OK && frames > mono) {
        const std::size_t frame_size = 2 * sample_size(self);
        GstBuffer* rest =
            mono == 0 ? gst_buffer_ref(block)
                      : gst_buffer_copy_region(block, GST_BUFFER_COPY_MEMORY, mono * frame_size,
                                               (frames - mono) * frame_size);
        flow = send(self, rest, self->decoded_channels, first + mono, frames - mono);
    }
    gst_buffer_unref(block);
    return flow;
}

// What the pull loop does after a push that did not go through.
void pulled_flow(GstMpaDec* self, GstFlowReturn flow)
{
    if (flow == GST_FLOW_OK)
        return;
    GST_DEBUG_OBJECT(self, "pausing: %s", gst_flow_get_name(flow));
    if (flow == GST_FLOW_EOS || flow == GST_FLOW_FLUSHING) {
        if (flow == GST_FLOW_EOS)
            gst_pad_push_event(self->srcpad, gst_event_new_eos());
        gst_pad_pause_task(self->sinkpad);
        return;
    }
    if (flow == GST_FLOW_NOT_LINKED || flow < GST_FLOW_EOS)
        GST_ELEMENT_FLOW_ERROR(self, flow);
    end_output(self);
}

void loop(gpointer context)
{
    GstMpaDec* self = element_of(context);
    if ((!self->stream && !open_stream(self)) || (!self->started && !start_output(self))) {
        if (self->upstream == GST_FLOW_FLUSHING)
            gst_pad_pause_task(self->sinkpad);
        else
            end_output(self);
        return;
    }
    if (self->send_segment) {
        gst_pad_push_event(self->srcpad, gst_event_new_segment(&self->segment));
        self->send_segment = FALSE;
    }
    const guint64 first = mpa_position(self->stream);
    std::size_t frames = 0;
    mpa_status status = MPA_OK;
    GstBuffer* buffer = read_block(self, &frames, &status);
    const std::string why = buffer ? "" : mpa_error_message(self->stream);
    warn_of_damage(self);
    if (status == MPA_ERROR_FORMAT_CHANGE && self->part + 1 < self->parts->size() &&
        switch_part(self, self->part + 1, self->part_start + time_of(self, first)))
        return;
    if (!buffer || frames == 0) {
        if (buffer)
            gst_buffer_unref(buffer);
        if (!buffer && self->upstream == GST_FLOW_FLUSHING) {
            gst_pad_pause_task(self->sinkpad);
            return;
        }
        if (!buffer)
            GST_ELEMENT_ERROR(self, STREAM, DECODE, ("%s", why.c_str()), (nullptr));
        end_output(self);
        return;
    }
    pulled_flow(self, deliver(self, buffer, first, frames));
}

// An exact seek in the pulled stream: to the sample frame nearest the time asked for, however
// the seek's flags ask, as mpadec --start gives it.
gboolean seek(GstMpaDec* self, GstEvent* event)
{
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType start_type, stop_type;
    gint64 start, stop;
    gst_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
    if (format != GST_FORMAT_TIME || rate != 1.0 || !self->stream)
        return FALSE;
    const gboolean flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
    const guint32 seqnum = gst_event_get_seqnum(event);
    if (flush) {
        GstEvent* flush_start = gst_event_new_flush_start();
        gst_event_set_seqnum(flush_start, seqnum);
        gst_pad_push_event(self->srcpad, gst_event_ref(flush_start));
        gst_pad_push_event(self->sinkpad, flush_start);
    } else {
        gst_pad_pause_task(self->sinkpad);
    }
    GST_PAD_STREAM_LOCK(self->sinkpad);
    if (flush) {
        GstEvent* flush_stop = gst_event_new_flush_stop(TRUE);
        gst_event_set_seqnum(flush_stop, seqnum);
        gst_pad_push_event(self->srcpad, gst_event_ref(flush_stop));
        gst_pad_push_event(self->sinkpad, flush_stop);
    }
    gboolean done = FALSE;
    gst_segment_do_seek(&self->segment, rate, format, flags, start_type, start, stop_type, stop,
                        nullptr);
    std::size_t part = self->parts->size() - 1;
    while (part > 0 && (*self->parts)[part].start > self->segment.start)
        part--;
    const gboolean in_part =
        part == self->part || switch_part(self, part, (*self->parts)[part].start);
    const guint64 target = gst_util_uint64_scale_int_round(self->segment.start - self->part_start,
                                                           self->rate, GST_SECOND);
    self->damage_seen = 0;
    if (in_part && mpa_seek(self->stream, target) == MPA_OK) {
        self->segment.start = self->part_start + time_of(self, target);
        self->segment.time = self->segment.start;
        self->segment.position = self->segment.start;
        done = TRUE;
    } else {
        GST_WARNING_OBJECT(self, "seek failed: %s", mpa_error_message(self->stream));
    }
    self->send_segment = TRUE;
    self->discont = TRUE;
    gst_pad_start_task(self->sinkpad, loop, self, nullptr);
    GST_PAD_STREAM_UNLOCK(self->sinkpad);
    return done;
}

gboolean src_event(GstPad* pad, GstObject* parent, GstEvent* event)
{
    GstMpaDec* self = GST_MPADEC(parent);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK &&
        GST_PAD_MODE(self->sinkpad) == GST_PAD_MODE_PULL) {
        const gboolean done = seek(self, event);
        gst_event_unref(event);
        return done;
    }
    return gst_pad_event_default(pad, parent, event);
}

gboolean src_query(GstPad* pad, GstObject* parent, GstQuery* query)
{
    GstMpaDec* self = GST_MPADEC(parent);
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION: {
        GstFormat format;
        gst_query_parse_duration(query, &format, nullptr);
        if (format != GST_FORMAT_TIME || !GST_CLOCK_TIME_IS_VALID(self->segment.duration))
            return FALSE;
        gst_query_set_duration(query, format, static_cast<gint64>(self->segment.duration));
        return TRUE;
    }
    case GST_QUERY_POSITION: {
        GstFormat format;
        gst_query_parse_position(query, &format, nullptr);
        if (format != GST_FORMAT_TIME || !self->stream)
            return FALSE;
        gst_query_set_position(query, format, static_cast<gint64>(self->segment.position));
        return TRUE;
    }
    case GST_QUERY_SEEKING: {
        GstFormat format;
        gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
        gst_query_set_seeking(query, format, format == GST_FORMAT_TIME && self->stream, 0,
                              static_cast<gint64>(self->segment.duration));
        return TRUE;
    }
    default:
        return gst_pad_query_default(pad, parent, query);
    }
}

gboolean sink_activate(GstPad* pad, GstObject* parent)
{
    GstQuery* query = gst_query_new_scheduling();
    gboolean pull = gst_pad_peer_query(pad, query) &&
                    gst_query_has_scheduling_mode_with_flags(query, GST_PAD_MODE_PULL,
                                                             GST_SCHEDULING_FLAG_SEEKABLE);
    gst_query_unref(query);
    GST_DEBUG_OBJECT(parent, "activating in %s mode", pull ? "pull" : "push");
    return gst_pad_activate_mode(pad, pull ? GST_PAD_MODE_PULL : GST_PAD_MODE_PUSH, TRUE);
}

void close_stream(GstMpaDec* self)
{
    self->pushed = FALSE;
    mpa_close(self->stream);
    self->stream = nullptr;
    mpa_decoder_close(self->decoder);
    self->decoder = nullptr;
    self->parts->clear();
    self->part = 0;
    self->base = 0;
    self->part_start = 0;
    self->held->clear();
    self->held_from = 0;
    self->flushed = FALSE;
    self->started = FALSE;
    self->announced = FALSE;
    self->damage_seen = 0;
    self->said->clear();
    gst_segment_init(&self->segment, GST_FORMAT_TIME);
    self->send_segment = TRUE;
    self->discont = TRUE;
    self->upstream = GST_FLOW_OK;
}

gboolean sink_activate_mode(GstPad* pad, GstObject* parent, GstPadMode mode, gboolean active)
{
    GstMpaDec* self = GST_MPADEC(parent);
    if (mode == GST_PAD_MODE_PUSH) {
        if (!active)
            close_stream(self);
        return TRUE;
    }
    if (mode != GST_PAD_MODE_PULL)
        return FALSE;
    if (active)
        return gst_pad_start_task(pad, loop, self, nullptr);
    const gboolean stopped = gst_pad_stop_task(pad);
    close_stream(self);
    return stopped;
}

// At a change of sampling rate the decoder starts anew from the change's first frame, fed the
// bytes kept back from there on; its output goes on where the part before ended.
gboolean restart_at_change(GstMpaDec* self)
{
    mpa_change change{};
    change.struct_size = sizeof change;
    if (mpa_decoder_get_change(self->decoder, MPA_FORMAT_CHANGE, &change) != MPA_OK ||
        !change.found || change.byte_offset == 0 || change.byte_offset < self->held_from ||
        change.byte_offset - self->held_from > self->held->size())
        return FALSE;
    self->part_start += time_of(self, mpa_decoder_position(self->decoder));
    self->held->erase(self->held->begin(),
                      self->held->begin() +
                          static_cast<std::ptrdiff_t>(change.byte_offset - self->held_from));
    self->held_from = 0;
    self->started = FALSE;
    self->damage_seen = 0;
    return mpa_decoder_reset(self->decoder) == MPA_OK &&
           mpa_decoder_feed(self->decoder, self->held->data(), self->held->size()) == MPA_OK &&
           (!self->flushed || mpa_decoder_flush(self->decoder) == MPA_OK);
}

// What the push decoder has decoded of the bytes fed so far, pushed downstream once its format
// is known, each part of the stream after its caps; the flow of the last push.
GstFlowReturn push_decoded(GstMpaDec* self)
{
    for (;;) {
        if (!self->started) {
            int rate = 0;
            int channels = 0;
            if (mpa_decoder_get_format(self->decoder, &rate, &channels) != MPA_OK) {
                GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE,
                                  ("%s", mpa_decoder_error_message(self->decoder)), (nullptr));
                return GST_FLOW_ERROR;
            }
            if (rate == 0)
                return GST_FLOW_OK;
            self->rate = rate;
            self->decoded_channels = channels;
            learn_channels(self);
            self->channels = channels_at(self, mpa_decoder_position(self->decoder));
            if (!start_output(self))
                return GST_FLOW_NOT_NEGOTIATED;
        }
        if (self->send_segment) {
            gst_pad_push_event(self->srcpad, gst_event_new_segment(&self->segment));
            self->send_segment = FALSE;
        }
        const guint64 first = mpa_decoder_position(self->decoder);
        std::size_t frames = 0;
        mpa_status status = MPA_OK;
        GstBuffer* buffer = read_block(self, &frames, &status);
        if (!buffer) {
            const std::string why = mpa_decoder_error_message(self->decoder);
            warn_of_damage(self);
            if (status == MPA_ERROR_FORMAT_CHANGE && restart_at_change(self))
                continue;
            GST_ELEMENT_ERROR(self, STREAM, DECODE, ("%s", why.c_str()), (nullptr));
            return GST_FLOW_ERROR;
        }
        warn_of_damage(self);
        if (frames == 0) {
            gst_buffer_unref(buffer);
            return GST_FLOW_OK;
        }
        if (const GstFlowReturn flow = deliver(self, buffer, first, frames); flow != GST_FLOW_OK)
            return flow;
    }
}

// The bytes kept back for a change of sampling rate: the last ones fed, more than any change the
// decoder has yet to find lies behind.
void trim_held(GstMpaDec* self)
{
    if (self->held->size() <= 2 * HELD_BYTES)
        return;
    const std::size_t dropped = self->held->size() - HELD_BYTES;
    self->held->erase(self->held->begin(),
                      self->held->begin() + static_cast<std::ptrdiff_t>(dropped));
    self->held_from += dropped;
}

// Bytes pushed from upstream, in pieces of any size, fed to the push decoder.
GstFlowReturn chain(GstPad*, GstObject* parent, GstBuffer* buffer)
{
    GstMpaDec* self = GST_MPADEC(parent);
    if (!self->decoder) {
        self->floats = downstream_wants_floats(self);
        // Two channels, so that a stream whose frames widen to two can follow them.
        const mpa_options options = library_options(self, MPA_CHANNELS_STEREO);
        if (mpa_decoder_open(&options, &self->decoder) != MPA_OK) {
            GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("%s", mpa_decoder_error_message(self->decoder)),
                              (nullptr));
            gst_buffer_unref(buffer);
            return GST_FLOW_ERROR;
        }
    }
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_READ);
    self->held->insert(self->held->end(), map.data, map.data + map.size);
    const mpa_status fed = mpa_decoder_feed(self->decoder, map.data, map.size);
    gst_buffer_unmap(buffer, &map);
    gst_buffer_unref(buffer);
    if (fed != MPA_OK) {
        GST_ELEMENT_ERROR(self, STREAM, DECODE, ("%s", mpa_decoder_error_message(self->decoder)),
                          (nullptr));
        return GST_FLOW_ERROR;
    }
    const GstFlowReturn flow = push_decoded(self);
    trim_held(self);
    return flow;
}

// Pushed input: its end decodes the last frames, a flush starts a new stream, and the output's
// own stream start, caps and segment stand in for upstream's.
gboolean sink_event(GstPad* pad, GstObject* parent, GstEvent* event)
{
    GstMpaDec* self = GST_MPADEC(parent);
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_EOS:
        self->flushed = TRUE;
        if (self->decoder && mpa_decoder_flush(self->decoder) == MPA_OK)
            push_decoded(self);
        return gst_pad_event_default(pad, parent, event);
    case GST_EVENT_FLUSH_STOP:
        if (self->decoder)
            mpa_decoder_reset(self->decoder);
        self->held->clear();
        self->held_from = 0;
        self->flushed = FALSE;
        self->part_start = 0;
        self->started = FALSE;
        self->announced = FALSE;
        self->pushed = FALSE;
        self->damage_seen = 0;
        gst_segment_init(&self->segment, GST_FORMAT_TIME);
        self->send_segment = TRUE;
        self->discont = TRUE;
        return gst_pad_event_default(pad, parent, event);
    case GST_EVENT_STREAM_START:
    case GST_EVENT_CAPS:
    case GST_EVENT_SEGMENT:
        gst_event_unref(event);
        return TRUE;
    default:
        return gst_pad_event_default(pad, parent, event);
    }
}

void set_property(GObject* object, guint id, const GValue* value, GParamSpec* property)
{
    GstMpaDec* self = GST_MPADEC(object);
    switch (id) {
    case PROP_GAPLESS:
        self->gapless = g_value_get_boolean(value);
        break;
    case PROP_TRUNCATE:
        self->truncate = g_value_get_boolean(value);
        break;
    case PROP_IGNORE_CRC:
        self->ignore_crc = g_value_get_boolean(value);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, property);
    }
}

void get_property(GObject* object, guint id, GValue* value, GParamSpec* property)
{
    GstMpaDec* self = GST_MPADEC(object);
    switch (id) {
    case PROP_GAPLESS:
        g_value_set_boolean(value, self->gapless);
        break;
    case PROP_TRUNCATE:
        g_value_set_boolean(value, self->truncate);
        break;
    case PROP_IGNORE_CRC:
        g_value_set_boolean(value, self->ignore_crc);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, property);
    }
}

void finalize(GObject* object)
{
    GstMpaDec* self = GST_MPADEC(object);
    mpa_close(self->stream);
    mpa_decoder_close(self->decoder);
    delete self->said;
    delete self->parts;
    delete self->held;
    G_OBJECT_CLASS(gst_mpadec_parent_class)->finalize(object);
}

}  // namespace

static void gst_mpadec_class_init(GstMpaDecClass* klass)
{
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    object_class->set_property = set_property;
    object_class->get_property = get_property;
    object_class->finalize = finalize;
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(
        object_class, PROP_GAPLESS,
        g_param_spec_boolean("gapless", "Gapless",
                             "Leave out the encoder delay and padding a LAME tag announces, and "
                             "the decoder's own delay",
                             TRUE, flags));
    g_object_class_install_property(
        object_class, PROP_TRUNCATE,
        g_param_spec_boolean("truncate", "Truncate",
                             "16-bit samples truncated toward zero, the add-on's own, rather than "
                             "rounded to nearest",
                             FALSE, flags));
    g_object_class_install_property(
        object_class, PROP_IGNORE_CRC,
        g_param_spec_boolean("ignore-crc", "Ignore CRC",
                             "Decode protected frames whose CRC check fails as they are, rather "
                             "than as silence",
                             FALSE, flags));
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(
        element_class, "MPEG audio decoder", "Codec/Decoder/Audio",
        "Decodes MPEG-1, MPEG-2 and MPEG-2.5 Layer I, II and III audio through the MPEG audio "
        "decoder add-on, exact to the sample",
        "MPEG audio decoder add-on");
    GST_DEBUG_CATEGORY_INIT(mpadec_debug, "mpadec", 0, "MPEG audio decoder add-on");
}

static void gst_mpadec_init(GstMpaDec* self)
{
    self->gapless = TRUE;
    self->said = new std::vector<Said>;
    self->parts = new std::vector<Part>;
    self->held = new std::vector<guint8>;
    self->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
    gst_pad_set_activate_function(self->sinkpad, sink_activate);
    gst_pad_set_activatemode_function(self->sinkpad, sink_activate_mode);
    gst_pad_set_chain_function(self->sinkpad, chain);
    gst_pad_set_event_function(self->sinkpad, sink_event);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
    self->srcpad = gst_pad_new_from_static_template(&src_template, "src");
    gst_pad_set_event_function(self->srcpad, src_event);
    gst_pad_set_query_function(self->srcpad, src_query);
    gst_pad_use_fixed_caps(self->srcpad);
    gst_element_add_pad(GST_ELEMENT(self), self->srcpad);
    close_stream(self);
}
