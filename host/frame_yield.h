// What a decode from the start gets from a frame, found with the engine's own readers of the
// header, the Layer I/II allocation and the Layer III side information, scale factors and
// Huffman data, on an engine record of its own, without the synthesis. Layer III main data is
// held as the engine holds it, so that a frame's granules can be read from the same bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct EngineState;
struct FrameInfo;
struct SideInfo;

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
    // Reads a Layer III frame's side information, kept for whole_granules().
    SideInfoFacts read_side_info(std::span<const std::uint8_t> frame);
    // After read_side_info: the main data held now is the last `kept` bytes of what was held,
    // then the frame's own.
    void hold_main_data(std::span<const std::uint8_t> frame, int kept);
    // A frame of another layer leaves no main data.
    void drop_main_data() { held.clear(); }
    // Of the Layer III frame read last, which steps back into all the main data held before
    // its own: the samples per channel of its granules before one whose Huffman data overruns
    // it (all of them where none does), where the engine's output of the frame ends.
    int layer3_yield();

private:
    struct Engine;
    std::unique_ptr<Engine> engine;
    std::vector<std::uint8_t> held;
};
