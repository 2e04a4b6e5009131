#include "audio_decoder_addon.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common.h"
#include "decode_i386.h"
#include "engine.h"
#include "free_format.h"
#include "locker.h"

namespace {

constexpr int32 OUTPUT_BUFFER_SIZE = 32768;
// The engine decodes one frame per call, and the largest is one of floats.
static_assert(OUTPUT_BUFFER_SIZE >= MAX_FLOAT_FRAME_PCM_BYTES);
constexpr int SYNC_ATTEMPTS = 50;
// Longer than any line the add-on writes; a longer one would be cut, not overrun.
constexpr int LINE_ROOM = 256;
// Chunk start times are shifted by this much (microseconds) on their way to the output.
constexpr bigtime_t TIME_STAMP_OFFSET = 190000;
// Default output buffer length, in microseconds.
constexpr double DEFAULT_BUFFER_DURATION = 50000;

// The host's clock may stand anywhere in the 64-bit range: the sum wraps around, as the
// platform's addition does, where a signed overflow would be undefined.
bigtime_t later(bigtime_t time, int64 duration)
{
    return static_cast<bigtime_t>(static_cast<uint64>(time) + static_cast<uint64>(duration));
}

// Four header bytes as one word, the first most significant.
uint32 HeaderWord(const unsigned char* header)
{
    return static_cast<uint32>(header[0]) << 24 | static_cast<uint32>(header[1]) << 16 |
           static_cast<uint32>(header[2]) << 8 | header[3];
}

class AudioDecoder : public DecoderInterface {
public:
    AudioDecoder(GetNextChunk getNextChunk, void* cookie, DiagnosticSink sink, void* sinkCookie,
                 uint32 optionFlags = 0, FrameEventSink eventSink = nullptr,
                 void* eventCookie = nullptr);
    ~AudioDecoder() override;

    status_t SetInputFormat(const media_format& inputFormat) override;
    status_t SetOutputFormat(media_format* outputFormat) override;
    status_t Decode(void* buffer, int64* frameCount, media_header* header,
                    media_decode_info* info) override;

private:
    // A fresh engine decoding to sampleFormat, whose lines go where the decoder's go.
    void StartEngine(int32 sampleFormat);
    // One diagnostic line (the format without its newline) about the frame at offset: to the
    // sinks, or standard output.
    void Report(FrameFault fault, int64 offset, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // A line of the add-on's or of its engine's, to the event sink, else the line sink, else
    // standard output.
    void Tell(FrameFault fault, int64 offset, const char* line);
    static void TellEngineLine(FrameFault fault, const char* line, void* cookie);
    // What a line says happened, by why it was written: only the format is announced without
    // a fault.
    static FrameEventKind KindOf(FrameFault fault);
    // Where the frame the engine decodes, or last decoded, lies among the bytes taken.
    int64 FrameOffset() const;
    // The event of a frame that decoded whole, nothing said about it.
    void TellDecoded();
    status_t DecodeNextChunk();
    // The format of the frame the engine has just decoded, which its PCM in outputBuffer has.
    void TakeFrameFormat();
    // Decodes 16-bit samples from now on; the floats not yet handed out become theirs.
    void UseShortSamples();
    static int32 GetFrameLength(const unsigned char* header);
    // Also a free-format frame's, measured in the chunk, where freeFormat.
    static int32 FrameLengthAt(const unsigned char* chunk, int32 offset, int32 length,
                               bool freeFormat, int32 learnt);
    static bool IsValidStream(const unsigned char* chunk, int32 length, bool freeFormat);

    // Laid out by the header's raw codes: [version][layer][bitrate index] in kbit/s and
    // [version][sampling code] in Hz; 0 marks a combination that is not a usable header.
    static constexpr int32 bit_rate_table[4][4][16] = {
        {{},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0}},
        {{}, {}, {}, {}},
        {{},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0}},
        {{},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
         {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}},
    };
    static constexpr int32 frame_rate_table[4][4] = {
        {11025, 12000, 8000, 0},
        {0, 0, 0, 0},
        {22050, 24000, 16000, 0},
        {44100, 48000, 32000, 0},
    };

