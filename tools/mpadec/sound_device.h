// A sound card's playback device, through ALSA: PCM played in the order it is written, with the
// device's underruns counted rather than passed over.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "host_error.h"
#include "pcm_format.h"

struct _snd_pcm;

// The device cannot be opened, or cannot play the format.
class SoundDeviceError : public mpa_host::HostError {
public:
    using mpa_host::HostError::HostError;
};

class SoundDevice {
public:
    // Opens the ALSA device name ("default" when empty) for PCM of format; throws
    // SoundDeviceError saying why when it cannot.
    SoundDevice(const std::string& name, const mpa_host::PcmFormat& format);
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;
    ~SoundDevice();

    const mpa_host::PcmFormat& format() const { return pcm_format; }

    // Whole sample frames, blocking until the device holds them all. A signal that cuts the
    // wait short while a stop is asked for throws Interrupted; a device that fails, HostError.
    void write(std::span<const std::uint8_t> pcm);
    // Holds playback where it is, or goes on from there, losing nothing.
    void pause(bool paused);
    // Forgets what has been written but not yet played: a seek, the next track, a stop.
    void drop();
    // Returns once everything written has been played.
    void drain();
    // The sample frames written that the device has still to play.
    std::uint64_t delay() const;
    // The times the device ran dry because PCM came too late.
    std::uint64_t underruns() const { return dry_runs; }

private:
    // Brings the device back from an underrun or a suspension; throws when it cannot.
    void recover(long error);

    struct Closer {
        void operator()(_snd_pcm* pcm) const;
    };
    std::unique_ptr<_snd_pcm, Closer> pcm;
    mpa_host::PcmFormat pcm_format;
    std::string name;
    bool can_pause = false;
    std::uint64_t dry_runs = 0;
};
