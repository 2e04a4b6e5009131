/*
 * Plays PCM through ALSA functions looked up at run time: the first call of alsa() loads the
 * library and fills a table that later calls go through. The constructor opens and sets up the
 * device, and write then feeds it, blocking as its buffer fills. Errors from write and drain go to
 * recover, which brings the device back or throws. Both drop and drain end by preparing the
 * device, so that the next write can start it again.
 */
#include "sound_device.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <cerrno>
#include <vector>

#include "host_error.h"
#include "interruption.h"

using namespace mpa_host;

namespace {

// ALSA's functions, from libasound loaded when the first device opens, so that a process that
// plays nothing does not load it (a quarter of a millisecond at every start).
struct Alsa {
    decltype(&snd_strerror) strerror;
    decltype(&snd_lib_error_set_handler) lib_error_set_handler;
    decltype(&snd_pcm_open) pcm_open;
    decltype(&snd_pcm_close) pcm_close;
    decltype(&snd_pcm_set_params) pcm_set_params;
    decltype(&snd_pcm_hw_params_sizeof) pcm_hw_params_sizeof;
    decltype(&snd_pcm_hw_params_current) pcm_hw_params_current;
    decltype(&snd_pcm_hw_params_can_pause) pcm_hw_params_can_pause;
    decltype(&snd_pcm_recover) pcm_recover;
    decltype(&snd_pcm_writei) pcm_writei;
    decltype(&snd_pcm_pause) pcm_pause;
    decltype(&snd_pcm_drop) pcm_drop;
    decltype(&snd_pcm_prepare) pcm_prepare;
    decltype(&snd_pcm_drain) pcm_drain;
    decltype(&snd_pcm_delay) pcm_delay;
};

constexpr const char* ALSA_LIBRARY = "libasound.so.2";

// Casts the symbol to the type of the table's field, which decltype took from ALSA's own header,
// so calls are type-checked as if linked. A missing symbol throws here rather than leaving a null
// pointer to be called later.
template <typename Function>
void find(void* library, const char* symbol, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(library, symbol));
    if (!function)
        throw SoundDeviceError(std::string(ALSA_LIBRARY) + " lacks " + symbol);
}

