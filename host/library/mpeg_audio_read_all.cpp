// Stream::read_all: a whole stream through one decoder, or cut into segments that decode on
// many threads, each after an exact seek to its start, and are joined in order.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "host_error.h"
#include "library_samples.h"
#include "library_stream.h"

namespace mpa_internal {

using namespace mpa_host;

namespace {

// About five seconds at 48 kHz, 228 frames: the seek's warm-up and the overlap decode a few
// frames more (some 2.5 %), while a segment in flight holds 1 MiB of stereo PCM. Segments two
// and four times as long measured no faster on eight threads.
constexpr std::uint64_t DEFAULT_SEGMENT_FRAMES = 1 << 18;
// Each segment costs its seek's warm-up and the overlap, a few frames: segments shorter than
// the shortest frame would decode many times what they deliver.
constexpr std::uint64_t MIN_SEGMENT_FRAMES = 576;
// Sample frames each segment decodes past its end, to be held against the next segment's
// first ones: two frames of the longest kind, so that a frame lost before the boundary shows.
constexpr std::uint64_t OVERLAP_FRAMES = 2 * 1152;
constexpr std::size_t READ_SAMPLES = 1 << 14;

// More threads than cores decode no faster, and each holds its segments.
unsigned thread_cap()
{
    return std::max(std::thread::hardware_concurrency(), 1u);
}

template <typename Sample>
using Consumer = std::function<void(std::span<const Sample>)>;

template <typename Sample>
void read_to_end(Stream& stream, const Consumer<Sample>& consume, std::vector<Sample>& block)
{
    while (const std::size_t got = stream.read(block))
        consume(std::span(block).first(got));
}

// Fills samples until the stream ends, in reads of a few thousand samples, since the stream
// queues what one read asks for; filled counts what has arrived, also when a read throws.
template <typename Sample>
void fill(Stream& stream, std::span<Sample> samples, std::size_t& filled)
{
    while (filled < samples.size()) {
        const std::size_t piece = std::min(samples.size() - filled, READ_SAMPLES);
        const std::size_t got = stream.read(samples.subspan(filled, piece));
        if (got == 0)
            break;
        filled += got;
    }
}

// A twin's diagnostic line, held for the calling thread.
struct HeldLine {
    std::string line;
    DiagnosticKind kind;
};
using Lines = std::vector<HeldLine>;

template <typename Sample>
struct Segment {
    std::optional<Stream> stream;  // stands where its samples end
    std::vector<Sample> samples;
    std::exception_ptr failure;
    // The stream's diagnostic lines, said on a thread of its own and held for the caller's.
    std::shared_ptr<Lines> lines;
};

// What a decode from `start` gives up to `frames` sample frames on, into a buffer used before
// (fresh pages for every segment would cost more than the copying).
template <typename Sample>
Segment<Sample> decode_segment(Stream&& stream, std::uint64_t start, std::uint64_t frames,
                               std::vector<Sample>&& buffer)
{
    Segment<Sample> segment;
    segment.samples = std::move(buffer);
    try {
        stream.seek(start);
        const auto channels = static_cast<std::size_t>(stream.channels());
        segment.samples.resize(frames * channels);
        std::size_t filled = 0;
        fill(stream, std::span(segment.samples), filled);
        segment.samples.resize(filled);
    } catch (...) {
        segment.failure = std::current_exception();
    }
    segment.stream.emplace(std::move(stream));
    return segment;
}

// The samples of the segment before and the next segment's first ones are the same, bit for
// bit: the join is seamless.
template <typename Sample>
bool same_samples(std::span<const Sample> held, std::span<const Sample> next)
{
    return next.size() >= held.size() &&
           std::memcmp(held.data(), next.data(), held.size_bytes()) == 0;
}

// A segment to decode, and the promise of its samples.
template <typename Sample>
struct Task {
    Stream stream;
    std::uint64_t from;
    std::uint64_t frames;
    std::vector<Sample> buffer;
    std::shared_ptr<Lines> lines;
    std::promise<Segment<Sample>> done;
};

// Threads that decode the segments handed to them in the order they came: the segment the
// joint waits for is always among the first begun. As many as the system makes, up to the
// number asked for.
template <typename Sample>
class SegmentDecoders {
public:
    explicit SegmentDecoders(unsigned count)
    {
        try {
            while (threads.size() < count)
                threads.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
        }
    }
    // The segments not begun are left undecoded, those being decoded are waited for.
    ~SegmentDecoders()
    {
        abandon();
        for (std::thread& thread : threads)
            thread.join();
    }
    SegmentDecoders(const SegmentDecoders&) = delete;
    SegmentDecoders& operator=(const SegmentDecoders&) = delete;