    EngineState engine;
    int32 outputLeft;
    unsigned char* outputPos;
    std::unique_ptr<unsigned char[]> outputBuffer;
    bigtime_t timeStamp;
    int32 bytesPerFrame;
    int32 frameRate;
    int32 bitRate;
    int32 channelCount;
    int32 bufferSize;
    DiagnosticSink diagnosticSink;
    void* diagnosticCookie;
    FrameEventSink eventSink;
    void* eventCookie;
    // Bytes of all the chunks taken, and where the last frame that something was said of lies.
    int64 takenBytes;
    int64 faultedFrame;
    // Whether SetOutputFormat has fixed engine.sample_format.
    bool sampleFormatChosen;
    // DECODER_* bits.
    uint32 optionFlags;
};

AudioDecoder::AudioDecoder(GetNextChunk getNextChunk, void* cookie, DiagnosticSink sink,
                           void* sinkCookie, uint32 optionFlags, FrameEventSink eventSink,
                           void* eventCookie)
    : DecoderInterface(getNextChunk, cookie),
      diagnosticSink(sink),
      diagnosticCookie(sinkCookie),
      eventSink(eventSink),
      eventCookie(eventCookie),
      takenBytes(0),
      faultedFrame(-1),
      optionFlags(optionFlags)
{
    // A function-local static is created exactly once even when the first two decoders
    // are constructed at the same moment; its destruction is registered at exit.
    static BLocker initLocker;
    static bool initDone = false;

    initLocker.Lock();
    if (!initDone) {
        InitTelvar();
        initDone = true;
    }
    initLocker.Unlock();

    // Until the host chooses, frames decode to floats, which give exactly the 16-bit samples
    // too: the first frame, decoded to learn the format, is then right for either.
    StartEngine(SAMPLES_FLOAT32);

    outputLeft = 0;
    outputPos = nullptr;
    outputBuffer = std::make_unique_for_overwrite<unsigned char[]>(OUTPUT_BUFFER_SIZE);
    timeStamp = 0;
    bytesPerFrame = 0;
    frameRate = 0;
    bitRate = 0;
    channelCount = 0;
    bufferSize = 0;
    sampleFormatChosen = false;
}

AudioDecoder::~AudioDecoder()
{
    ExitMP3(engine);
}

void AudioDecoder::StartEngine(int32 sampleFormat)
{
    InitMP3(engine);
    set_diagnostic_sink(engine, diagnosticSink || eventSink ? TellEngineLine : nullptr, this);
    engine.sample_format = sampleFormat;
    engine.check_crc = (optionFlags & DECODER_CHECK_CRC) != 0;
    engine.free_format = (optionFlags & DECODER_FREE_FORMAT) != 0;
}

void AudioDecoder::Report(FrameFault fault, int64 offset, const char* format, ...)
{
    char line[LINE_ROOM];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    Tell(fault, offset, line);
}

void AudioDecoder::Tell(FrameFault fault, int64 offset, const char* line)
{
    const FrameEventKind kind = KindOf(fault);
    if (kind == FRAME_LOST || kind == FRAME_DAMAGED)
        faultedFrame = offset;
    if (eventSink) {
        const FrameEvent event{sizeof(FrameEvent), kind, fault, offset, line};
        eventSink(&event, eventCookie);
    } else if (diagnosticSink) {
        diagnosticSink(line, diagnosticCookie);
    } else {
        std::fprintf(stdout, "%s\n", line);
    }
}

void AudioDecoder::TellEngineLine(FrameFault fault, const char* line, void* cookie)
{
    auto& decoder = *static_cast<AudioDecoder*>(cookie);
    decoder.Tell(fault, decoder.FrameOffset(), line);
}