Alsa load_alsa()
{
    // RTLD_NOW makes unresolved symbols fail here, not in the middle of playing. The handle is not
    // closed after a successful load, since the table points into the library.
    void* library = ::dlopen(ALSA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw SoundDeviceError(std::string("cannot load ALSA: ") + ::dlerror());
    Alsa alsa{};
    find(library, "snd_strerror", alsa.strerror);
    find(library, "snd_lib_error_set_handler", alsa.lib_error_set_handler);
    find(library, "snd_pcm_open", alsa.pcm_open);
    find(library, "snd_pcm_close", alsa.pcm_close);
    find(library, "snd_pcm_set_params", alsa.pcm_set_params);
    find(library, "snd_pcm_hw_params_sizeof", alsa.pcm_hw_params_sizeof);
    find(library, "snd_pcm_hw_params_current", alsa.pcm_hw_params_current);
    find(library, "snd_pcm_hw_params_can_pause", alsa.pcm_hw_params_can_pause);
    find(library, "snd_pcm_recover", alsa.pcm_recover);
    find(library, "snd_pcm_writei", alsa.pcm_writei);
    find(library, "snd_pcm_pause", alsa.pcm_pause);
    find(library, "snd_pcm_drop", alsa.pcm_drop);
    find(library, "snd_pcm_prepare", alsa.pcm_prepare);
    find(library, "snd_pcm_drain", alsa.pcm_drain);
    find(library, "snd_pcm_delay", alsa.pcm_delay);
    return alsa;
}

// Loaded once for the process's life; a failed load is tried again at the next device.
const Alsa& alsa()
{
    // C++ runs this initializer once even when several threads arrive together, and counts it as
    // not done when it throws.
    static const Alsa loaded = load_alsa();
    return loaded;
}

// Enough to ride out a busy moment of the decoder, short enough that a key acts at once.
constexpr unsigned LATENCY_US = 200'000;

// All little-endian; int24 is packed in three bytes, where S24_LE would take four.
snd_pcm_format_t alsa_format(SampleFormat samples)
{
    switch (samples) {
    case SampleFormat::int16:
        return SND_PCM_FORMAT_S16_LE;
    case SampleFormat::int24:
        return SND_PCM_FORMAT_S24_3LE;
    case SampleFormat::int32:
        return SND_PCM_FORMAT_S32_LE;
    case SampleFormat::float32:
        return SND_PCM_FORMAT_FLOAT_LE;
    }
    return SND_PCM_FORMAT_UNKNOWN;
}

// Setup asks for SoundDeviceError and later failures take the default HostError, so a caller can
// tell the two apart.
template <typename Error = HostError>
[[noreturn]] void fail(const std::string& name, const std::string& what, int error)
{
    throw Error("the sound device " + name + " " + what + ": " + alsa().strerror(error));
}

// ALSA's own report of a failure goes to standard error; the exception's message says it.
void quiet(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void SoundDevice::Closer::operator()(_snd_pcm* device) const
{
    // unique_ptr skips the closer for a null pointer, so this runs only for a device that opened,
    // with the library already loaded.
    alsa().pcm_close(device);
}

SoundDevice::SoundDevice(const std::string& device_name, const PcmFormat& format)
    : pcm_format(format),
      name(device_name.empty() ? "default" : device_name)
{
    // Set before the open, which may be the first call to report something.
    alsa().lib_error_set_handler(quiet);
    snd_pcm_t* opened = nullptr;
    if (const int error = alsa().pcm_open(&opened, name.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
        error < 0)
        throw SoundDeviceError("cannot open the sound device " + name + ": " +
                               alsa().strerror(error));
    // Owned from here on, so that a throw further down still closes the device.
    pcm.reset(opened);
    // The 1 lets ALSA resample where the hardware lacks the rate. The latency sizes the buffer:
    // 0.2 s at 44100 Hz is 8820 frames.
    if (const int error = alsa().pcm_set_params(
            opened, alsa_format(format.samples), SND_PCM_ACCESS_RW_INTERLEAVED,
            static_cast<unsigned>(format.channels), static_cast<unsigned>(format.frame_rate), 1,
            LATENCY_US);
        error < 0)
        fail<SoundDeviceError>(name,
                               "cannot play " + std::to_string(format.channels) + " channels at " +
                                   std::to_string(format.frame_rate) + " Hz",
                               error);
    // The structure is opaque, so the library gives its size; ALSA's own allocation macro would
    // need the function linked. If the query fails, can_pause stays false and pause drains
    // instead.
    std::vector<unsigned char> storage(alsa().pcm_hw_params_sizeof());
    auto* parameters = reinterpret_cast<snd_pcm_hw_params_t*>(storage.data());
    if (alsa().pcm_hw_params_current(opened, parameters) == 0)
        can_pause = alsa().pcm_hw_params_can_pause(parameters) == 1;
}

SoundDevice::~SoundDevice() = default;

void SoundDevice::recover(long error)
{
    // -EPIPE is ALSA's code for an underrun; other errors, such as a suspension, are recovered
    // without being counted. The final 1 below keeps ALSA from printing.
    if (error == -EPIPE)
        dry_runs++;
    if (const int failed = alsa().pcm_recover(pcm.get(), static_cast<int>(error), 1); failed < 0)
        fail(name, "failed", failed);
}

void SoundDevice::write(std::span<const std::uint8_t> bytes)
{
    const std::size_t frame_size = frame_bytes(pcm_format);
    // ALSA counts in frames and the span in bytes: with 16-bit stereo, 4096 bytes are 1024 frames.
    auto frames = static_cast<snd_pcm_uframes_t>(bytes.size() / frame_size);
    const std::uint8_t* next = bytes.data();
    while (frames > 0) {
        const snd_pcm_sframes_t written = alsa().pcm_writei(pcm.get(), next, frames);
        if (written == -EINTR || written == -EAGAIN) {
            if (interruption())
                throw Interrupted("interrupted");
            continue;
        }
        if (written < 0) {
            // Neither next nor frames has moved, so the same PCM is offered again after the
            // recovery.
            recover(written);
            continue;
        }
        // ALSA may take fewer frames than offered; the loop goes on with the rest.
        next += static_cast<std::size_t>(written) * frame_size;
        frames -= static_cast<snd_pcm_uframes_t>(written);
    }
}

void SoundDevice::pause(bool paused)
{
    if (can_pause && alsa().pcm_pause(pcm.get(), paused ? 1 : 0) == 0)
        return;
    // A device that cannot hold plays out what it has and starts again with the next write.
    if (paused)
        drain();
}

void SoundDevice::drop()
{
    // Dropping stops the device at once and leaves it unable to take PCM until it is prepared.
    alsa().pcm_drop(pcm.get());
    alsa().pcm_prepare(pcm.get());
}

void SoundDevice::drain()
{
    for (;;) {
        const int error = alsa().pcm_drain(pcm.get());
        if (error == -EINTR || error == -EAGAIN) {
            if (interruption())
                throw Interrupted("interrupted");
            continue;
        }
        // -EBADFD means the device is in no state to drain, so it is passed over. After other
        // errors recover throws or revives the device, and the drain is not repeated.
        if (error < 0 && error != -EBADFD)
            recover(error);
        break;
    }
    alsa().pcm_prepare(pcm.get());
}

std::uint64_t SoundDevice::delay() const
{
    snd_pcm_sframes_t frames = 0;
    // ALSA can report a negative delay after an underrun; cast to unsigned it would become a huge
    // count.
    if (alsa().pcm_delay(pcm.get(), &frames) < 0 || frames < 0)
        return 0;
    return static_cast<std::uint64_t>(frames);
}