    std::size_t size() const { return threads.size(); }

    void hand(Task<Sample>&& task)
    {
        {
            const std::lock_guard lock(mutex);
            tasks.push_back(std::move(task));
        }
        wake.notify_one();
    }

    // The segments not yet begun are not wanted: they end empty.
    void abandon()
    {
        {
            const std::lock_guard lock(mutex);
            abandoned = true;
        }
        wake.notify_all();
    }

private:
    void work()
    {
        for (;;) {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return abandoned || !tasks.empty(); });
            if (tasks.empty())
                return;
            Task<Sample> task = std::move(tasks.front());
            tasks.pop_front();
            const bool wanted = !abandoned;
            lock.unlock();
            Segment<Sample> segment;
            if (wanted)
                segment = decode_segment(std::move(task.stream), task.from, task.frames,
                                         std::move(task.buffer));
            segment.lines = std::move(task.lines);
            task.done.set_value(std::move(segment));
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task<Sample>> tasks;
    bool abandoned = false;
    std::vector<std::thread> threads;
};

}  // namespace

std::uint64_t Stream::read_all(const PcmConsumer& consume, unsigned threads,
                               std::uint64_t segment_frames)
{
    return read_all_samples(consume, threads, segment_frames);
}

std::uint64_t Stream::read_all(const FloatPcmConsumer& consume, unsigned threads,
                               std::uint64_t segment_frames)
{
    return read_all_samples(consume, threads, segment_frames);
}

template <typename Sample>
std::uint64_t Stream::read_all_samples(const std::function<void(std::span<const Sample>)>& consume,
                                       unsigned threads, std::uint64_t segment_frames)
{
    std::uint64_t joined = 0;
    inside([&] {
        expect_samples(sample_type(), type_of<Sample>);
        const std::uint64_t start = position();
        const auto channels = static_cast<std::size_t>(this->channels());
        // The position ends where the samples delivered end, whichever stream read them.
        std::uint64_t delivered = 0;
        const Consumer<Sample> deliver = [&](std::span<const Sample> pcm) {
            delivered += pcm.size() / channels;
            call_out([&] { consume(pcm); });
        };
        try {
            joined = read_segments(
                deliver, std::min(threads, thread_cap()),
                std::max(segment_frames != 0 ? segment_frames : DEFAULT_SEGMENT_FRAMES,
                         MIN_SEGMENT_FRAMES));
        } catch (...) {
            // This stream reads on from what was delivered, where it or a twin read ahead.
            if (position() != start + delivered) {
                try {
                    seek(start + delivered);
                } catch (const Error&) {
                    end_at(start + delivered);
                }
            }
            throw;
        }
        if (position() != start + delivered)
            end_at(start + delivered);
    });
    return joined;
}

template <typename Sample>
std::uint64_t Stream::read_segments(const std::function<void(std::span<const Sample>)>& consume,
                                    unsigned threads, std::uint64_t length)
{
    // Passes on the lines held, in the calling thread.
    const auto say_held = [this](Lines& lines) {
        for (const HeldLine& held : lines)
            say(held.line, held.kind);
        lines.clear();
    };
    const auto channels = static_cast<std::size_t>(this->channels());
    std::vector<Sample> block(READ_SAMPLES - READ_SAMPLES % channels);
    const bool shareable = threads > 1 && twin({});
    const std::uint64_t start = position();
    const std::uint64_t end = shareable ? facts().samples : 0;
    if (!shareable || end <= start || (end - start) / 2 < length) {
        read_to_end(*this, consume, block);
        return 0;
    }
    const std::uint64_t count = (end - start - 1) / length + 1;
    const auto segment_start = [&](std::uint64_t k) { return start + k * length; };
    // Segment 0 is read from this stream, as read would; the others from twins.
    std::deque<std::future<Segment<Sample>>> in_flight;
    std::vector<std::vector<Sample>> spare;
    std::uint64_t launched = 1;
    const auto launch = [&](SegmentDecoders<Sample>& decoders) {
        const std::uint64_t k = launched++;
        const std::uint64_t from = segment_start(k);
        auto lines = std::make_shared<Lines>();
        std::optional<Stream> reader = twin([lines](const Diagnostic& said) {
            lines->push_back({std::string(said.line), said.kind});
        });
        std::vector<Sample> buffer;
        if (!spare.empty()) {
            buffer = std::move(spare.back());
            spare.pop_back();
        }
        std::promise<Segment<Sample>> done;
        in_flight.push_back(done.get_future());
        decoders.hand({std::move(*reader), from, std::min(length + OVERLAP_FRAMES, end - from),
                       std::move(buffer), std::move(lines), std::move(done)});
    };
    // Where the system makes no thread, the stream is read serially.
    SegmentDecoders<Sample> decoders(threads);
    for (std::uint64_t k = 1; k < count && in_flight.size() < 2 * threads && decoders.size() > 0;
         k++)
        launch(decoders);

    // Where the serial output stands: the samples held back from the last segment written,
    // and the stream that goes on from them.
    std::vector<Sample> held;
    Lines held_lines;  // the twin's, of the held samples; this stream says its own at once
    std::shared_ptr<Lines> current_lines;  // where the twin current stands for says more
    Stream* current = this;
    std::optional<Stream> previous_twin;
    const auto hold_first_segment = [&] {
        held.resize(std::min(length + OVERLAP_FRAMES, end - start) * channels);
        std::size_t filled = 0;
        try {
            fill(*this, std::span(held), filled);
        } catch (...) {
            // As read gives them: the samples before the failure, then the failure.
            consume(std::span(held).first(filled));
            throw;
        }
        held.resize(filled);
    };
    hold_first_segment();
    bool joined = true;
    std::uint64_t joints = 0;
    for (std::uint64_t k = 1; k < count; k++) {
        if (in_flight.empty()) {
            joined = false;
            break;
        }
        Segment<Sample> next = in_flight.front().get();
        in_flight.pop_front();
        const std::size_t own = static_cast<std::size_t>(length) * channels;
        joined = !next.failure && held.size() > own &&
                 same_samples(std::span<const Sample>(held).subspan(own),
                              std::span<const Sample>(next.samples));
        if (!joined)
            break;
        joints++;
        consume(std::span(held).first(own));
        say_held(held_lines);
        held_lines = std::move(*next.lines);
        next.lines->clear();
        current_lines = next.lines;
        spare.push_back(std::exchange(held, std::move(next.samples)));
        previous_twin = std::move(next.stream);
        current = &*previous_twin;
        if (launched < count)
            launch(decoders);
    }
    // Unjoined, the held samples are the whole of what the stream before the failed joint
    // read, and it reads on from there as from the start.
    consume(held);
    held = {};
    say_held(held_lines);
    if (!joined) {
        decoders.abandon();
        // The twin read on says its lines into current_lines, this stream at once.
        try {
            read_to_end(*current, consume, block);
        } catch (...) {
            if (current_lines)
                say_held(*current_lines);
            throw;
        }
        if (current_lines)
            say_held(*current_lines);
    }
    in_flight.clear();
    return joints;
}

}  // namespace mpa_internal
