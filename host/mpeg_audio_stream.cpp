// The public Stream over the host's data path: a frame index (seekable sources) or a frame
// scanner (sources read once), the chunker, one add-on decoder and the gapless trimmer, whose
// output waits in a queue for the caller's buffer.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "addon_decoder.h"
#include "chunker.h"
#include "frame_index.h"
#include "frame_scanner.h"
#include "gapless_trimmer.h"
#include "host_error.h"
#include "indexed_frames.h"
#include "library_addon.h"
#include "library_samples.h"
#include "mpeg_audio.hpp"
#include "pcm_queue.h"
#include "random_access_source.h"
#include "warm_up_lines.h"

namespace mpeg_audio {

namespace {

// The trimmer's end lies at most this far before the last decoded sample (LAME's padding is
// 12 bits): a position this far before what the index has reached lies inside the stream.
constexpr std::uint64_t END_MARGIN_SAMPLES = 8192;

// Runs f, turning the host's errors into the library's.
template <typename F>
decltype(auto) translated(F&& f)
{
    try {
        return f();
    } catch (const HostError& error) {
        throw Error(error.what());
    }
}

Version version_of(MpegVersion version)
{
    switch (version) {
    case MpegVersion::mpeg1:
        return Version::mpeg1;
    case MpegVersion::mpeg2:
        return Version::mpeg2;
    default:
        return Version::mpeg25;
    }
}

mpeg_audio::VbrHeaderKind kind_of(::VbrHeaderKind kind)
{
    switch (kind) {
    case ::VbrHeaderKind::xing:
        return mpeg_audio::VbrHeaderKind::xing;
    case ::VbrHeaderKind::info:
        return mpeg_audio::VbrHeaderKind::info;
    default:
        return mpeg_audio::VbrHeaderKind::vbri;
    }
}

void write_to_standard_error(std::string_view line)
{
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

// The output's span among the decoded samples. Seeking across a change of layer would need the
// index to follow each part's decoder from that part's own start; the output stops there
// instead, where the first part's decoder ends.
OutputSpan library_span(const StreamInfo& info, bool gapless)
{
    OutputSpan span = output_span(info, gapless);
    if (info.layer_change)
        span.end = std::min(span.end, first_part_end(info, gapless));
    return span;
}

}  // namespace

struct Stream::State {
    Options options;
    std::shared_ptr<const AddonImage> image;
    // A seekable source is indexed as far as reading and seeking need; another is scanned once.
    // Shared with the twins of read_all once the index is complete, when the source can be
    // read from many threads at once (a file, memory).
    std::shared_ptr<RandomAccessSource> random;
    std::shared_ptr<ByteSource> bytes;
    std::shared_ptr<FrameIndex> index;
    bool shareable = false;
    std::unique_ptr<FrameScanner> scanner;

    std::unique_ptr<IndexedFrames> indexed;
    std::unique_ptr<Chunker> chunks;
    std::unique_ptr<AddonDecoder> decoder;
    PcmQueue queue;
    std::unique_ptr<GaplessTrimmer> trimmer;
    PcmFormat format{};

    std::uint64_t position = 0;      // output sample frame of the next read
    std::uint64_t to_drop = 0;       // sample frames at the queue's front before position
    // Where the output ends, set by a seek once the index knows the end: a warm-up that starts
    // less than three frames before it gets silent frames from the chunker for the add-on,
    // which must not stand in for frames that a decode from the start loses.
    std::uint64_t output_end = UINT64_MAX;
    bool decoded_all = false;
    std::uint64_t decoded_count = 0;  // sample frames the decoder gave, read once from the start
    bool from_start = false;          // the decoder started at the stream's first frame
    std::exception_ptr failure;      // to throw once the PCM before it has been read
    Facts known{};

    const StreamInfo& info() const { return index ? index->info() : scanner->info(); }
    OutputSpan span(bool gapless) const { return library_span(info(), gapless); }
    // Where the output ends is known: the stream has been scanned, or its layer changes.
    bool end_known() const { return index->is_complete() || info().layer_change; }
    std::size_t frame_bytes() const
    {
        return sample_bytes(host_type(options.samples)) * static_cast<std::size_t>(format.channels);
    }

