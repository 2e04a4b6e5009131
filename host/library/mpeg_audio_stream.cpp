// The library's Stream over the host's data path: its input (a frame index or a frame
// scanner), the decode of the moment from some frame on, and the trimmed output waiting in a
// queue for the caller's buffer.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "caller_mark.h"
#include "gapless_trimmer.h"
#include "host_error.h"
#include "library_addon.h"
#include "library_facts.h"
#include "library_samples.h"
#include "library_stream.h"
#include "output_map.h"
#include "output_queue.h"
#include "output_samples.h"
#include "saturating.h"
#include "stream_decode.h"
#include "stream_input.h"

namespace mpa_internal {

using namespace mpa_host;

namespace {

// The trimmer's end lies at most this far before the last decoded sample (LAME's padding is
// 12 bits): a position this far before what the index has reached lies inside the stream.
constexpr std::uint64_t END_MARGIN_SAMPLES = 8192;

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

// The default sink: the lines about the stream's health, not the decoder's account of the
// format it found.
void write_to_standard_error(const Diagnostic& diagnostic)
{
    if (diagnostic.kind != DiagnosticKind::format)
        std::fprintf(stderr, "%.*s\n", static_cast<int>(diagnostic.line.size()),
                     diagnostic.line.data());
}

DiagnosticKind kind_of(FrameEventKind kind)
{
    switch (kind) {
    case FRAME_FORMAT:
        return DiagnosticKind::format;
    case FRAME_LOST:
        return DiagnosticKind::frame_lost;
    case FRAME_DAMAGED:
        return DiagnosticKind::frame_damaged;
    default:
        return DiagnosticKind::note;
    }
}

FramePlace place_of(const mpa_host::FramePlace& frame)
{
    return {frame.index, static_cast<double>(frame.start_time) / 1e6, frame.offset};
}

}  // namespace

struct Stream::State {
    Options options;
    std::shared_ptr<const AddonImage> image;
    StreamInput input;
    std::unique_ptr<StreamDecode> decode;
    OutputQueue output;
    PcmFormat format{};
    std::optional<OutputSamples> samples;

    // The decoded sample where the second part starts, once a decode has reached it.
    std::optional<std::uint64_t> second_part;
    bool decoded_all = false;
    std::uint64_t decoded_count = 0;  // sample frames the decoders gave, read once from the start
    // The options' CRC check, off once the stream's first frames show CRC words written wrong.
    bool check_crc = true;
    std::exception_ptr failure;  // to throw once the PCM before it has been read
    // The input's failure during a seek, which every read and seek after it throws.
    std::exception_ptr input_failure;
    // The damage the decode before the one of the moment had met, or the last one's where
    // none decodes.
    DamageTally met;
    Facts known{};
    mutable CallerMark mark;

