// Cuts a stream's decoded PCM to the stream's own audio. Gapless: LAME's tag says how many
// samples the encoder put before the audio and after it; those go, and so does the decoder's
// own delay. Always: the PCM of the silent frames that make up a stream too short for the
// add-on, and whatever follows a change of sampling rate or channel count. A stream whose
// layer changes is decoded in parts, each by a decoder of its own as if alone: the tag
// describes the first part, whose padding goes where it ends; the parts after it are kept
// whole.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pcm_format.h"
#include "pcm_sink.h"
#include "stream_info.h"

namespace mpa_host {

// How many samples into its output this decoder puts the first sample of the encoder's input:
// the overlap of the hybrid filterbank and the history of the 512-tap synthesis window hold
// the signal back, and LAME's encoder delay counts only the encoder's side. Measured, not
// assumed: l3-nonstandard-sin1k0db_lame_vbrtag was encoded from l3-sin1k0db's reference PCM
// with an encoder delay of 576, and its decoded output matches that PCM best at a shift of
// 1105 = 576 + 529 samples, by far more than at 1104 or 1106 (the gapless test checks it).
constexpr int DECODER_DELAY = 529;

// The decoded samples, per channel and counted from the decoder's first, that the output keeps.
struct OutputSpan {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

// The span for what has been read of a stream so far; its end is final once the stream is read.
// Gapless trimming needs LAME's delays, and trims the end only when the stream holds the
// frames the tag announces: a cut or extended stream keeps its last samples.
OutputSpan output_span(const StreamInfo& info, bool gapless);

// Where the output of the first part stops, for a stream whose layer changes.
std::uint64_t first_part_end(const StreamInfo& info, bool gapless);

// Writes the span of a stream's PCM to a sink, reading where it lies from what the scanner
// has learnt: the start once the first frames are read, a format change as soon as the scanner
// meets it, the end once the stream has been read.
class GaplessTrimmer {
public:
    // first_sample: the decoded position of the first sample written, after a seek.
    GaplessTrimmer(PcmSink& sink, int channels, const StreamInfo& info, bool gapless,
                   std::uint64_t first_sample = 0, SampleFormat samples = SampleFormat::int16);

    // Interleaved PCM of the trimmer's sample type, whole sample frames, in the stream's first
    // format. The last few thousand samples are held back until finish.
    void write(std::span<const std::uint8_t> pcm);
    // A part's decoder has given all its PCM, no more than the part's own samples; the next
    // part's PCM begins at the decoded sample next_part_start. Writes what is held of the part,
    // less the padding that LAME's tag announces when it is the first part, the one it describes.
    void part_ends(std::uint64_t next_part_start, bool first_part);
    // Writes what is held up to the end of the span.
    void finish();

    // The output has reached a change of format, where it ends: decoding can stop.
    bool at_format_change() const;

private:
    void release(std::uint64_t end);

    PcmSink& sink;
    const StreamInfo& info;
    bool gapless;
    std::size_t frame_bytes;
    std::uint64_t position = 0;      // decoded samples per channel written in so far
    std::vector<std::uint8_t> held;  // from held_start on: the samples just before position
    std::size_t held_start = 0;
};

}  // namespace mpa_host
