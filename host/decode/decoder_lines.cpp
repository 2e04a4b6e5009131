#include "decoder_lines.h"

#include <array>

namespace {

struct Pattern {
    std::string_view text;  // found anywhere in the line
    DecoderLine kind;
};

constexpr std::array PATTERNS = {
    // The add-on's steps; mpadec words its own failure where SetInputFormat fails.
    Pattern{FORMAT_ANNOUNCEMENT, DecoderLine::chatter},
    Pattern{"AudioDecoder::SetInputFormat failed", DecoderLine::chatter},
    // The engine gives up on the frame: main data missing, Huffman data overrunning the
    // granule's bit budget, illegal side information, an allocation the frame cannot hold.
    Pattern{REFUSED_STEP_BACK, DecoderLine::frame_lost},
    Pattern{"Can't rewind stream by ", DecoderLine::frame_lost},
    Pattern{"Blocktype == 0 and window-switching == 1 not allowed", DecoderLine::frame_lost},
    Pattern{"Frame too small for its allocation", DecoderLine::frame_lost},
    // The add-on drops a chunk, or the engine's whole input after a failure.
    Pattern{"AudioDecoder: lost sync", DecoderLine::frame_lost},
    Pattern{"AudioDecoder: Reset after decoding error", DecoderLine::frame_lost},
    // A protected frame's CRC word fails: the frame decodes to silence.
    Pattern{"CRC check failed", DecoderLine::damage},
    // Values out of range, clamped so that decoding goes on.
    Pattern{"big_values too large", DecoderLine::damage},
    Pattern{"III_dequantize_sample: rmax ", DecoderLine::damage},
    Pattern{"III_dequantize_sample: max[3] ", DecoderLine::damage},
    Pattern{"Truncating stereo boundary to sideband limit", DecoderLine::damage},
    Pattern{"Stream error, ", DecoderLine::damage},
    Pattern{"decodeMP3 returned MP3_ERR", DecoderLine::damage},
    Pattern{"AudioDecoder: Sync failed", DecoderLine::damage},
};

}  // namespace

DecoderLine classify_decoder_line(std::string_view line)
{
    for (const Pattern& pattern : PATTERNS)
        if (line.find(pattern.text) != std::string_view::npos)
            return pattern.kind;
    return DecoderLine::other;
}