FrameEventKind AudioDecoder::KindOf(FrameFault fault)
{
    switch (fault) {
    case FAULT_BIG_VALUES_CLAMPED:
    case FAULT_BAND_CLAMPED:
    case FAULT_STEREO_BOUNDARY_CLAMPED:
        return FRAME_DAMAGED;
    case FAULT_NONE:
    case FAULT_NO_FIRST_FRAME:
        return FRAME_FORMAT;
    case FAULT_SOURCE_ENDED:
    case FAULT_HOST_MISUSE:
    case FAULT_OUT_OF_MEMORY:
        return DECODER_NOTE;
    default:
        return FRAME_LOST;
    }
}

int64 AudioDecoder::FrameOffset() const
{
    // The engine's input is the newest of the bytes taken.
    return takenBytes - (engine.appended_bytes - engine.frame_start);
}

void AudioDecoder::TellDecoded()
{
    const int64 offset = FrameOffset();
    if (eventSink && offset != faultedFrame) {
        const FrameEvent event{sizeof(FrameEvent), FRAME_DECODED, FAULT_NONE, offset, nullptr};
        eventSink(&event, eventCookie);
    }
}

int32 AudioDecoder::GetFrameLength(const unsigned char* header)
{
    if (header[0] != 0xFF || (header[1] & 0xE0) != 0xE0)
        return -1;

    const int version = (header[1] >> 3) & 0x3;
    const int layer = (header[1] >> 1) & 0x3;
    const int bitrateIndex = header[2] >> 4;
    const int samplingCode = (header[2] >> 2) & 0x3;
    const int32 padding = (header[2] >> 1) & 0x1;

    const int32 kbps = bit_rate_table[version][layer][bitrateIndex];
    const int32 hz = frame_rate_table[version][samplingCode];
    if (kbps == 0 || hz == 0)
        return -1;

    switch (layer) {
    case 3:
        return (12000 * kbps / hz + padding) * 4;
    case 2:
        return 144000 * kbps / hz + padding;
    default:
        return (version == 3 ? 144000 : 72000) * kbps / hz + padding;
    }
}

int32 AudioDecoder::FrameLengthAt(const unsigned char* chunk, int32 offset, int32 length,
                                  bool freeFormat, int32 learnt)
{
    const unsigned char* header = chunk + offset;
    const uint32 word = HeaderWord(header);
    if (!freeFormat || !is_free_format_header(word))
        return GetFrameLength(header);
    const int32 measured = free_format_length(
        word, [header](int32 at) { return header[at]; }, length - offset, learnt);
    return measured > 0 ? measured : -1;
}

bool AudioDecoder::IsValidStream(const unsigned char* chunk, int32 length, bool freeFormat)
{
    if (length < 4)
        return false;
    const int32 first = FrameLengthAt(chunk, 0, length, freeFormat, 0);
    if (first < 0 || first + 4 > length)
        return false;

    const unsigned char* second = chunk + first;
    // A free-format stream keeps its length, as the host that found the frames measured them.
    const uint32 firstWord = HeaderWord(chunk);
    const int32 secondLength =
        FrameLengthAt(chunk, first, length, freeFormat,
                      is_free_format(firstWord) ? first - padding_bytes(firstWord) : 0);
    if (secondLength < 0 || first + secondLength + 4 > length)
        return false;
    auto version = [](const unsigned char* header) { return (header[1] >> 3) & 0x3; };
    auto layer = [](const unsigned char* header) { return (header[1] >> 1) & 0x3; };
    if (version(second) != version(chunk))
        return false;

    const unsigned char* third = second + secondLength;
    if (GetFrameLength(third) < 0 && !(freeFormat && is_free_format_header(HeaderWord(third))))
        return false;
    return version(third) == version(chunk) && layer(third) == layer(second);
}

void AudioDecoder::TakeFrameFormat()
{
    if (freqs[engine.frame.sample_rate_index] == 0)
        return;
    frameRate = freqs[engine.frame.sample_rate_index];
    channelCount = engine.frame.channels;
    bytesPerFrame = sample_bytes(engine.sample_format) * channelCount;
}