    const StreamInfo& info() const { return input.info(); }
    std::size_t frame_bytes() const
    {
        return sample_bytes(sample_format(options.samples)) *
               static_cast<std::size_t>(format.channels);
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

    void open(const Options& chosen)
    {
        options = chosen;
        check_crc = options.crc;
        if (!options.diagnostics && !options.detailed_diagnostics)
            options.detailed_diagnostics = write_to_standard_error;
        image = translated(MPA_ERROR_ADDON, [&] {
            return shared_addon_image(options.addon.empty() ? default_addon_path() : options.addon);
        });
        translated(MPA_ERROR_NOT_MPEG, [&] { start(); });
    }

    // Finds the first frames and decodes the first one.
    void start()
    {
        input.start(
            [this](const std::string& line) {
                deliver({line, DiagnosticSource::reader, std::nullopt});
            },
            options.crc);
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
        if (!input.can_seek() || first_channels == 2)
            return first_channels;
        return input.most_channels();
    }

    // Stands at sample_frame with nothing more to read.
    void end_at(std::uint64_t sample_frame)
    {
        stop_decoding();
        output.stand_at(sample_frame);
    }

    void stop_decoding()
    {
        if (decode)
            met = decode->damage();
        decode.reset();
        output.clear();
        decoded_all = true;
        failure = nullptr;
    }

    // A new decode from frame `first` on, whose samples start at decoded sample first_sample;
    // after a seek those of frame first_output on are kept.
    void start_decoding(std::size_t first, std::uint64_t first_sample,
                        std::optional<std::size_t> first_output)
    {
        stop_decoding();
        decoded_all = false;
        decode = std::make_unique<StreamDecode>(input, first, first_output);
        if (first == 0 && check_crc && decode->crc_words_wrong()) {
            check_crc = false;
            deliver({"the stream's first " + std::to_string(CRC_VERDICT_FRAMES) +
                         " frames all fail their CRC check: its encoder wrote the CRC words "
                         "wrong, so they are not checked",
                     DiagnosticSource::reader, std::nullopt});
        }
        const PcmFormat& decoded = decode->start(image, check_crc, [this](const DecoderEvent& event) {
            deliver({event.line, DiagnosticSource::decoder,
                     event.frame ? std::optional(place_of(*event.frame)) : std::nullopt,
                     kind_of(event.kind)});
        });
        if (format.channels == 0) {
            format = decoded;
            format.channels = output_channels(format.channels);
            samples.emplace(format.channels, options);
        }
        decode->trim(output.queue, format.channels, info(), options.gapless, first_sample,
                     sample_format(options.samples));
    }

    // At the end of a part: goes on with the next one where only the layer changes.
    bool next_part()
    {
        const bool in_first_part = decode->in_first_part();
        const auto next_start = decode->next_part(input, decoded_count);
        if (next_start && in_first_part)
            second_part = next_start;
        return next_start.has_value();
    }

    // Decodes one more buffer into the queue, or ends the stream.
    void decode_more()
    {
        try {
            if (!decode->trimmer().at_format_change()) {
                if (const auto pcm = decode->next()) {
                    decoded_count += pcm->frames;
                    decode->trimmer().write(samples->of(pcm->floats, pcm->channels));
                    return;
                }
                if (next_part())
                    return;
            }
            decoded_all = true;
            decode->trimmer().finish();
            const std::uint64_t frames = info().frames;
            if (decode->from_start_yielding_nothing())
                failure = std::make_exception_ptr(
                    Error(MPA_ERROR_DAMAGED, "no decodable audio in " + std::to_string(frames) +
                                                 (frames == 1 ? " frame" : " frames")));
            else if (const auto& format_change = info().format_change)
                failure =
                    std::make_exception_ptr(Error(MPA_ERROR_FORMAT_CHANGE, format_change->message));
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
            decode->trimmer().finish();
        } catch (...) {
        }
    }

    std::uint64_t ready() const { return output.ready(frame_bytes()); }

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
        const std::size_t needed = output.needed(wanted, frame);
        while (!decoded_all && output.queue.size() < needed)
            decode_more();
        const std::size_t got =
            output.take(std::span(reinterpret_cast<std::uint8_t*>(pcm.data()), pcm.size_bytes()),
                        wanted, frame);
        if (got == 0 && failure)
            std::rethrow_exception(std::exchange(failure, nullptr));
        return got * static_cast<std::size_t>(format.channels);
    }

    void seek(std::uint64_t sample_frame)
    {
        if (!input.can_seek())
            throw Error(MPA_ERROR_CANNOT_SEEK,
                        "cannot seek: the source can only be read once, front to back");
        if (input_failure)
            std::rethrow_exception(input_failure);
        try {
            seek_in_index(*input.frame_index(), sample_frame);
        } catch (const InputError& error) {
            // The stream stands nowhere it could read on from.
            stop_decoding();
            input_failure = std::make_exception_ptr(
                Error(MPA_ERROR_IO, "cannot seek to sample " + std::to_string(sample_frame) + ": " +
                                        error.what()));
            std::rethrow_exception(input_failure);
        }
    }

    void seek_in_index(FrameIndex& index, std::uint64_t sample_frame)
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
        index.reach_sample(
            saturating_add(saturating_add(nominal_begin, sample_frame), END_MARGIN_SAMPLES));
        const OutputMap map = mapped(options.gapless);
        if (index.is_complete()) {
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
            index.warm_up_for(index.frame_holding(map.decoded_at(sample_frame)));
        const std::uint64_t first_sample = index.frame(warm_up_frames.first_output).decoded_before;
        try {
            start_decoding(warm_up_frames.start, first_sample, warm_up_frames.first_output);
        } catch (const InputError&) {
            throw;
        } catch (const HostError& error) {
            // A damaged stream whose frames from there on the add-on refuses: nothing there
            // decodes, so the stream stands at its end.
            stop_decoding();
            output.position = sample_frame;
            throw Error(MPA_ERROR_DAMAGED, "cannot seek to sample " + std::to_string(sample_frame) +
                                               ": nothing decodes from there on (" + error.what() +
                                               ")");
        }
        if (index.is_complete() && warm_up_frames.start > 0)
            output.output_end = map.length();
        output.to_drop = sample_frame - map.output_at(first_sample);
        output.position = sample_frame;
    }

