/*
 * Turns a write failure into an error that also tells what the output file holds afterwards. A
 * seekable file is cut back to its header and whole sample frames, and the header is rewritten
 * through count_in_header when one is given. If either step throws OutputError, the file is
 * discarded instead, so each path ends in a throw.
 */
#include "kept_prefix.h"

#include <cstdio>
#include <optional>
#include <string>

using namespace mpa_host;

namespace {

std::string seconds(std::uint64_t frames, const PcmFormat& format)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s",
                  static_cast<double>(frames) / static_cast<double>(format.frame_rate));
    return text;
}

// The sample frames kept, or nothing where the file cannot be made to hold just them with a
// header that counts them.
std::optional<std::uint64_t>
cut_to_whole_frames(OutputFile& file, const PcmFormat& format, std::uint64_t header_size,
                    const std::function<void(std::uint64_t pcm_bytes)>& count_in_header)
{
    // A header that is itself incomplete leaves nothing to keep, and the unsigned subtraction
    // below would wrap round.
    if (file.written() < header_size)
        return std::nullopt;
    const std::uint64_t frame_size = frame_bytes(format);
    // Integer division drops a partial frame: with a 44-byte header, 4-byte frames and 1051 bytes
    // written, 1007 / 4 gives 251 frames, and the file is cut to 1048 bytes.
    const std::uint64_t frames = (file.written() - header_size) / frame_size;
    try {
        file.truncate(header_size + frames * frame_size);
        if (count_in_header)
            count_in_header(frames * frame_size);
    } catch (const OutputError&) {
        return std::nullopt;
    }
    return frames;
}

}  // namespace

void keep_written_prefix(OutputFile& file, const OutputError& failure, const PcmFormat& format,
                         std::uint64_t header_size,
                         const std::function<void(std::uint64_t pcm_bytes)>& count_in_header)
{
    if (!file.seekable())
        throw failure;
    const std::string why = failure.what();
    if (const auto frames = cut_to_whole_frames(file, format, header_size, count_in_header))
        throw OutputError(why + "; it holds the first " + seconds(*frames, format) + " of audio" +
                          (count_in_header ? ", and its header says so" : ""));
    try {
        file.discard();
    } catch (const OutputError& error) {
        throw OutputError(why + "; its header could not be corrected, nor could it be removed (" +
                          error.what() + ")");
    }
    throw OutputError(why + "; its header could not be corrected, so it was " +
                      (file.created_by_name() ? "removed" : "emptied"));
}