    void open(const Options& chosen)
    {
        options = chosen;
        if (!options.diagnostics)
            options.diagnostics = write_to_standard_error;
        image = std::make_shared<const AddonImage>(
            options.addon.empty() ? default_addon_path() : options.addon);
        if (random) {
            bytes = std::make_unique<SequentialReader>(*random);
            index = std::make_unique<FrameIndex>(*bytes);
        } else {
            scanner = std::make_unique<FrameScanner>(*bytes);
        }
        start_decoding(0, 0, options.diagnostics);
        format = decoder->format();
    }

    void stop_decoding()
    {
        output_end = UINT64_MAX;
        trimmer.reset();
        decoder.reset();
        chunks.reset();
        indexed.reset();
        queue.clear();
        decoded_all = true;
        failure = nullptr;
    }

    // A new decoder from frame `first` on, whose samples start at decoded sample first_sample
    // and whose diagnostic lines go to lines.
    void start_decoding(std::size_t first, std::uint64_t first_sample, DiagnosticLines lines)
    {
        stop_decoding();
        decoded_all = false;
        FrameSource* frames = scanner.get();
        if (index) {
            indexed = std::make_unique<IndexedFrames>(*index, *random, first);
            frames = indexed.get();
        }
        // Cut as mpadec cuts it: the part before a change of format decodes as if alone.
        chunks = std::make_unique<Chunker>(*frames, ShortStream::padded, Parts::one_per_format);
        // Until it yields a sample: a stream that yields none is an error, as in mpadec.
        from_start = first == 0;
        const ::SampleType samples = host_type(options.samples);
        decoder =
            std::make_unique<AddonDecoder>(image, *chunks, std::move(lines), nullptr, samples);
        const int channels = format.channels != 0 ? format.channels : decoder->format().channels;
        trimmer = std::make_unique<GaplessTrimmer>(queue, channels, info(), options.gapless,
                                                   first_sample, samples);
    }

    // Decodes one more buffer into the queue, or ends the stream.
    void decode_more()
    {
        try {
            if (!trimmer->at_format_change()) {
                if (const auto pcm = decoder->next()) {
                    decoded_count += pcm->bytes.size() / frame_bytes();
                    from_start = from_start && pcm->bytes.empty();
                    trimmer->write(pcm->bytes);
                    return;
                }
            }
            decoded_all = true;
            const auto& layer_change = info().layer_change;
            // The decoder's chunks end with the first part; its silent frames, where it is
            // short, are cut from the output with the padding of the part.
            if (layer_change)
                trimmer->part_ends(layer_change->samples_before);
            else
                trimmer->finish();
            const std::uint64_t frames = layer_change ? layer_change->frames_before : info().frames;
            const auto& format_change = info().format_change;
            if (from_start)
                failure = std::make_exception_ptr(Error("no decodable audio in " +
                    std::to_string(frames) + (frames == 1 ? " frame" : " frames")));
            else if (layer_change)
                failure = std::make_exception_ptr(Error(layer_change->ending_the_output()));
            else if (format_change)
                failure = std::make_exception_ptr(Error(format_change->ending_the_output()));
        } catch (const HostError& error) {
            end_with(std::make_exception_ptr(Error(error.what())));
        } catch (...) {
            end_with(std::current_exception());
        }
    }

    void end_with(std::exception_ptr error)
    {
        decoded_all = true;
        failure = std::move(error);
        // What was decoded before the failure still goes out.
        try {
            trimmer->finish();
        } catch (...) {
        }
    }

    template <typename Sample>
    std::size_t read(std::span<Sample> pcm)
    {
        expect_samples(options.samples, type_of<Sample>);
        const std::size_t wanted = pcm.size() / static_cast<std::size_t>(format.channels);
        if (wanted == 0)
            throw Error("a buffer of " + std::to_string(pcm.size()) +
                        " samples holds no whole sample frame of " +
                        std::to_string(format.channels) + " channels");
        const std::size_t frame = frame_bytes();
        while (!decoded_all && queue.size() < (to_drop + wanted) * frame)
            decode_more();
        const std::size_t dropped = std::min<std::uint64_t>(to_drop, queue.size() / frame);
        queue.drop(dropped * frame);
        to_drop -= dropped;
        const std::size_t got =
            std::min<std::uint64_t>({wanted, queue.size() / frame, output_end - position});
        queue.take(std::span(reinterpret_cast<std::uint8_t*>(pcm.data()), got * frame));
        position += got;
        if (got == 0 && failure)
            std::rethrow_exception(std::exchange(failure, nullptr));
        return got * static_cast<std::size_t>(format.channels);
    }

