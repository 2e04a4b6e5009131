// The engine's own invariants, checked only in builds that define MPA_ENGINE_CHECKS (the
// fuzzing and replay builds). Elsewhere ENGINE_CHECK expands to nothing and costs nothing.
#pragma once

#include <cstdint>

#include "engine.h"

#ifdef MPA_ENGINE_CHECKS
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void engine_check_failed(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: engine invariant broken: %s\n", file, line, condition);
    std::abort();
}

#define ENGINE_CHECK(condition)                                                                    \
    ((condition) ? static_cast<void>(0) : engine_check_failed(#condition, __FILE__, __LINE__))
#else
#define ENGINE_CHECK(condition) static_cast<void>(0)
#endif

// The reader stands inside the given reservoir half or just past its last byte. It only
// moves forward, apart from the back-step, so a position inside the half at the end of a
// frame means it never left the half; its look-ahead of up to seven bytes (the Layer III
// Huffman reader's word) is the slack after the half (the record continues past the last one).
inline bool reader_in_half(const EngineState& state, int half)
{
    const auto at = reinterpret_cast<std::uintptr_t>(state.read_pointer);
    const auto start = reinterpret_cast<std::uintptr_t>(state.reservoir[half]);
    return at >= start && at <= start + RESERVOIR_HALF_SIZE;
}

// buffered_bytes is what the chain still holds, and the chain is linked both ways.
inline bool chain_holds_buffered_bytes(const EngineState& state)
{
    int64_t held = 0;
    const InputBuffer* older = nullptr;
    for (const InputBuffer* node = state.oldest_buffer; node; node = node->next) {
        if (node->prev != older || node->pos < 0 || node->pos > node->length)
            return false;
        held += node->length - node->pos;
        older = node;
    }
    return older == state.newest_buffer && held == state.buffered_bytes;
}
