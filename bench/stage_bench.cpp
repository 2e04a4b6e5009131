// The engine's stages one at a time, on the data of a real Layer III stream: one
// iteration is one granule of one channel, or one time slot, or one table set-up.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_streams.h"
#include "common.h"
#include "decode_i386.h"
#include "layer3.h"

namespace {

using Slot = std::array<Real, SUBBAND_COUNT>;

// One channel's granule with the bit reader placed at its Huffman data.
struct Granule {
    // Not owned: it points at a record held in Layer3Data::frames, shared by the granules of one
    // frame.
    EngineState* state;  // holds the granule's frame in its reservoir
    unsigned char* read_pointer;
    int bit_index;
    // Kept as parsed, because dequantisation writes to the info it is given and each timed run
    // needs the untouched values.
    GranuleInfo info;
    int scale_factors[39];
    // What III_get_scale_factors_1 returned for this granule; dequantisation needs it along with
    // the info.
    int part2_length;
    int sample_rate_index;
    int channel;
    Real spectrum[GRANULE_LINES];  // as dequantised
    GranuleInfo dequantized_info;  // with the band limits dequantisation found
};

// The states are held through unique_ptr so that their addresses, which the granules store, stay
// the same while the vector grows. If no frame is skipped, 8 stereo frames of two granules give 32
// entries in granules.
struct Layer3Data {
    std::vector<std::unique_ptr<EngineState>> frames;
    std::vector<Granule> granules;
    std::vector<std::array<Slot, 2>> stereo_slots;  // one granule's hybrid output, left and right
};

// Few enough that a stage's input stays in the caches, as it does in the decoder, where
// each stage reads what the one before it has just written.
constexpr int FRAMES = 8;
// The frames before this one are decoded but not kept, so that the reservoir holds real earlier
// data when the first kept frame reaches back into it.
constexpr int FIRST_FRAME = 200;

// Big-endian: bytes FF FB 90 64 give 0xFFFB9064. The caller must make sure four bytes are there.
// Widening to uint32_t before the shift keeps the top byte out of a signed int's sign bit.
uint32_t header_at(const std::uint8_t* bytes)
{
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// Adds the granules of the frame at bytes, with the engine as it stands before the frame.
void add_frame(Layer3Data& data, const EngineState& before, const std::uint8_t* bytes)
{
    // A copy, so that parsing here leaves the live engine as it was while the main data of earlier
    // frames comes along in the reservoir.
    auto state = std::make_unique<EngineState>(before);
    FrameInfo& frame = state->frame;
    decode_header(*state, frame, header_at(bytes));

    // Frame assembly as decodeMP3 does it, then the Layer III driver's first steps.
    unsigned char* body = &state->reservoir[state->reservoir_half][RESERVOIR_BACKSTEP_ROOM];
    // The 4 header bytes are skipped, and frame_body_size does not count them either.
    std::memcpy(body, bytes + 4, static_cast<std::size_t>(frame.frame_body_size));
    // body was worked out from the old half, so the flip has to come after it.
    state->reservoir_half ^= 1;
    state->read_pointer = body;
    state->bit_index = 0;
    // With protection on, a 16-bit CRC stands between header and side information; reading it
    // moves the bit reader past it.
    if (frame.error_protection)
        getbits(*state, 16);
    // Middle/side coding counts only in joint stereo (mode 1), where bit 1 of mode_ext turns it
    // on: mode_ext 3 gives 2, mode_ext 1 gives 0.
    const int ms_stereo = frame.mode == 1 ? frame.mode_ext & 2 : 0;
    SideInfo side{};
    // A frame that fails either step adds neither granules nor a state. Past this point the reader
    // stands at the start of the frame's main data, which may lie in an earlier frame.
    if (!III_get_side_info_1(*state, side, frame.channels, ms_stereo, frame.sample_rate_index) ||
        set_pointer(*state, static_cast<int32_t>(side.main_data_begin)) != 0)
        return;

    // Declared outside the granule loop because Layer III lets the second granule reuse scale
    // factors of the first, channel by channel.
    int scale_factors[2][39] = {};
    // Granule outside, channel inside is the order of the bitstream. It also leaves left and right
    // side by side in data.granules, which the pairing in layer3_data relies on.
    for (int g = 0; g < 2; g++) {
        for (int c = 0; c < frame.channels; c++) {
            Granule& granule = data.granules.emplace_back();
            granule.part2_length =
                III_get_scale_factors_1(*state, scale_factors[c], side.granule[c][g]);
            granule.state = state.get();
            // Taken after the scale factors and before the Huffman data, the place to which the
            // benchmark rewinds.
            granule.read_pointer = state->read_pointer;
            granule.bit_index = state->bit_index;
            granule.info = side.granule[c][g];
            std::copy_n(scale_factors[c], 39, granule.scale_factors);
            granule.sample_rate_index = frame.sample_rate_index;
            granule.channel = c;
            granule.dequantized_info = granule.info;
            // Besides filling the spectrum, this call takes the reader through the Huffman data;
            // the next pass reads its scale factors from where it stops.
            III_dequantize_sample(*state, granule.spectrum, granule.scale_factors,
                                  granule.dequantized_info, granule.sample_rate_index,
                                  granule.part2_length);
        }
    }
    // Moves the pointer, not the record, so the granule.state values stored above stay valid.
    data.frames.push_back(std::move(state));
}

// FRAMES frames from FIRST_FRAME on of the 48 kHz stereo 320 kbit/s stream.
const Layer3Data& layer3_data()
{
    // Built once, by the first benchmark that asks for it, and before that benchmark's timed loop.
    static const Layer3Data data = [] {
        init_tables_once();
        Layer3Data made;
        const Bytes stream = read_vector("long/MEANDR_PHASE0.mp3");
        auto live = std::make_unique<EngineState>();
        InitMP3(*live);
        std::size_t at = 0;
        for (int f = 0; f < FIRST_FRAME + FRAMES && at + 4 <= stream.size(); f++) {
            FrameInfo frame{};
            decode_header(*live, frame, header_at(&stream[at]));
            const auto size = static_cast<std::size_t>(frame.frame_body_size) + 4;
            if (f >= FIRST_FRAME) {
                // Must come before decodeMP3 below, which takes the live engine past this frame.
                add_frame(made, *live, &stream[at]);
            }
            unsigned char pcm[MAX_FRAME_PCM_BYTES];
            int32_t done = 0;
            decodeMP3(*live, &stream[at], static_cast<int32_t>(size), pcm, sizeof pcm, &done);
            at += size;
        }
        ExitMP3(*live);

        // A separate engine, so the overlap kept by the hybrid filterbank starts fresh.
        auto filterbank = std::make_unique<EngineState>();
        InitMP3(*filterbank);
        // Stops after the first pair, since stereo_slots is then no longer empty: the result is
        // LINES_PER_SUBBAND time slots.
        for (std::size_t i = 0; i + 1 < made.granules.size() && made.stereo_slots.empty(); i += 2) {
            Real lines[2][GRANULE_LINES];
            Real slots[2][LINES_PER_SUBBAND][SUBBAND_COUNT];
            for (int c = 0; c < 2; c++) {
                const Granule& granule = made.granules[i + c];
                std::copy_n(granule.spectrum, GRANULE_LINES, lines[c]);
                III_hybrid(*filterbank, lines[c], slots[c], c, granule.dequantized_info);
            }
            for (int t = 0; t < LINES_PER_SUBBAND; t++) {
                auto& pair = made.stereo_slots.emplace_back();
                std::copy_n(slots[0][t], SUBBAND_COUNT, pair[0].begin());
                std::copy_n(slots[1][t], SUBBAND_COUNT, pair[1].begin());
            }
        }
        return made;
    }();
    return data;
}

void huffman_and_requantisation_per_granule(benchmark::State& bench)
{
    const Layer3Data& data = layer3_data();
    Real spectrum[GRANULE_LINES];
    std::size_t i = 0;
    for (auto _ : bench) {
        const Granule& granule = data.granules[i];
        i = (i + 1) % data.granules.size();
        // Dequantisation uses up bits, so the reader is put back before each run; granules of one
        // frame share this state.
        granule.state->read_pointer = granule.read_pointer;
        granule.state->bit_index = granule.bit_index;
        GranuleInfo info = granule.info;
        benchmark::DoNotOptimize(
            III_dequantize_sample(*granule.state, spectrum, granule.scale_factors, info,
                                  granule.sample_rate_index, granule.part2_length));
        benchmark::ClobberMemory();
    }
}

// The input is copied first: the long transform works in place.
void hybrid_filterbank_per_granule(benchmark::State& bench)
{
    const Layer3Data& data = layer3_data();
    auto state = std::make_unique<EngineState>();
    InitMP3(*state);
    Real lines[GRANULE_LINES];
    Real slots[LINES_PER_SUBBAND][SUBBAND_COUNT];
    std::size_t i = 0;
    for (auto _ : bench) {
        const Granule& granule = data.granules[i];
        i = (i + 1) % data.granules.size();
        std::copy_n(granule.spectrum, GRANULE_LINES, lines);
        // The channel matters because the filterbank carries overlap from one granule to the next
        // for each channel.
        III_hybrid(*state, lines, slots, granule.channel, granule.dequantized_info);
        benchmark::ClobberMemory();
    }
}

void synthesis_per_stereo_slot(benchmark::State& bench, int32_t sample_format)
{
    const Layer3Data& data = layer3_data();
    auto state = std::make_unique<EngineState>();
    InitMP3(*state);
    state->sample_format = sample_format;
    // Room for one slot at 4 bytes a sample, the float size; 16-bit output fills half.
    unsigned char pcm[2 * 4 * SUBBAND_COUNT];
    std::size_t i = 0;
    for (auto _ : bench) {
        const auto& pair = data.stereo_slots[i];
        i = (i + 1) % data.stereo_slots.size();
        // Starts at 0 again for each slot, as pcm holds only one.
        int32_t pos = 0;
        synth_time_slot(*state, 2, pair[0].data(), pair[1].data(), pcm, &pos);
        benchmark::ClobberMemory();
    }
}

void synthesis_per_mono_slot(benchmark::State& bench, int32_t sample_format)
{
    const Layer3Data& data = layer3_data();
    auto state = std::make_unique<EngineState>();
    InitMP3(*state);
    state->sample_format = sample_format;
    unsigned char pcm[4 * SUBBAND_COUNT];
    std::size_t i = 0;
    for (auto _ : bench) {
        const auto& pair = data.stereo_slots[i];
        i = (i + 1) % data.stereo_slots.size();
        int32_t pos = 0;
        // Mono synthesis gets the left channel alone, with no right-hand input.
        synth_time_slot(*state, 1, pair[0].data(), nullptr, pcm, &pos);
        benchmark::ClobberMemory();
    }
}

void table_initialisation(benchmark::State& bench)
{
    for (auto _ : bench) {
        // Calls InitTelvar directly, since init_tables_once would do the work only the first time.
        InitTelvar();
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(huffman_and_requantisation_per_granule);
BENCHMARK(hybrid_filterbank_per_granule);
BENCHMARK_CAPTURE(synthesis_per_stereo_slot, int16, SAMPLES_INT16);
BENCHMARK_CAPTURE(synthesis_per_stereo_slot, float32, SAMPLES_FLOAT32);
BENCHMARK_CAPTURE(synthesis_per_mono_slot, int16, SAMPLES_INT16);
BENCHMARK_CAPTURE(synthesis_per_mono_slot, float32, SAMPLES_FLOAT32);
BENCHMARK(table_initialisation)->Unit(benchmark::kMicrosecond);
