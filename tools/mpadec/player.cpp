/*
 * Plays the inputs in turn: each stream is read block by block and written through a converting
 * sink to one sound device. Keys are handled between blocks on the same thread, so seeking and
 * reading the stream never overlap. The device stays open from track to track, is reopened only
 * for another rate, channel count or sample format, and is drained after the last track. An input
 * that fails is reported and the next one tried, while a device failure or an interruption ends
 * the run.
 */
#include "player.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "exit_status.h"
#include "host_error.h"
#include "input_reader.h"
#include "interruption.h"
#include "player_keys.h"
#include "progress_line.h"
#include "sound_device.h"

using namespace mpa_host;

namespace {

// Sample frames of one read: the keys are heard between reads.
constexpr std::size_t READ_FRAMES = 1152;
constexpr double SEEK_SECONDS = 10;
// Bounds the wait for a key during a pause, so that an interruption is noticed and the line
// redrawn about ten times a second.
constexpr std::chrono::milliseconds PAUSED_WAIT{100};

// What the keys ask of the playing track.
enum class TrackEnd { played, next, quit };

// The device's end of the sink chain: the device outlives the tracks, so that one track's
// samples follow the last one's without a gap.
class DeviceSink final : public PcmSink {
public:
    explicit DeviceSink(SoundDevice& device) : device(device) {}
    void write(std::span<const std::uint8_t> pcm) override { device.write(pcm); }
    // Does nothing because the next track may go on with the same device; Player::finish() drains
    // it.
    void finish() override {}

private:
    SoundDevice& device;
};

class Player {
public:
    Player(const PlayRequest& request, const JobContext& context, Console& console)
        : request(request),
          context(context),
          console(console)
    {
    }

    // False when the keys asked to quit.
    bool play(const std::string& input, std::size_t track);
    void finish();

private:
    SoundDevice& device_for(const PcmFormat& format);
    // The sample frame of the stream being heard: what was read, less what the device holds.
    std::uint64_t heard(const mpeg_audio::Stream& stream) const;
    void show(const std::string& input, std::size_t track, const mpeg_audio::Stream& stream,
              std::optional<double> length, bool paused);
    // Handles the keys typed; a seek or a pause acts on the stream and the device at once.
    std::optional<TrackEnd> steer(mpeg_audio::Stream& stream, std::optional<std::uint64_t> length,
                                  const std::string& input, std::size_t track,
                                  std::optional<double> length_seconds);

