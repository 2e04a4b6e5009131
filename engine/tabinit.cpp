#include "tabinit.h"

#include <cmath>

Real cos64[16];
Real cos32[8];
Real cos16[4];
Real cos8[2];
Real cos4[1];
Real* const pnts[5] = {cos64, cos32, cos16, cos8, cos4};
Real decwin[544];
alignas(32) Real decwin_columns[32][20];

namespace {

constexpr Real pi = 3.141592653589793;

}  // namespace

void make_decode_tables(int32_t output_scale)
{
    for (int k = 0; k < 5; ++k) {
        Real* const table = pnts[k];
        const int divisor = 64 >> k;
        for (int i = 0; i < (16 >> k); ++i)
            table[i] = 1.0 / (2.0 * std::cos((2 * i + 1) * pi / divisor));
    }

    // Walk the window in order; position i lands in row i mod 32, column i / 32.
    // Rows 17..31 are never stored: the synthesis reads rows 1..15 backwards instead.
    // The sign flips every 64 taps, undoing the prototype's sign pattern.
    int p = 0;
    Real f = -output_scale;
    int j = 0;
    for (int i = 0; i < 512; ++i) {
        if (p < 528) {
            const Real v = intwinbase[j] * (1.0 / 65536) * f;
            decwin[p] = v;
            decwin[p + 16] = v;
        }
        if (i % 32 == 31)
            p -= 1023;
        if (i % 64 == 63)
            f = -f;
        p += 32;
        j += i < 256 ? 1 : -1;
    }

    for (int k = 0; k < 32; ++k)
        for (int r = 0; r < 17; ++r)
            decwin_columns[k][r] = decwin[32 * r + k];
}
