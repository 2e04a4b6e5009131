// The Layer III decoder.
#pragma once

#include "engine.h"

void init_layer3(int limit);
// Decodes one Layer III frame; appends its samples at *pcm_pos.
// Returns MP3_ERR when the side information or the back-step is refused.
int do_layer3(EngineState& state, FrameInfo& frame, unsigned char* pcm_buffer, int32_t* pcm_pos);
