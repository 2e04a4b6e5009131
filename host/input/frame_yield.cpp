#include "frame_yield.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "common.h"
#include "frame_header.h"
#include "layer1.h"
#include "layer2.h"
#include "layer3.h"

namespace mpa_host {

namespace {

// A Layer I/II allocation with its scfsi and scale factors takes fewer bytes than this after
// the header; where the frame holds fewer, the engine reads on past its body, and a frame whose
// reading runs past its body does not fit whatever is read there.
constexpr std::size_t ALLOCATION_BYTES = 256;
// Layer III: the CRC word and the longest side information.
constexpr std::size_t SIDE_INFO_BYTES = 2 + 32;
// The engine's readers look up to 15 bytes past the last bit they take.
constexpr std::size_t READ_SLACK = 16;

void ignore_line(FrameFault, const char*, void* cookie)
{
    *static_cast<bool*>(cookie) = true;
}

void init_tables_once()
{
    static std::once_flag done;
    std::call_once(done, InitTelvar);
}

}  // namespace

struct FrameYieldModel::Engine {
    EngineState state{};
    FrameInfo info{};
    SideInfo side{};
    int scale_factors[2][SCALE_FACTOR_SLOTS]{};
    int illegal_positions[SCALE_FACTOR_SLOTS]{};
    Real spectrum[2][GRANULE_LINES]{};
    bool spoke = false;
    std::optional<std::uint32_t> header_word;  // whose frame info is held

    // Lays bytes at the start of a reservoir half, followed by zeros, and sets the reader
    // there.
    void read_from(std::span<const std::uint8_t> bytes)
    {
        unsigned char* at = state.reservoir[0];
        std::memcpy(at, bytes.data(), bytes.size());
        std::memset(at + bytes.size(), 0, READ_SLACK);
        state.read_pointer = at;
        state.bit_index = 0;
    }

    // Reads the header and lays the first bytes of the body, past its CRC word, for reading;
    // false for a header the engine refuses (the scanner takes none such).
    bool begin_frame(std::span<const std::uint8_t> frame, std::size_t heading)
    {
        spoke = false;
        const std::uint32_t word = mpa_host::header_word(frame.first<FRAME_HEADER_SIZE>());
        // Most frames repeat the header before them.
        if (!header_word || word != *header_word) {
            header_word.reset();
            if (!decode_header(state, info, word))
                return false;
            header_word = word;
        }
        // A free-format frame is as long as the scanner measured it.
        if (info.bitrate_index == 0)
            info.frame_body_size = static_cast<std::int32_t>(frame.size()) - FRAME_HEADER_SIZE;
        const auto body = frame.subspan(FRAME_HEADER_SIZE);
        read_from(body.first(std::min(body.size(), heading)));
        if (info.error_protection)
            skip_bits(state, 16);
        return true;
    }
};

FrameYieldModel::FrameYieldModel() : engine(std::make_unique<Engine>())
{
    init_tables_once();
    InitMP3(engine->state);
    // The scanner hands over free-format frames it has measured.
    engine->state.free_format = 1;
    set_diagnostic_sink(engine->state, ignore_line, &engine->spoke);
}

FrameYieldModel::~FrameYieldModel() = default;

bool FrameYieldModel::allocation_fits(std::span<const std::uint8_t> frame)
{
    if (!engine->begin_frame(frame, ALLOCATION_BYTES))
        return false;
    int allocation[64];
    int scale_factors[192];
    return engine->info.layer == 1
               ? I_read_allocation(engine->state, engine->info, allocation, scale_factors)
               : II_read_allocation(engine->state, engine->info, allocation, scale_factors);
}

SideInfoFacts FrameYieldModel::read_side_info(std::span<const std::uint8_t> frame)
{
    SideInfoFacts facts;
    if (!engine->begin_frame(frame, SIDE_INFO_BYTES)) {
        facts.refused = true;
        return facts;
    }
    facts.own_main_data = III_own_main_data(engine->info);
    facts.refused = !III_read_side_info(engine->state, engine->info, engine->side);
    facts.main_data_begin = static_cast<int>(engine->side.main_data_begin);
    long claimed = 0;
    for (int c = 0; c < engine->info.channels; c++)
        for (int g = 0; g < (engine->info.lsf ? 1 : 2); g++)
            claimed += engine->side.granule[c][g].part2_3_length;
    facts.doubtful = engine->spoke || claimed > 8L * (facts.main_data_begin + facts.own_main_data);
    return facts;
}

int FrameYieldModel::layer3_yield(std::span<const std::uint8_t> main_data)
{
    engine->read_from(main_data);
    const int granules = engine->info.lsf ? 1 : 2;
    int g = 0;
    while (g < granules &&
           !III_read_granule(engine->state, engine->info, engine->side, g, engine->scale_factors,
                             engine->illegal_positions, engine->spectrum))
        g++;
    return g * GRANULE_LINES;
}

}  // namespace mpa_host
