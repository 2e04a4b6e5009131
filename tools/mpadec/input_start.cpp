#include "input_start.h"

#include <algorithm>
#include <optional>

#include "byte_fields.h"
#include "wav_header.h"

using namespace mpa_host;

namespace {

// Enough for the RIFF header and the chunks a WAV writer puts before "fmt ".
constexpr std::size_t KEPT_BYTES = 1024;
constexpr std::size_t RIFF_HEADER_SIZE = 12;
constexpr std::size_t CHUNK_HEADER_SIZE = 8;
constexpr std::size_t PCM_FIELDS_SIZE = 16;
// Its subformat then says what the samples are, in the first two bytes of a GUID.
constexpr std::uint32_t FORMAT_EXTENSIBLE = 0xFFFE;
constexpr std::size_t SUBFORMAT_OFFSET = 24;

struct PcmWav {
    std::uint32_t channels;
    std::uint32_t rate;
    std::uint32_t bits;
};

// The PCM format of a WAV file's "fmt " chunk; nothing for other files and for WAV files that
// wrap compressed audio (MPEG audio among them, which decodes).
std::optional<PcmWav> pcm_wav(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < RIFF_HEADER_SIZE ||
        !(starts_with(bytes, "RIFF") || starts_with(bytes, "RF64")) ||
        !starts_with(bytes.subspan(8), "WAVE"))
        return std::nullopt;
    for (std::size_t at = RIFF_HEADER_SIZE; at + CHUNK_HEADER_SIZE <= bytes.size();) {
        const auto chunk = bytes.subspan(at);
        const std::uint32_t size = little_endian(chunk.subspan(4), 4);
        if (!starts_with(chunk, "fmt ")) {
            at += CHUNK_HEADER_SIZE + size + (size & 1);
            continue;
        }
        const auto fields = chunk.subspan(CHUNK_HEADER_SIZE);
        if (fields.size() < PCM_FIELDS_SIZE)
            return std::nullopt;
        std::uint32_t format = little_endian(fields, 2);
        if (format == FORMAT_EXTENSIBLE && fields.size() >= SUBFORMAT_OFFSET + 2)
            format = little_endian(fields.subspan(SUBFORMAT_OFFSET), 2);
        if (format != WAV_FORMAT_PCM && format != WAV_FORMAT_IEEE_FLOAT)
            return std::nullopt;
        return PcmWav{little_endian(fields.subspan(2), 2), little_endian(fields.subspan(4), 4),
                      little_endian(fields.subspan(14), 2)};
    }
    return std::nullopt;
}

}  // namespace

std::size_t StartKeepingSource::read(std::span<std::uint8_t> into)
{
    const std::size_t got = source.read(into);
    const std::size_t kept = std::min(got, KEPT_BYTES - std::min(KEPT_BYTES, start.size()));
    start.insert(start.end(), into.begin(), into.begin() + static_cast<std::ptrdiff_t>(kept));
    return got;
}

std::string StartKeepingSource::explain(const std::string& error) const
{
    const auto wav = pcm_wav(start);
    if (!wav)
        return error;
    return "a WAV file of PCM (" + std::to_string(wav->channels) +
           (wav->channels == 1 ? " channel, " : " channels, ") + std::to_string(wav->rate) +
           " Hz, " + std::to_string(wav->bits) +
           " bits), not MPEG audio: there is nothing to decode";
}
