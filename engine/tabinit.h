// Tables of the polyphase synthesis filterbank.
#pragma once

#include "engine.h"

extern Real cos64[16];
extern Real cos32[8];
extern Real cos16[4];
extern Real cos8[2];
extern Real cos4[1];
extern Real* const pnts[5];
// The synthesis window prototype, 65536 x D[i] with the sign reversed on 64..127 and 192..255.
extern const int32_t intwinbase[257];
// The scaled window, 17 rows of 32 entries, each row's 16 taps stored twice.
extern Real decwin[544];
// decwin by column: decwin_columns[k][r] = decwin[32 r + k] for rows r = 0..16, so
// that one tap of consecutive output samples lies side by side. Rows padded to 20.
extern Real decwin_columns[32][20];

// The scale InitTelvar builds the window with: a subband signal of amplitude 1.0 maps
// onto 32768, the full scale of the reference decoder's output. At 32767 every sample
// comes out 1/32768 low, which on loud passages moves it by two from the reference.
constexpr int32_t OUTPUT_SCALE = 32768;

void make_decode_tables(int32_t output_scale);