void AudioDecoder::UseShortSamples()
{
    // Each 16-bit sample lands at or before the float it comes from.
    const int32 samples = outputLeft / static_cast<int32>(sizeof(float));
    for (int32 i = 0; i < samples; i++) {
        float value;
        std::memcpy(&value, outputPos + i * sizeof value, sizeof value);
        const int16_t sample = float_to_sample16(value);
        std::memcpy(outputBuffer.get() + i * sizeof sample, &sample, sizeof sample);
    }
    outputPos = outputBuffer.get();
    outputLeft = samples * static_cast<int32>(sizeof(int16_t));
    engine.sample_format = SAMPLES_INT16;
}

status_t AudioDecoder::DecodeNextChunk()
{
    int32 done = 0;
    if (decodeMP3(engine, nullptr, 0, outputBuffer.get(), OUTPUT_BUFFER_SIZE, &done) == MP3_OK) {
        TellDecoded();
        TakeFrameFormat();
        outputPos = outputBuffer.get();
        outputLeft = done;
        return B_OK;
    }

    const void* chunk = nullptr;
    uint32 size = 0;
    media_header chunkHeader{};
    for (int attempt = 1;; attempt++) {
        // A decoder made without a callback has no source: it fails like one that ran dry.
        const status_t status =
            getNextChunk != nullptr ? getNextChunk(&chunk, &size, &chunkHeader, cookie) : B_ERROR;
        if (status != B_OK) {
            Report(FAULT_SOURCE_ENDED, FrameOffset(), "AudioDecoder: GetNextChunk failed");
            return status;
        }
        const int64 chunkOffset = takenBytes;
        takenBytes += size;
        // A null chunk or one too long for the engine's sizes cannot be in sync.
        if (chunk != nullptr && size <= INT32_MAX &&
            IsValidStream(static_cast<const unsigned char*>(chunk), static_cast<int32>(size),
                          (optionFlags & DECODER_FREE_FORMAT) != 0))
            break;
        Report(FAULT_CHUNK_OUT_OF_SYNC, chunkOffset, "AudioDecoder: lost sync");
        if (attempt == SYNC_ATTEMPTS) {
            Report(FAULT_SYNC_FAILED, chunkOffset, "AudioDecoder: Sync failed");
            return B_ERROR;
        }
    }

    timeStamp = later(chunkHeader.start_time, TIME_STAMP_OFFSET);

    done = 0;
    const int32 result =
        decodeMP3(engine, static_cast<const unsigned char*>(chunk), static_cast<int32>(size),
                  outputBuffer.get(), OUTPUT_BUFFER_SIZE, &done);
    if (result == MP3_ERR) {
        // Both lines are about the frame the engine gave up on, which its reset forgets.
        const int64 failed = FrameOffset();
        Report(FAULT_DECODE_FAILED, failed, "mp3Decoder::Decode: decodeMP3 returned MP3_ERR");
        Report(FAULT_ENGINE_RESET, failed, "AudioDecoder: Reset after decoding error");
        const int32 sampleFormat = engine.sample_format;
        ExitMP3(engine);
        StartEngine(sampleFormat);
        outputLeft = 0;
        outputPos = nullptr;
        return B_ERROR;
    }
    // Waiting for more data, the engine may already hold the header of a frame whose PCM
    // does not exist yet.
    if (result == MP3_OK) {
        TellDecoded();
        TakeFrameFormat();
    }

    outputPos = outputBuffer.get();
    outputLeft = done;
    return B_OK;
}

status_t AudioDecoder::SetInputFormat(const media_format& /*inputFormat*/)
{
    if (DecodeNextChunk() != B_OK) {
        Report(FAULT_NO_FIRST_FRAME, FrameOffset(),
               "AudioDecoder::SetInputFormat failed, can't decode first chunk");
        return B_ERROR;
    }

    const FrameInfo& frame = engine.frame;
    bitRate = tabsel_123[frame.lsf][frame.layer - 1][frame.bitrate_index] * 1000;
    // A free-format frame's rate is its length over its time.
    if (frame.bitrate_index == 0) {
        const int32 samples = frame.layer == 1 ? 384 : frame.layer == 3 && frame.lsf ? 576 : 1152;
        bitRate = static_cast<int32>(static_cast<int64>(engine.free_format_length) * 8 * frameRate /
                                     samples);
    }

    Report(FAULT_NONE, FrameOffset(),
           "AudioDecoder::SetInputFormat: channels %d, bitrate %d, framerate %d", channelCount,
           bitRate, frameRate);
    return B_OK;
}