    // The request, the context and the console are held by reference and must outlive the player.
    const PlayRequest& request;
    const JobContext& context;
    Console& console;
    // A member, so the terminal stays in character mode across tracks and is restored when the
    // player goes.
    PlayerKeys keys;
    // Empty until the first track opens it. heard() and steer() use it unchecked, so device_for()
    // must have run before them.
    std::optional<SoundDevice> device;
    std::string shown;  // the playing line on screen
};

std::uint64_t Player::heard(const mpeg_audio::Stream& stream) const
{
    // Just after a change of track the device may still hold samples of the last one, so its delay
    // can exceed this stream's position. The min keeps the unsigned subtraction from wrapping:
    // position 1152 with a delay of 4000 gives 0.
    return stream.position() - std::min(stream.position(), device->delay());
}

SoundDevice& Player::device_for(const PcmFormat& format)
{
    const auto same = [&](const PcmFormat& open) {
        return open.frame_rate == format.frame_rate && open.channels == format.channels &&
               open.samples == format.samples;
    };
    // A device of another format is drained before it is closed, so that the end of the previous
    // track is still heard.
    if (device && !same(device->format())) {
        device->drain();
        device.reset();
    }
    if (!device)
        device.emplace(request.device, format);
    return *device;
}

void Player::show(const std::string& input, std::size_t track, const mpeg_audio::Stream& stream,
                  std::optional<double> length, bool paused)
{
    if (!request.show_status)
        return;
    PlayingFigures figures{input_name(input),
                           track,
                           request.inputs.size(),
                           static_cast<double>(heard(stream)) / stream.sample_rate(),
                           length,
                           paused};
    std::string line = playing_line(figures, console.width() > 0 ? console.width() : 80);
    // Called for each block, about 26 ms at 44100 Hz, while the clock shows whole seconds; an
    // unchanged line is not sent to the console again.
    if (line != shown)
        console.status(line);
    shown = std::move(line);
}

// Returns nothing when playback is to go on. While paused it stays in its loop, which holds back
// play() from reading further blocks.
std::optional<TrackEnd> Player::steer(mpeg_audio::Stream& stream,
                                      std::optional<std::uint64_t> length, const std::string& input,
                                      std::size_t track, std::optional<double> length_seconds)
{
    bool paused = false;
    std::vector<PlayerKey> typed = keys.typed(std::chrono::milliseconds(0));
    while (!typed.empty() || paused) {
        for (const PlayerKey key : typed) {
            switch (key) {
            case PlayerKey::quit:
                device->drop();
                return TrackEnd::quit;
            case PlayerKey::next:
                device->drop();
                return TrackEnd::next;
            case PlayerKey::pause:
                paused = !paused;
                device->pause(paused);
                break;
            case PlayerKey::back:
            case PlayerKey::forward: {
                // This break leaves only the switch: the key is ignored and the next one handled.
                // A stream that cannot seek has no length either.
                if (!stream.can_seek() || !length)
                    break;
                const auto step = static_cast<std::uint64_t>(SEEK_SECONDS * stream.sample_rate());
                // Taken before the drop below, because it is worked out from what the device still
                // holds. Seeking thus starts from what is heard, not from what has been read.
                const std::uint64_t at = heard(stream);
                // At 44100 Hz a step is 441000 frames: from frame 300000 in a track ending at
                // 700000, forward would reach 741000 and so counts as the next key.
                if (key == PlayerKey::forward && at + step >= *length) {
                    device->drop();
                    return TrackEnd::next;
                }
                device->drop();
                // Going back stops at frame 0, as from 200000 with a step of 441000. Where that
                // lies before the start of the requested range, play() reads the frames up to the
                // start and leaves them out.
                stream.seek(key == PlayerKey::forward ? at + step : at - std::min(at, step));
                break;
            }
            }
        }
        // Checked here too, since a pause keeps control away from the check in play().
        if (interruption())
            throw Interrupted("interrupted");
        show(input, track, stream, length_seconds, paused);
        // Unpaused, this takes what has been typed meanwhile without waiting, and the loop ends
        // once nothing has.
        typed = keys.typed(paused ? PAUSED_WAIT : std::chrono::milliseconds(0));
    }
    return std::nullopt;
}

bool Player::play(const std::string& input, std::size_t track)
{
    // This job is not run; it only lets shown_diagnostics() and job_gain() be asked as for a
    // decode to a file.
    const DecodeJob job{input, STANDARD_STREAM, PcmFileFormat::raw};
    InputReader reader(input, {});
    mpeg_audio::Options options = stream_options(context);
    options.detailed_diagnostics = shown_diagnostics(job, context);
    std::optional<mpeg_audio::Stream> opened;
    try {
        opened.emplace(reader.open(options));
    } catch (const mpeg_audio::Error& error) {
        throw HostError(reader.explain(error.what()));
    }
    mpeg_audio::Stream& stream = *opened;
    const SampleFormat decoded = decoded_samples(context);
    // The stream's samples as decoded. The device below has the same rate and channels but the
    // sample format of the context, and the sink made by converted_for() bridges the two.
    const PcmFormat format{stream.sample_rate(), stream.channels(), decoded};
    SoundDevice& sound = device_for({format.frame_rate, format.channels, context.samples});
    const auto sink = converted_for(std::make_unique<DeviceSink>(sound), format, context,
                                    job_gain(job, context, stream));
    const FrameSpan span = frames_of(context.range, format.frame_rate);
    // The frame at which playing stops, counted from the start of the stream, not from the range's
    // start: 1000000 samples with an end at 600000 give 600000. It stays empty for a stream that
    // cannot seek, which also turns off the seek keys.
    std::optional<std::uint64_t> length;
    if (stream.can_seek()) {
        length = stream.facts().samples;
        if (span.end)
            length = std::min(*length, *span.end);
        if (span.first >= *length)
            throw HostError(
                start_past_the_end(context.range, stream.facts().samples, format.frame_rate));
        if (span.first > 0)
            stream.seek(span.first);
    }
    std::optional<double> length_seconds;
    if (length)
        length_seconds = static_cast<double>(*length) / format.frame_rate;
    const auto channels = static_cast<std::size_t>(format.channels);
    // Only the buffer of the decoded format gets a size; the other stays empty and is not read
    // into.
    std::vector<std::int16_t> block(decoded == SampleFormat::int16 ? READ_FRAMES * channels : 0);
    std::vector<float> float_block(decoded == SampleFormat::float32 ? READ_FRAMES * channels : 0);
    const std::size_t frame_size = frame_bytes(format);
    for (;;) {
        // Skipping to the next track returns true like a track played out; only quit makes the
        // caller stop.
        if (const auto end = steer(stream, length, input, track, length_seconds))
            return *end != TrackEnd::quit;
        if (interruption())
            throw Interrupted("interrupted");
        // Taken before the read moves it on, so it is the stream's frame number of the first frame
        // in the block.
        const std::uint64_t at = stream.position();
        std::size_t frames = 0;
        const std::uint8_t* bytes = nullptr;
        try {
            if (decoded == SampleFormat::int16) {
                frames = stream.read(block);
                bytes = reinterpret_cast<const std::uint8_t*>(block.data());
            } else {
                frames = stream.read(float_block);
                bytes = reinterpret_cast<const std::uint8_t*>(float_block.data());
            }
        } catch (const mpeg_audio::Error& error) {
            throw HostError(error.what());
        }
        if (frames == 0)
            break;
        // Standard input cannot seek: what lies before the start is read and left out.
        const auto first = static_cast<std::size_t>(
            std::min<std::uint64_t>(span.first > at ? span.first - at : 0, frames));
        // Both bounds count frames within this block. For a block of 1152 frames at 2304 and a
        // range from 3000 to 3100, first is 696 and end 796: 100 frames are written, and end below
        // 1152 stops the track. A block wholly before the start gets first equal to its size and
        // writes nothing.
        const auto end = static_cast<std::size_t>(
            span.end ? std::min<std::uint64_t>(frames, *span.end > at ? *span.end - at : 0)
                     : frames);
        if (first < end)
            sink->write({bytes + first * frame_size, (end - first) * frame_size});
        if (end < frames)
            break;
        show(input, track, stream, length_seconds, false);
    }
    return true;
}

void Player::finish()
{
    // No device is open when no input got as far as needing one. The drain comes before the
    // underruns are read, so that those during the last samples can count.
    if (device)
        device->drain();
    console.clear_status();
    if (device && device->underruns() > 0)
        console.message("mpadec: the sound device ran dry " + std::to_string(device->underruns()) +
                        (device->underruns() == 1 ? " time" : " times") +
                        " while playing: the audio came too late and stopped for a moment");
}

}  // namespace

