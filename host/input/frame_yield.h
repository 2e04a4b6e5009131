// What a decode from the start gets from a frame, found with the engine's own readers of the
// header, the Layer I/II allocation and the Layer III side information, scale factors and
// Huffman data, on an engine record of its own, without the synthesis.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

struct EngineState;
struct FrameInfo;
struct SideInfo;

namespace mpa_host {

// A Layer III frame's side information as the engine reads it.
struct SideInfoFacts {
    bool refused = false;
    int main_data_begin = 0;
    int own_main_data = 0;  // bytes of main data in the frame itself
    // The engine spoke while reading it, or its granules claim more bits than the main data
    // they may reach holds: the Huffman data is worth reading to learn whether it fits.
    bool doubtful = false;
};

class FrameYieldModel {
public:
    FrameYieldModel();
    ~FrameYieldModel();
    FrameYieldModel(const FrameYieldModel&) = delete;
    FrameYieldModel& operator=(const FrameYieldModel&) = delete;

    // Whether a Layer I or II frame (header included) holds what its allocation asks for.
    bool allocation_fits(std::span<const std::uint8_t> frame);
    // Reads a Layer III frame's side information, kept for layer3_yield().
    SideInfoFacts read_side_info(std::span<const std::uint8_t> frame);
    // Of the Layer III frame whose side information was read last, given the main data it
    // steps back into and its own: the samples per channel of its granules before one whose
    // Huffman data overruns it (all of them where none does), where the engine's output of
    // the frame ends.
    int layer3_yield(std::span<const std::uint8_t> main_data);

private:
    struct Engine;
    std::unique_ptr<Engine> engine;
};

}  // namespace mpa_host