status_t AudioDecoder::SetOutputFormat(media_format* outputFormat)
{
    if (outputFormat == nullptr)
        return B_BAD_VALUE;
    // Without a decoded first frame the sample frame size below would be zero.
    if (channelCount == 0) {
        Report(FAULT_HOST_MISUSE, FrameOffset(),
               "AudioDecoder::SetOutputFormat: no input format yet");
        return B_ERROR;
    }

    media_raw_audio_format& raw = outputFormat->u.raw_audio;
    // Floats when the host asks for them, 16-bit samples for any other request, written into
    // the record for the host to see. The first answer holds for the stream: the PCM decoded
    // before a later one is in its samples.
    const int32 sampleFormat = sampleFormatChosen            ? engine.sample_format
                               : raw.format == B_AUDIO_FLOAT ? SAMPLES_FLOAT32
                                                             : SAMPLES_INT16;
    const uint32 sampleFrameBytes =
        static_cast<uint32>(sample_bytes(sampleFormat)) * static_cast<uint32>(channelCount);
    // A buffer that holds no sample frame, or one whose size Decode cannot count in 32
    // signed bits, would end the stream at once: the host is told, and may ask again.
    if (raw.buffer_size != 0 && raw.buffer_size < sampleFrameBytes) {
        Report(FAULT_HOST_MISUSE, FrameOffset(),
               "AudioDecoder::SetOutputFormat: buffer size %u is less than one sample "
               "frame of %u bytes",
               raw.buffer_size, sampleFrameBytes);
        return B_BAD_VALUE;
    }
    if (raw.buffer_size > static_cast<uint32>(INT32_MAX)) {
        Report(FAULT_HOST_MISUSE, FrameOffset(),
               "AudioDecoder::SetOutputFormat: buffer size %u is above %d bytes", raw.buffer_size,
               INT32_MAX);
        return B_BAD_VALUE;
    }

    outputFormat->type = B_MEDIA_RAW_AUDIO;
    raw.frame_rate = static_cast<float>(frameRate);
    raw.channel_count = static_cast<uint32>(channelCount);
    raw.format = sampleFormat == SAMPLES_FLOAT32 ? B_AUDIO_FLOAT : B_AUDIO_SHORT;
    raw.byte_order = B_MEDIA_LITTLE_ENDIAN;

    if (raw.buffer_size == 0) {
        const auto frames = static_cast<uint32>(frameRate * DEFAULT_BUFFER_DURATION / 1000000);
        raw.buffer_size = (raw.format & B_AUDIO_SIZE_MASK) * raw.channel_count * frames;
    } else {
        raw.buffer_size = raw.buffer_size / sampleFrameBytes * sampleFrameBytes;
    }

    if (raw.channel_mask == 0)
        raw.channel_mask = channelCount == 1 ? B_CHANNEL_LEFT : B_CHANNEL_LEFT | B_CHANNEL_RIGHT;

    if (!sampleFormatChosen && sampleFormat == SAMPLES_INT16)
        UseShortSamples();
    sampleFormatChosen = true;
    bytesPerFrame = static_cast<int32>(sampleFrameBytes);
    bufferSize = static_cast<int32>(raw.buffer_size);
    return B_OK;
}

