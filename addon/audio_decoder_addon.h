// All a host includes to use the MPEG audio decoder add-on image.
#pragma once

#include "frame_fault.h"
#include "media_defs.h"

// The host's chunk source. On success (0) it points *chunk at the next compressed
// chunk, stores its length through size and fills header for it.
typedef status_t (*GetNextChunk)(const void** chunk, uint32* size, media_header* header,
                                 void* cookie);

class DecoderInterface {
public:
    DecoderInterface(GetNextChunk getNextChunk, void* cookie)
        : cookie(cookie),
          getNextChunk(getNextChunk)
    {
    }
    DecoderInterface(const DecoderInterface&) = delete;
    DecoderInterface& operator=(const DecoderInterface&) = delete;
    virtual ~DecoderInterface() {}

    // Learns the stream's format by decoding its first frame.
    virtual status_t SetInputFormat(const media_format& inputFormat) = 0;
    // Fills in the raw-audio output format; the host may preset buffer_size and channel_mask,
    // and format: B_AUDIO_FLOAT gets 32-bit float samples, anything else 16-bit ones, and
    // format says which. The first answer's samples hold for the whole stream.
    // A buffer_size below one sample frame or above INT32_MAX gets B_BAD_VALUE and the record
    // is left alone: the host may ask again.
    virtual status_t SetOutputFormat(media_format* outputFormat) = 0;
    // Fills buffer with up to buffer_size bytes of interleaved little-endian PCM in the
    // negotiated samples: whole sample frames of one format, which header states.
    // B_BAD_VALUE when the stream has changed to a format of which the buffer holds no
    // sample frame.
    virtual status_t Decode(void* buffer, int64* frameCount, media_header* header,
                            media_decode_info* info) = 0;

protected:
    void* cookie;
    GetNextChunk getNextChunk;
};

// The factory. A decoder it makes writes its own diagnostic lines to standard output and its
// engine's to standard error.
#define MPEG_AUDIO_DECODER_FACTORY "instantiate_mpeg2_audio_decoder"
typedef DecoderInterface* (*InstantiateDecoder)(GetNextChunk getNextChunk, void* cookie);

extern "C" DecoderInterface* instantiate_mpeg2_audio_decoder(GetNextChunk getNextChunk,
                                                             void* cookie);

// Receives one diagnostic line of a decoder, its own or its engine's: one call per line, the
// line without its newline, on the thread that called the decoder. cookie is the value given
// with the sink. It must not throw.
typedef void (*DiagnosticSink)(const char* line, void* cookie);

// The factory, with a sink for all of the decoder's diagnostic lines; a null sink leaves them
// where the plain factory's decoders write them. An image older than this symbol lacks it:
// looking it up fails, and the host knows its lines go to the standard streams.
#define MPEG_AUDIO_DECODER_FACTORY_WITH_DIAGNOSTICS                                                \
    "instantiate_mpeg2_audio_decoder_with_diagnostics"
typedef DecoderInterface* (*InstantiateDecoderWithDiagnostics)(GetNextChunk getNextChunk,
                                                               void* cookie, DiagnosticSink sink,
                                                               void* sinkCookie);

extern "C" DecoderInterface*
instantiate_mpeg2_audio_decoder_with_diagnostics(GetNextChunk getNextChunk, void* cookie,
                                                 DiagnosticSink sink, void* sinkCookie);

// What a decoder does beyond what the plain factories' decoders do; each is off unless asked
// for.
struct DecoderOptions {
    uint32 size;   // sizeof(DecoderOptions) where the host was built: the fields past it are off
    uint32 flags;  // DECODER_* bits
};
// A protected frame whose CRC word does not match its header and side information decodes to
// a frame of silence, after the engine's line "CRC check failed: the frame is muted".
#define DECODER_CHECK_CRC 0x1u
// A free-format frame (bitrate index 0, which other decoders refuse) is taken: its length is
// the distance to the next header of the stream in the chunk, as a host that found the frames
// has measured it. A chunk's first free-format frame must be followed by another header in it.
#define DECODER_FREE_FORMAT 0x2u

// The factory with a diagnostic sink, as above, and options (null: none). An image older than
// this symbol lacks it.
#define MPEG_AUDIO_DECODER_FACTORY_WITH_OPTIONS "instantiate_mpeg2_audio_decoder_with_options"
typedef DecoderInterface* (*InstantiateDecoderWithOptions)(GetNextChunk getNextChunk, void* cookie,
                                                           DiagnosticSink sink, void* sinkCookie,
                                                           const DecoderOptions* options);

extern "C" DecoderInterface*
instantiate_mpeg2_audio_decoder_with_options(GetNextChunk getNextChunk, void* cookie,
                                             DiagnosticSink sink, void* sinkCookie,
                                             const DecoderOptions* options);

// What happened to a frame, as one event record says.
enum FrameEventKind : int32 {
    FRAME_DECODED = 0,  // its PCM is whole and nothing was wrong with it; the record has no line
    FRAME_LOST = 1,     // its PCM, or the rest of it, is lost, or silence stands for it
    FRAME_DAMAGED = 2,  // a value out of range was clamped and decoding went on
    FRAME_FORMAT = 3,   // the stream's format, learnt by decoding it (FAULT_NO_FIRST_FRAME: not)
    DECODER_NOTE = 4,   // about no frame of the stream: the source ended, a call out of order
};

// One event of a decoder: what happened to which frame, and why. Valid during the call that
// hands it out.
struct FrameEvent {
    uint32 size;  // sizeof(FrameEvent) where the image was built: read no field past it
    FrameEventKind kind;
    FrameFault fault;
    // The frame's first byte among all the bytes of the chunks the decoder has taken, from 0:
    // the frame the event is about, or, for a note, the frame the decoder has reached.
    int64 offset;
    // The line the other factories' decoders write for it, without its newline; null for
    // FRAME_DECODED.
    const char* line;
};

// Receives one event record of a decoder, on the thread that called the decoder. cookie is the
// value given with the sink. It must not throw.
typedef void (*FrameEventSink)(const FrameEvent* event, void* cookie);

// The factory with options, as above, whose decoder hands every event to sink with sinkCookie
// as a record: each line it would write, and a record without a line for each frame that
// decodes whole. A null sink leaves the lines where the plain factory's decoders write them.
// An image older than this symbol lacks it.
#define MPEG_AUDIO_DECODER_FACTORY_WITH_EVENTS "instantiate_mpeg2_audio_decoder_with_events"
typedef DecoderInterface* (*InstantiateDecoderWithEvents)(GetNextChunk getNextChunk, void* cookie,
                                                          FrameEventSink sink, void* sinkCookie,
                                                          const DecoderOptions* options);

extern "C" DecoderInterface*
instantiate_mpeg2_audio_decoder_with_events(GetNextChunk getNextChunk, void* cookie,
                                            FrameEventSink sink, void* sinkCookie,
                                            const DecoderOptions* options);