    // Where the output lies among the decoded samples known so far.
    std::optional<std::uint64_t> frame_offset() const
    {
        if (input.can_seek())
            return std::nullopt;
        const OutputMap map = mapped(options.gapless);
        if (output.position >= map.length() && decoded_all)
            return std::nullopt;
        const std::uint64_t sample = map.decoded_at(output.position);
        const auto& recent = input.scanned().frame_places();
        const auto after =
            std::upper_bound(recent.begin(), recent.end(), sample,
                             [](std::uint64_t s, const FrameScanner::Placed& placed) {
                                 return s < placed.samples_before;
                             });
        if (after == recent.begin())
            return std::nullopt;
        const FrameScanner::Placed& frame = *std::prev(after);
        const auto samples_per_frame = static_cast<std::uint64_t>(info().first.samples_per_frame);
        if (after == recent.end() && sample >= frame.samples_before + samples_per_frame)
            return std::nullopt;
        return frame.offset;
    }

    OutputMap mapped(bool gapless) const
    {
        const FrameIndex* index = input.frame_index();
        std::optional<std::uint64_t> second = second_part;
        if (index && info().layer_change)
            second = index->frame(info().layer_change->frames_before).decoded_before;
        // Samples per channel that a decode from the start gives: through the frames known so far.
        const std::uint64_t decoded = index ? index->decoded_samples() : decoded_count;
        return output_map(info(), gapless, decoded, second);
    }

    Damage damage() const
    {
        DamageTally tally = decode ? decode->damage() : met;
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
        if (FrameIndex* index = input.frame_index())
            index->complete();
        Facts facts = facts_of(info());
        facts.channels = format.channels;
        facts.estimated = !input.can_seek() && !decoded_all;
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
        facts.untrimmed_samples = mapped(false).length();
        facts.samples = mapped(options.gapless).length();
    }

    // The stream as its VBR header announces it, or as far as it has been read where that is
    // longer; without a frame count there, nothing tells the length until the end is read.
    void estimate_lengths(Facts& facts) const
    {
        StreamInfo announced = info();
        const auto frames = announced.vbr_header ? announced.vbr_header->frames : std::nullopt;
        if (!frames || *frames == 0) {
            facts.length_unknown = true;
            facts.frames = 0;
            facts.untrimmed_samples = 0;
            facts.samples = 0;
            return;
        }
        if (*frames > announced.frames) {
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
                state->input = StreamInput(std::make_unique<RandomAccessFile>(path), true);
            } else {
                state->input = StreamInput(std::make_unique<FileSource>(path));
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
    state->input = StreamInput(std::make_unique<RandomAccessMemory>(bytes), true);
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
            state->input = StreamInput(std::make_unique<RandomAccessCallbacks>(
                                           std::move(marked_read), std::move(marked_seek)),
                                       false);
        } else {
            state->input = StreamInput(std::make_unique<CallbackSource>(std::move(marked_read)));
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
    return state->input.can_seek();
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
        return state->output.position;
    });
}

std::optional<std::uint64_t> Stream::frame_offset() const
{
    return translated(MPA_ERROR_DAMAGED, [&] {
        const auto entry = state->mark.look();
        return state->frame_offset();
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

void Stream::say(std::string_view line, DiagnosticKind kind) const
{
    state->deliver({line, DiagnosticSource::decoder, std::nullopt, kind});
}

std::optional<Stream> Stream::twin(DetailedDiagnosticFunction lines)
{
    if (!state->input.shareable())
        return std::nullopt;
    // A complete index is only read from here on, so the twins may share it.
    translated(MPA_ERROR_DAMAGED, [&] { state->input.frame_index()->complete(); });
    auto twin = std::make_unique<State>();
    twin->options = state->options;
    twin->check_crc = state->check_crc;
    twin->options.diagnostics = {};
    twin->options.detailed_diagnostics = std::move(lines);
    twin->image = state->image;
    twin->input = state->input.twin();
    twin->format = state->format;
    twin->samples.emplace(twin->format.channels, twin->options);
    twin->decoded_all = true;
    return Stream(std::move(twin));
}

}  // namespace mpa_internal