// Runs one Player over all inputs. An input's failure sets the status, which later successes do
// not reset; quitting or an interruption leaves it as it was.
int play_all(const PlayRequest& request, const JobContext& context, Console& console)
{
    int status = EXIT_OK;
    Player player(request, context, console);
    for (std::size_t i = 0; i < request.inputs.size() && !interruption(); i++) {
        const std::string& input = request.inputs[i];
        // The first handler that matches is taken, so Interrupted and SoundDeviceError, which end
        // the loop, must stand before the general one, which goes on with the next input.
        try {
            if (!player.play(input, i + 1))
                break;
        } catch (const Interrupted&) {
            break;
        } catch (const SoundDeviceError& error) {
            // Without a device nothing else can play either.
            console.clear_status();
            console.message(std::string("mpadec: ") + error.what());
            status = EXIT_INPUT_FAILED;
            break;
        } catch (const std::exception& error) {
            console.clear_status();
            console.message(about_input(input, error.what()));
            status = EXIT_INPUT_FAILED;
        }
    }
    try {
        // After an interruption the samples still queued are not waited for.
        if (!interruption())
            player.finish();
    } catch (const std::exception& error) {
        console.message(std::string("mpadec: ") + error.what());
        status = EXIT_INPUT_FAILED;
    }
    return status;
}