    std::uint64_t begin_of() const { return span(options.gapless).begin; }

    void seek(std::uint64_t sample_frame)
    {
        if (!index)
            throw Error("cannot seek: the source can only be read once, front to back");
        // Where the output's first sample lies among the decoded ones is known from the first
        // frames on: LAME's delay, or nothing.
        const std::uint64_t nominal_begin =
            options.gapless && info().gapless
                ? static_cast<std::uint64_t>(info().gapless->encoder_delay + DECODER_DELAY)
                : 0;
        index->reach_sample(nominal_begin + sample_frame + END_MARGIN_SAMPLES);
        const std::uint64_t begin = begin_of();
        const std::uint64_t target = begin + sample_frame;
        if (end_known()) {
            const std::uint64_t end = decoded_end();
            if (target > end)
                throw Error("cannot seek to sample " + std::to_string(sample_frame) +
                            ": the stream ends at sample " + std::to_string(end - std::min(begin, end)));
            if (target == end) {
                stop_decoding();
                position = sample_frame;
                to_drop = 0;
                return;
            }
        }
        const WarmUp warm_up = index->warm_up_for(index->frame_holding(target));
        const std::uint64_t first_sample = index->frames()[warm_up.first_output].decoded_before;
        try {
            start_decoding(warm_up.start, first_sample,
                           WarmUpLines(options.diagnostics, warm_up.first_output - warm_up.start));
        } catch (const HostError& error) {
            // A damaged stream whose frames from there on the add-on refuses: nothing there
            // decodes, so the stream stands at its end.
            stop_decoding();
            position = sample_frame;
            throw Error("cannot seek to sample " + std::to_string(sample_frame) +
                        ": nothing decodes from there on (" + error.what() + ")");
        }
        if (end_known() && warm_up.start > 0)
            output_end = decoded_end() - begin;
        to_drop = target - std::max(first_sample, begin);
        position = sample_frame;
    }

    // The decoded sample where the output ends, once it is known.
    std::uint64_t decoded_end() const { return std::min(span(options.gapless).end, decoded()); }

    // Samples per channel that a decode from the start gives: up to a change of layer, or
    // through the frames known so far.
    std::uint64_t decoded() const
    {
        if (!index)
            return decoded_count;
        if (const auto& change = info().layer_change)
            return index->frames()[change->frames_before].decoded_before;
        return index->decoded_samples();
    }

    const Facts& facts()
    {
        if (index)
            index->complete();
        const StreamInfo& learnt = info();
        Facts facts;
        facts.version = version_of(learnt.first.version);
        facts.layer = learnt.first.layer;
        facts.sample_rate = learnt.first.sample_rate;
        facts.channels = learnt.first.channels;
        facts.mode = static_cast<ChannelMode>(learnt.mode);
        facts.bitrate_kbps = learnt.first.bitrate_kbps;
        facts.crc = learnt.crc;
        facts.variable_bitrate = learnt.variable_bitrate;
        facts.average_bitrate_kbps = learnt.average_bitrate_kbps;
        if (learnt.gapless) {
            facts.encoder_delay = learnt.gapless->encoder_delay;
            facts.padding = learnt.gapless->padding;
        }
        for (const TagInfo& tag : learnt.tags)
            facts.tags.push_back({tag.kind, tag.offset, tag.size});
        if (const auto& vbr = learnt.vbr_header)
            facts.vbr_header = VbrHeader{kind_of(vbr->kind), vbr->frames, vbr->bytes};
        // A change of layer comes before any other: the scanner looks for none after one.
        const ::FormatChange* change =
            learnt.layer_change ? &*learnt.layer_change
                                : learnt.format_change ? &*learnt.format_change : nullptr;
        if (change)
            facts.format_change = FormatChange{change->samples_before, change->byte_offset,
                                               change->ending_the_output()};
        facts.estimated = !index && !decoded_all;
        if (facts.estimated)
            estimate_lengths(facts);
        else
            exact_lengths(facts);
        known = std::move(facts);
        return known;
    }