status_t AudioDecoder::Decode(void* buffer, int64* frameCount, media_header* header,
                              media_decode_info* /*info*/)
{
    if (frameCount == nullptr || header == nullptr || (buffer == nullptr && bufferSize > 0))
        return B_BAD_VALUE;
    // Without a decoded first frame the clock below would divide by zero.
    if (bytesPerFrame == 0 || frameRate == 0) {
        Report(FAULT_HOST_MISUSE, FrameOffset(), "AudioDecoder::Decode: no input format yet");
        return B_ERROR;
    }

    status_t status = B_LAST_BUFFER_ERROR;
    int32 left = bufferSize;
    int32 produced = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    // The format of the PCM in this buffer: one buffer holds one, and the PCM of the next
    // format waits for the next call.
    int32 bufferFrameRate = frameRate;
    int32 bufferChannelCount = channelCount;

    header->start_time = timeStamp;

    // Only whole sample frames of the format in force fit: room a format change has left
    // smaller than one stays empty.
    while (left >= bytesPerFrame) {
        if (outputLeft == 0) {
            status = DecodeNextChunk();
            if (status != B_OK)
                break;
            if (frameRate != bufferFrameRate || channelCount != bufferChannelCount) {
                if (produced > 0)
                    break;
                // The buffer begins the new format, at the time of its first sample.
                bufferFrameRate = frameRate;
                bufferChannelCount = channelCount;
                header->start_time = timeStamp;
            }
            continue;
        }
        const int32 room = left - left % bytesPerFrame;
        const int32 n = outputLeft < room ? outputLeft : room;
        std::memcpy(out + produced, outputPos, static_cast<size_t>(n));
        outputPos += n;
        outputLeft -= n;
        left -= n;
        produced += n;

        const int32 frames = n / bytesPerFrame;
        timeStamp = later(timeStamp, static_cast<int64>(frames) * 1000000 / frameRate);
    }

    const int32 bufferFrameBytes = sample_bytes(engine.sample_format) * bufferChannelCount;
    *frameCount = produced / bufferFrameBytes;

    header->type = B_MEDIA_RAW_AUDIO;
    header->size_used = static_cast<uint32>(bufferFrameBytes * *frameCount);
    header->u.raw_audio.frame_rate = static_cast<float>(bufferFrameRate);
    header->u.raw_audio.channel_count = static_cast<uint32>(bufferChannelCount);

    if (produced > 0)
        return B_OK;
    // The negotiated buffer cannot hold a sample frame of the format the stream has changed
    // to: the host has to ask for a larger one.
    if (left > 0 && left < bytesPerFrame) {
        Report(FAULT_HOST_MISUSE, FrameOffset(),
               "AudioDecoder::Decode: buffer size %d is less than one sample frame of %d "
               "bytes",
               bufferSize, bytesPerFrame);
        return B_BAD_VALUE;
    }
    return status;
}

// A host's record may be shorter than this image's: the fields it lacks are off.
uint32 OptionFlags(const DecoderOptions* options)
{
    return options != nullptr && options->size >= offsetof(DecoderOptions, flags) + sizeof(uint32)
               ? options->flags
               : 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) DecoderInterface*
instantiate_mpeg2_audio_decoder(GetNextChunk getNextChunk, void* cookie)
{
    return new AudioDecoder(getNextChunk, cookie, nullptr, nullptr);
}

extern "C" __attribute__((visibility("default"))) DecoderInterface*
instantiate_mpeg2_audio_decoder_with_diagnostics(GetNextChunk getNextChunk, void* cookie,
                                                 DiagnosticSink sink, void* sinkCookie)
{
    return new AudioDecoder(getNextChunk, cookie, sink, sinkCookie);
}

extern "C" __attribute__((visibility("default"))) DecoderInterface*
instantiate_mpeg2_audio_decoder_with_options(GetNextChunk getNextChunk, void* cookie,
                                             DiagnosticSink sink, void* sinkCookie,
                                             const DecoderOptions* options)
{
    return new AudioDecoder(getNextChunk, cookie, sink, sinkCookie, OptionFlags(options));
}

extern "C" __attribute__((visibility("default"))) DecoderInterface*
instantiate_mpeg2_audio_decoder_with_events(GetNextChunk getNextChunk, void* cookie,
                                            FrameEventSink sink, void* sinkCookie,
                                            const DecoderOptions* options)
{
    return new AudioDecoder(getNextChunk, cookie, nullptr, nullptr, OptionFlags(options), sink,
                            sinkCookie);
}
