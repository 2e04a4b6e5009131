// The library's Stream over the host's data path: a frame index (seekable sources) or a frame
// scanner (sources read once), the chunker, an add-on decoder for each part of one layer and
// the gapless trimmer, whose output waits in a queue for the caller's buffer.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "addon_decoder.h"
#include "caller_mark.h"
#include "channel_mixer.h"
#include "chunker.h"
#include "decoder_lines.h"
#include "frame_index.h"
#include "frame_scanner.h"
#include "gapless_trimmer.h"
#include "host_error.h"
#include "indexed_frames.h"
#include "library_addon.h"
#include "library_facts.h"
#include "library_samples.h"
#include "library_stream.h"
#include "pcm_queue.h"
#include "frame_tracker.h"
#include "random_access_source.h"
#include "saturating.h"
#include "sample_conversion.h"
#include "warm_up_lines.h"

namespace mpa_internal {

namespace {

// The trimmer's end lies at most this far before the last decoded sample (LAME's padding is
// 12 bits): a position this far before what the index has reached lies inside the stream.
constexpr std::uint64_t END_MARGIN_SAMPLES = 8192;

// The add-on's decoders give floats; the library makes 16-bit samples of them as it is asked to.
constexpr ::SampleType DECODED = ::SampleType::float32;

// What makes the samples a stream's reads deliver of the decoded floats: nothing for floats.
std::optional<SampleConverter> converter_for(const Options& options)
{
    if (options.samples != SampleType::int16)
        return std::nullopt;
    return SampleConverter(SampleFormat::int16, Dither::none,
                           options.rounding == Rounding::truncated ? ::Rounding::truncated
                                                                   : ::Rounding::nearest);
}

// The status of a host error: a failed read of the input, or a call refused as the stream is
// in use, wherever it happens; else what failed at that step.
mpa_status code_of(const HostError& error, mpa_status step)
{
    if (dynamic_cast<const InputError*>(&error))
        return MPA_ERROR_IO;
    if (dynamic_cast<const InUseError*>(&error))
        return MPA_ERROR_IN_USE;
    return step;
}

// Runs f, turning the host's errors into the library's with the step's status.
template <typename F>
decltype(auto) translated(mpa_status step, F&& f)
{
    try {
        return f();
    } catch (const HostError& error) {
        throw Error(code_of(error, step), error.what());
    }
}

// The default sink: the lines about the stream's health, not the add-on's account of its
// own steps.
void write_to_standard_error(std::string_view line)
{
    if (classify_decoder_line(line) != DecoderLine::chatter)
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

FramePlace place_of(const ::FramePlace& frame)
{
    return {frame.index, static_cast<double>(frame.start_time) / 1e6, frame.offset};
}

bool same_pcm_format(const FrameHeader& a, const FrameHeader& b)
{
    return a.sample_rate == b.sample_rate;
}

// What a mono output takes of a stereo frame.
ChannelPick pick_of(Channels channels)
{
    switch (channels) {
    case Channels::left:
        return ChannelPick::left;
    case Channels::right:
        return ChannelPick::right;
    default:
        return ChannelPick::mean;
    }
}

// Where the output lies among the decoded samples: from begin to end, but for the padding that
// LAME's tag puts at the end of the first part of a stream whose layer changes (from gap_from
// to gap_to, where the second part starts).
struct OutputMap {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint64_t gap_from = UINT64_MAX;
    std::uint64_t gap_to = UINT64_MAX;

    std::uint64_t gap() const { return gap_to - gap_from; }
    std::uint64_t decoded_at(std::uint64_t output) const
    {
        const std::uint64_t decoded = begin + output;
        return decoded < gap_from ? decoded : decoded + gap();
    }
    std::uint64_t output_at(std::uint64_t decoded) const
    {
        decoded = std::max(decoded, begin);
        if (decoded <= gap_from)
            return decoded - begin;
        return std::max(decoded, gap_to) - gap() - begin;
    }
    std::uint64_t length() const { return output_at(end); }
};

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
    // One decoder per part: a change of layer alone goes on with a new one.
    std::unique_ptr<AddonDecoder> decoder;
    // Which frame the decoders are decoding, and the damage they found since the decode began.
    FrameTracker tracker;
    // The lines only a seek's warm-up makes its decoder say; the decoders of later parts say all.
    std::optional<WarmUpLines> warm_up;
    PcmQueue queue;
    std::unique_ptr<GaplessTrimmer> trimmer;
    PcmFormat format{};
    // Of the decoded floats to the output's channel count, for the decoder of the moment.
    std::optional<ChannelMixer> mixer;
    // Of the decoded floats to 16-bit samples, when those are read.
    std::optional<SampleConverter> converter;
    std::vector<std::uint8_t> converted;

    std::size_t part = 0;            // the frame the decoder's part starts with (indexed)
    bool in_first_part = true;       // the decoder decodes the stream's first part
    std::uint64_t part_start = 0;    // the chunker's samples before the part
    std::uint64_t part_written = 0;  // samples per channel the part's decoder gave, kept
    // The decoded sample where the second part starts, once a decode has reached it.
    std::optional<std::uint64_t> second_part;
    std::uint64_t position = 0;  // output sample frame of the next read
    std::uint64_t to_drop = 0;   // sample frames at the queue's front before position
    // Where the output ends, set by a seek once the index knows the end: a warm-up that starts
    // less than three frames before it gets silent frames from the chunker for the add-on,
    // which must not stand in for frames that a decode from the start loses.
    std::uint64_t output_end = UINT64_MAX;
    bool decoded_all = false;
    std::uint64_t decoded_count = 0;  // sample frames the decoders gave, read once from the start
    bool from_start = false;          // the decoder started at the stream's first frame
    // The options' CRC check, off once the stream's first frames show CRC words written wrong.
    bool check_crc = true;
    std::exception_ptr failure;  // to throw once the PCM before it has been read
    // The input's failure during a seek, which every read and seek after it throws.
    std::exception_ptr input_failure;
    Facts known{};
    mutable CallerMark mark;

    const StreamInfo& info() const { return index ? index->info() : scanner->info(); }
    std::size_t frame_bytes() const
    {
        return sample_bytes(host_type(options.samples)) * static_cast<std::size_t>(format.channels);
    }

    // The decoded floats as the reads deliver them.
    std::span<const std::uint8_t> output_samples(std::span<const std::uint8_t> floats)
    {
        if (!converter)
            return floats;
        // Of one size frame after frame: resized, the buffer is not cleared each time.
        converted.resize(floats.size() / sample_bytes(DECODED) * sample_bytes(::SampleType::int16));
        converter->convert(floats, converted.data());
        return converted;
    }

    void deliver(const Diagnostic& diagnostic) const
    {
        mark.calling_out([&] {
            try {
                if (options.detailed_diagnostics)
                    options.detailed_diagnostics(diagnostic);
                else
                    options.diagnostics(diagnostic.line);
            } catch (...) {
            }
        });
    }

    void decoder_line(std::string_view text)
    {
        const AttributedLine line = tracker.take_line(text);
        if (warm_up && !warm_up->passes(text))
            return;
        tracker.count_damage(line);
        deliver({text, DiagnosticSource::decoder,
                 line.frame ? std::optional(place_of(*line.frame)) : std::nullopt});
    }

    void open(const Options& chosen)
    {
        options = chosen;
        check_crc = options.crc;
        if (!options.diagnostics)
            options.diagnostics = write_to_standard_error;
        image = translated(MPA_ERROR_ADDON, [&] {
            return shared_addon_image(options.addon.empty() ? default_addon_path() : options.addon);
        });
        converter = converter_for(options);
        translated(MPA_ERROR_NOT_MPEG, [&] { start(); });
    }

    // Finds the first frames and decodes the first one.
    void start()
    {
        const ScanNotice notice = [this](const std::string& line) {
            deliver({line, DiagnosticSource::reader, std::nullopt});
        };
        if (random) {
            index = std::make_unique<FrameIndex>(*random, notice, options.crc);
        } else {
            scanner = std::make_unique<FrameScanner>(*bytes, notice);
        }
        start_decoding(0, 0, std::nullopt);
    }

    // The output's channel count, for a stream whose first frame has first_channels.
    int output_channels(int first_channels)
    {
        switch (options.channels) {
        case Channels::mono:
        case Channels::left:
        case Channels::right:
            return 1;
        case Channels::stereo:
            return 2;
        case Channels::as_stream:
            break;
        }
        // A source read once cannot be known ahead: its first frame's count holds.
        if (!index || first_channels == 2)
            return first_channels;
        return most_channels();
    }

    // The largest channel count among a seekable source's frames, from a scan of their headers
    // of its own, which says nothing: the index says what it finds as reading reaches it.
    int most_channels() const
    {
        SequentialReader reader(*random);
        FrameScanner headers(reader);
        try {
            while (headers.next() && headers.info().most_channels < 2) {
            }
        } catch (const HostError&) {
            // The frames before a failure are those that decode.
        }
        return std::max(1, headers.info().most_channels);
    }

    // Stands at sample_frame with nothing more to read.
    void end_at(std::uint64_t sample_frame)
    {
        stop_decoding();
        position = sample_frame;
        to_drop = 0;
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

    // A new decoder from frame `first` on, whose samples start at decoded sample first_sample;
    // after a seek its warm-up loses refused_step_backs frames first.
    void start_decoding(std::size_t first, std::uint64_t first_sample,
                        std::optional<std::size_t> refused_step_backs)
    {
        stop_decoding();
        decoded_all = false;
        FrameSource* frames = scanner.get();
        ChunkerStart start;
        if (index) {
            indexed = std::make_unique<IndexedFrames>(*index, *random, first);
            frames = indexed.get();
            if (first > 0)
                start = {first, index->frame(first).samples_before, info().first.sample_rate};
        }
        // Cut as mpadec cuts it: each part of one format decodes as if alone.
        chunks =
            std::make_unique<Chunker>(*frames, ShortStream::padded, Parts::one_per_format, start);
        // Until it yields a sample: a stream that yields none is an error, as in mpadec.
        from_start = first == 0;
        tracker = FrameTracker();
        warm_up.reset();
        if (refused_step_backs)
            warm_up.emplace(*refused_step_backs);
        part = index ? index->part_start(first) : 0;
        in_first_part = part == 0;
        part_start = 0;
        part_written = 0;
        if (first == 0 && check_crc && chunks->crc_words_wrong()) {
            check_crc = false;
            deliver({"the stream's first " + std::to_string(CRC_VERDICT_FRAMES) +
                         " frames all fail their CRC check: its encoder wrote the CRC words "
                         "wrong, so they are not checked",
                     DiagnosticSource::reader, std::nullopt});
        }
        start_part_decoder();
        if (format.channels == 0) {
            format = decoder->format();
            format.channels = output_channels(format.channels);
        }
        mixer.emplace(format.channels, pick_of(options.channels));
        trimmer = std::make_unique<GaplessTrimmer>(queue, format.channels, info(), options.gapless,
                                                   first_sample, host_type(options.samples));
    }

    void start_part_decoder()
    {
        decoder.reset();
        decoder = std::make_unique<AddonDecoder>(
            image, *chunks, [this](std::string_view line) { decoder_line(line); }, &tracker,
            DECODED, check_crc, true);
    }

    // At the end of a part: goes on with the next one where only the layer changes.
    bool next_part()
    {
        const auto next_format = chunks->next_part();
        if (!next_format || !same_pcm_format(*next_format, info().first))
            return false;
        std::uint64_t next_start = decoded_count;
        if (index) {
            // The chunker holds the next part's first frame: the index knows it.
            const auto& starts = index->parts();
            const auto next = std::upper_bound(starts.begin(), starts.end(), part);
            if (next != starts.end()) {
                part = *next;
                next_start = index->frame(part).decoded_before;
            }
        }
        if (in_first_part)
            second_part = next_start;
        trimmer->part_ends(next_start, in_first_part);
        in_first_part = false;
        part_start = chunks->samples();
        part_written = 0;
        warm_up.reset();
        start_part_decoder();
        return true;
    }

    // Decodes one more buffer into the queue, or ends the stream.
    void decode_more()
    {
        try {
            if (!trimmer->at_format_change()) {
                if (const auto pcm = decoder->next()) {
                    // The silent frames that make up a short part decode to more than its own.
                    const std::uint64_t room = chunks->samples() - part_start - part_written;
                    const std::size_t decoded_frame =
                        sample_bytes(DECODED) * static_cast<std::size_t>(pcm->channels);
                    const std::uint64_t count =
                        std::min<std::uint64_t>(pcm->bytes.size() / decoded_frame, room);
                    decoded_count += count;
                    part_written += count;
                    from_start = from_start && count == 0;
                    trimmer->write(output_samples(mixer->mix(
                        pcm->bytes.first(static_cast<std::size_t>(count) * decoded_frame),
                        pcm->channels)));
                    return;
                }
                if (next_part())
                    return;
            }
            decoded_all = true;
            trimmer->finish();
            const std::uint64_t frames = info().frames;
            if (from_start)
                failure = std::make_exception_ptr(
                    Error(MPA_ERROR_DAMAGED, "no decodable audio in " + std::to_string(frames) +
                                                 (frames == 1 ? " frame" : " frames")));
            else if (const auto& format_change = info().format_change)
                failure = std::make_exception_ptr(
                    Error(MPA_ERROR_FORMAT_CHANGE, format_change->ending_the_output()));
        } catch (const HostError& error) {
            end_with(
                std::make_exception_ptr(Error(code_of(error, MPA_ERROR_DAMAGED), error.what())));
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

    std::uint64_t ready() const
    {
        const std::uint64_t queued = queue.size() / frame_bytes();
        return std::min(queued > to_drop ? queued - to_drop : 0, output_end - position);
    }

    template <typename Sample>
    std::size_t read(std::span<Sample> pcm)
    {
        expect_samples(options.samples, type_of<Sample>);
        if (input_failure)
            std::rethrow_exception(input_failure);
        const std::size_t wanted = pcm.size() / static_cast<std::size_t>(format.channels);
        if (wanted == 0)
            throw Error(MPA_ERROR_ARGUMENT, "a buffer of " + std::to_string(pcm.size()) +
                                                " samples holds no whole sample frame of " +
                                                std::to_string(format.channels) + " channels");
        const std::size_t frame = frame_bytes();
        const std::size_t needed = saturating_multiply(
            saturating_add(static_cast<std::size_t>(std::min<std::uint64_t>(to_drop, SIZE_MAX)),
                           wanted),
            frame);
        while (!decoded_all && queue.size() < needed)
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

    void seek(std::uint64_t sample_frame)
    {
        if (!index)
            throw Error(MPA_ERROR_CANNOT_SEEK,
                        "cannot seek: the source can only be read once, front to back");
        if (input_failure)
            std::rethrow_exception(input_failure);
        try {
            seek_in_index(sample_frame);
        } catch (const InputError& error) {
            // The stream stands nowhere it could read on from.
            stop_decoding();
            input_failure = std::make_exception_ptr(
                Error(MPA_ERROR_IO, "cannot seek to sample " + std::to_string(sample_frame) + ": " +
                                        error.what()));
            std::rethrow_exception(input_failure);
        }
    }

    void seek_in_index(std::uint64_t sample_frame)
    {
        // Where the output's first sample lies among the decoded ones is known from the first
        // frames on: LAME's delay, or nothing. The padding cut where a layer changes, shorter
        // than the margin, moves a position past the change by less.
        const std::uint64_t nominal_begin =
            options.gapless && info().gapless
                ? static_cast<std::uint64_t>(info().gapless->encoder_delay + DECODER_DELAY)
                : 0;
        // Near the top of the range the sum stops there, where no frame reaches: the index is
        // then complete, and the target lies past the end.
        index->reach_sample(
            saturating_add(saturating_add(nominal_begin, sample_frame), END_MARGIN_SAMPLES));
        const OutputMap map = output_map(options.gapless);
        if (index->is_complete()) {
            const std::uint64_t end = map.length();
            if (sample_frame > end)
                throw Error(MPA_ERROR_ARGUMENT,
                            "cannot seek to sample " + std::to_string(sample_frame) +
                                ": the stream ends at sample " + std::to_string(end));
            if (sample_frame == end) {
                end_at(sample_frame);
                return;
            }
        }
        const WarmUp warm_up_frames =
            index->warm_up_for(index->frame_holding(map.decoded_at(sample_frame)));
        const std::uint64_t first_sample = index->frame(warm_up_frames.first_output).decoded_before;
        try {
            start_decoding(warm_up_frames.start, first_sample,
                           warm_up_frames.first_output - warm_up_frames.start);
        } catch (const InputError&) {
            throw;
        } catch (const HostError& error) {
            // A damaged stream whose frames from there on the add-on refuses: nothing there
            // decodes, so the stream stands at its end.
            stop_decoding();
            position = sample_frame;
            throw Error(MPA_ERROR_DAMAGED, "cannot seek to sample " + std::to_string(sample_frame) +
                                               ": nothing decodes from there on (" + error.what() +
                                               ")");
        }
        if (index->is_complete() && warm_up_frames.start > 0)
            output_end = map.length();
        to_drop = sample_frame - map.output_at(first_sample);
        position = sample_frame;
    }

    // Samples per channel that a decode from the start gives: through the frames known so far.
    std::uint64_t decoded() const { return index ? index->decoded_samples() : decoded_count; }

    OutputMap output_map(bool gapless) const
    {
        const StreamInfo& learnt = info();
        const OutputSpan span = output_span(learnt, gapless);
        OutputMap map;
        map.end = std::min(span.end, decoded());
        map.begin = std::min(span.begin, map.end);
        std::optional<std::uint64_t> second = second_part;
        if (index && learnt.layer_change)
            second = index->frame(learnt.layer_change->frames_before).decoded_before;
        if (learnt.layer_change && second) {
            map.gap_to = std::max(*second, map.begin);
            map.gap_from = std::clamp(first_part_end(learnt, gapless), map.begin, map.gap_to);
        }
        return map;
    }

    Damage damage() const
    {
        DamageTally tally = tracker.damage();
        tally.add(info().left_out);
        Damage told;
        told.frames = tally.frames;
        if (tally.first) {
            told.first_seconds = tally.first->seconds;
            told.first_byte_offset = tally.first->byte_offset;
        }
        return told;
    }

    const Facts& facts()
    {
        if (index)
            index->complete();
        Facts facts = facts_of(info());
        facts.channels = format.channels;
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
        facts.untrimmed_samples = output_map(false).length();
        facts.samples = output_map(options.gapless).length();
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
        facts.untrimmed_samples = output_span(announced, false).end;
        const OutputSpan trimmed = output_span(announced, options.gapless);
        facts.samples = trimmed.end - std::min(trimmed.begin, trimmed.end);
    }
};

Stream::Stream(std::unique_ptr<State> state) : state(std::move(state)) {}
Stream::Stream(Stream&&) noexcept = default;
Stream& Stream::operator=(Stream&&) noexcept = default;
Stream::~Stream() = default;

Stream Stream::open_file(const std::filesystem::path& path, const Options& options)
{
    auto state = std::make_unique<State>();
    try {
        translated(MPA_ERROR_OPEN, [&] {
            std::error_code error;
            // A pipe or a terminal by name is read once, front to back.
            if (std::filesystem::is_regular_file(path, error)) {
                state->random = std::make_unique<RandomAccessFile>(path);
                state->shareable = true;
            } else {
                state->bytes = std::make_unique<FileSource>(path);
            }
        });
        state->open(options);
    } catch (const Error& failure) {
        throw Error(failure.code, path.string() + ": " + failure.what());
    }
    return Stream(std::move(state));
}

Stream Stream::open_memory(std::span<const std::uint8_t> bytes, const Options& options)
{
    auto state = std::make_unique<State>();
    state->random = std::make_unique<RandomAccessMemory>(bytes);
    state->shareable = true;
    state->open(options);
    return Stream(std::move(state));
}

Stream Stream::open_callback(ReadFunction read, SeekFunction seek, const Options& options)
{
    if (!read)
        throw Error(MPA_ERROR_ARGUMENT, "no read function");
    return translated(MPA_ERROR_DAMAGED, [&] {
        auto state = std::make_unique<State>();
        // The caller's functions are calls out of the stream, which outlives them.
        CallerMark& mark = state->mark;
        ReadFunction marked_read = [&mark, read = std::move(read)](std::span<std::uint8_t> into) {
            return mark.calling_out([&] { return read(into); });
        };
        if (seek) {
            SeekFunction marked_seek = [&mark, seek = std::move(seek)](std::uint64_t offset) {
                return mark.calling_out([&] { return seek(offset); });
            };
            state->random = std::make_unique<RandomAccessCallbacks>(std::move(marked_read),
                                                                    std::move(marked_seek));
        } else {
            state->bytes = std::make_unique<CallbackSource>(std::move(marked_read));
        }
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
    return translated(MPA_ERROR_DAMAGED, [&]() -> const Facts& {
        const auto entry = state->mark.enter();
        return state->facts();
    });
}

SampleType Stream::sample_type() const
{
    return state->options.samples;
}

std::size_t Stream::read(std::span<std::int16_t> pcm)
{
    return translated(MPA_ERROR_DAMAGED, [&] {
        const auto entry = state->mark.enter();
        return state->read(pcm);
    });
}

std::size_t Stream::read(std::span<float> pcm)
{
    return translated(MPA_ERROR_DAMAGED, [&] {
        const auto entry = state->mark.enter();
        return state->read(pcm);
    });
}

void Stream::decode_ahead()
{
    while (!state->decoded_all && state->ready() == 0)
        state->decode_more();
}

std::uint64_t Stream::ready() const
{
    return state->ready();
}

void Stream::silence()
{
    state->options.diagnostics = [](std::string_view) {};
    state->options.detailed_diagnostics = {};
}

void Stream::seek(std::uint64_t sample_frame)
{
    translated(MPA_ERROR_DAMAGED, [&] {
        const auto entry = state->mark.enter();
        state->seek(sample_frame);
    });
}

std::uint64_t Stream::position() const
{
    return translated(MPA_ERROR_DAMAGED, [&] {
        const auto entry = state->mark.look();
        return state->position;
    });
}

Damage Stream::damage() const
{
    return translated(MPA_ERROR_DAMAGED, [&] {
        const auto entry = state->mark.look();
        return state->damage();
    });
}

void Stream::inside(const std::function<void()>& f)
{
    translated(MPA_ERROR_DAMAGED, [&] {
        const auto entry = state->mark.enter();
        f();
    });
}

void Stream::call_out(const std::function<void()>& f) const
{
    state->mark.calling_out(f);
}

void Stream::end_at(std::uint64_t sample_frame)
{
    state->end_at(sample_frame);
}

void Stream::say(std::string_view line) const
{
    state->deliver({line, DiagnosticSource::decoder, std::nullopt});
}

std::optional<Stream> Stream::twin(DiagnosticFunction lines)
{
    if (!state->shareable)
        return std::nullopt;
    // A complete index is only read from here on, so the twins may share it.
    translated(MPA_ERROR_DAMAGED, [&] { state->index->complete(); });
    auto twin = std::make_unique<State>();
    twin->options = state->options;
    twin->check_crc = state->check_crc;
    twin->options.diagnostics = std::move(lines);
    twin->options.detailed_diagnostics = {};
    twin->image = state->image;
    twin->random = state->random;
    twin->bytes = state->bytes;
    twin->index = state->index;
    twin->shareable = true;
    twin->format = state->format;
    twin->converter = converter_for(twin->options);
    twin->decoded_all = true;
    return Stream(std::move(twin));
}

}  // namespace mpa_internal