    void exact_lengths(Facts& facts) const
    {
        // What decodes, which a stream whose first frames step back before its start cuts.
        const std::uint64_t decoded_samples = decoded();
        facts.frames = info().frames;
        facts.untrimmed_samples = std::min(span(false).end, decoded_samples);
        const OutputSpan trimmed = span(options.gapless);
        const std::uint64_t end = std::min(trimmed.end, decoded_samples);
        facts.samples = end - std::min(trimmed.begin, end);
    }

    // The stream as its VBR header announces it, else as far as it has been read.
    void estimate_lengths(Facts& facts) const
    {
        StreamInfo announced = info();
        const auto frames = announced.vbr_header ? announced.vbr_header->frames : std::nullopt;
        if (frames && *frames > announced.frames) {
            announced.frames = *frames;
            announced.samples =
                *frames * static_cast<std::uint64_t>(announced.first.samples_per_frame);
        }
        facts.frames = announced.frames;
        facts.untrimmed_samples = library_span(announced, false).end;
        const OutputSpan trimmed = library_span(announced, options.gapless);
        facts.samples = trimmed.end - std::min(trimmed.begin, trimmed.end);
    }
};

Stream::Stream(std::unique_ptr<State> state) : state(std::move(state)) {}
Stream::Stream(Stream&&) noexcept = default;
Stream& Stream::operator=(Stream&&) noexcept = default;
Stream::~Stream() = default;

Stream Stream::open_file(const std::filesystem::path& path, const Options& options)
{
    return translated([&] {
        auto state = std::make_unique<State>();
        std::error_code error;
        // A pipe or a terminal by name is read once, front to back.
        if (std::filesystem::is_regular_file(path, error)) {
            state->random = std::make_unique<RandomAccessFile>(path);
            state->shareable = true;
        } else {
            state->bytes = std::make_unique<FileSource>(path);
        }
        try {
            state->open(options);
        } catch (const HostError& failure) {
            throw HostError(path.string() + ": " + failure.what());
        }
        return Stream(std::move(state));
    });
}

Stream Stream::open_memory(std::span<const std::uint8_t> bytes, const Options& options)
{
    return translated([&] {
        auto state = std::make_unique<State>();
        state->random = std::make_unique<RandomAccessMemory>(bytes);
        state->shareable = true;
        state->open(options);
        return Stream(std::move(state));
    });
}

Stream Stream::open_callback(ReadFunction read, SeekFunction seek, const Options& options)
{
    return translated([&] {
        if (!read)
            throw HostError("no read function");
        auto state = std::make_unique<State>();
        if (seek)
            state->random = std::make_unique<RandomAccessCallbacks>(std::move(read), std::move(seek));
        else
            state->bytes = std::make_unique<CallbackSource>(std::move(read));
        state->open(options);
        return Stream(std::move(state));
    });
}

int Stream::sample_rate() const
{
    return state->format.frame_rate;
}

int Stream::channels() const
{
    return state->format.channels;
}

bool Stream::can_seek() const
{
    return state->index != nullptr;
}

const Facts& Stream::facts()
{
    return translated([&]() -> const Facts& { return state->facts(); });
}

SampleType Stream::sample_type() const
{
    return state->options.samples;
}

std::size_t Stream::read(std::span<std::int16_t> pcm)
{
    return translated([&] { return state->read(pcm); });
}

std::size_t Stream::read(std::span<float> pcm)
{
    return translated([&] { return state->read(pcm); });
}

void Stream::seek(std::uint64_t sample_frame)
{
    translated([&] { state->seek(sample_frame); });
}

std::uint64_t Stream::position() const
{
    return state->position;
}

const DiagnosticFunction& Stream::diagnostics() const
{
    return state->options.diagnostics;
}

std::optional<Stream> Stream::twin(DiagnosticFunction lines)
{
    if (!state->shareable)
        return std::nullopt;
    // A complete index is only read from here on, so the twins may share it.
    translated([&] { state->index->complete(); });
    auto twin = std::make_unique<State>();
    twin->options = state->options;
    twin->options.diagnostics = std::move(lines);
    twin->image = state->image;
    twin->random = state->random;
    twin->bytes = state->bytes;
    twin->index = state->index;
    twin->shareable = true;
    twin->format = state->format;
    twin->decoded_all = true;
    return Stream(std::move(twin));
}

}  // namespace mpeg_audio
