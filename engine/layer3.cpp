// Layer III decoding.

#include "layer3.h"

#include <cmath>
#include <numbers>

// ---- Tables, side information, scale factors, Huffman decoding, requantisation, frame driver ----

// ---- Stereo processing, alias reduction, hybrid filterbank ----

const Real Ci[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
Real aa_cs[8];
Real aa_ca[8];
Real tan1_1[16];
Real tan2_1[16];
Real tan1_2[16];
Real tan2_2[16];
Real pow1_1[2][16];
Real pow2_1[2][16];
Real pow1_2[2][16];
Real pow2_2[2][16];

Real win[4][36];
Real win1[4][36];
const int len[4] = {36, 36, 12, 36};
Real COS9[9];
Real tfcos36[9];
Real tfcos12[3];
Real COS6_1;
Real COS6_2;

namespace {

// Intensity positions with factors; the LSF readers can deliver up to 31.
constexpr int INTENSITY_POSITIONS = 16;

// A window value at block position i, divided by the output scaling that the fast
// transforms leave there (0.5 / cos of the long or short transform's phase).
Real long_window_entry(Real window, int i)
{
    return 0.5 * window / std::cos(std::numbers::pi * (2 * i + 19) / 72);
}

Real short_window_entry(Real window, int i)
{
    return 0.5 * window / std::cos(std::numbers::pi * (2 * i + 7) / 24);
}

Real long_sine(int i)
{
    return std::sin(std::numbers::pi * (2 * i + 1) / 72);
}

Real short_sine(int i)
{
    return std::sin(std::numbers::pi * (2 * i + 1) / 24);
}

}  // namespace

void init_alias_tables()
{
    for (int i = 0; i < 8; i++) {
        const Real root = std::sqrt(1.0 + Ci[i] * Ci[i]);
        aa_cs[i] = 1.0 / root;
        aa_ca[i] = Ci[i] / root;
    }
}

void init_hybrid_tables()
{
    for (int i = 0; i < 18; i++) {
        win[0][i] = win[1][i] = long_window_entry(long_sine(i), i);
    }
    for (int i = 18; i < 36; i++) {
        win[0][i] = win[3][i] = long_window_entry(long_sine(i), i);
    }
    for (int i = 0; i < 6; i++) {
        win[1][i + 18] = long_window_entry(1.0, i + 18);
        win[3][i + 12] = long_window_entry(1.0, i + 12);
        win[1][i + 24] =
            long_window_entry(std::sin(std::numbers::pi * (2 * i + 13) / 24), i + 24);
        win[1][i + 30] = win[3][i] = 0.0;
        win[3][i + 6] = long_window_entry(short_sine(i), i + 6);
    }

    for (int k = 0; k < 9; k++) {
        COS9[k] = std::cos(k * std::numbers::pi / 18);
    }
    for (int m = 0; m < 9; m++) {
        tfcos36[m] = 0.5 / std::cos(std::numbers::pi * (2 * m + 1) / 36);
    }
    for (int m = 0; m < 3; m++) {
        tfcos12[m] = 0.5 / std::cos(std::numbers::pi * (2 * m + 1) / 12);
    }
    COS6_1 = std::cos(std::numbers::pi / 6);
    COS6_2 = std::cos(std::numbers::pi / 3);

    for (int i = 0; i < 12; i++) {
        win[2][i] = short_window_entry(short_sine(i), i);
    }

    // Negating the odd positions of the rows used in odd subbands is the whole of the
    // frequency inversion.
    for (int t = 0; t < 4; t++) {
        for (int i = 0; i < 36; i++) {
            win1[t][i] = i >= len[t] ? 0.0 : (i % 2 == 0 ? win[t][i] : -win[t][i]);
        }
    }
}

void init_intensity_tables()
{
    for (int i = 0; i < INTENSITY_POSITIONS; i++) {
        const Real t = std::tan(i * std::numbers::pi / 12);
        tan1_1[i] = t / (1.0 + t);
        tan2_1[i] = 1.0 / (1.0 + t);
        tan1_2[i] = std::numbers::sqrt2 * t / (1.0 + t);
        tan2_2[i] = std::numbers::sqrt2 / (1.0 + t);

        for (int p = 0; p < 2; p++) {
            const Real base = std::pow(2.0, -0.25 * (p + 1));
            Real left = 1.0;
            Real right = 1.0;
            if (i % 2 == 1) {
                left = std::pow(base, (i + 1) / 2.0);
            } else if (i > 0) {
                right = std::pow(base, i / 2.0);
            }
            pow1_1[p][i] = left;
            pow2_1[p][i] = right;
            pow1_2[p][i] = std::numbers::sqrt2 * left;
            pow2_2[p][i] = std::numbers::sqrt2 * right;
        }
    }
}

void III_mid_side(Real spectrum[2][GRANULE_LINES])
{
    for (int n = 0; n < GRANULE_LINES; n++) {
        const Real mid = spectrum[0][n];
        const Real side = spectrum[1][n];
        spectrum[0][n] = mid + side;
        spectrum[1][n] = mid - side;
    }
}

namespace {

struct IntensityFactors {
    const Real* left;
    const Real* right;
};

// Rebuilds `count` lines, `step` apart from `first`, of both channels from the left
// channel at intensity position `position`. Position 7 marks a band that is not
// intensity-coded; so do the LSF positions beyond the factor tables.
void intensity_band(Real spectrum[2][GRANULE_LINES], const IntensityFactors& factors,
                    int position, int first, int count, int step)
{
    if (position == 7 || position >= INTENSITY_POSITIONS) {
        return;
    }
    for (int j = 0; j < count; j++) {
        const int n = first + step * j;
        const Real v = spectrum[0][n];
        spectrum[0][n] = v * factors.left[position];
        spectrum[1][n] = v * factors.right[position];
    }
}

}  // namespace

void III_intensity_stereo(Real spectrum[2][GRANULE_LINES], const int* scale_factors,
                          const GranuleInfo& granule, const FrameInfo& frame, int ms_stereo)
{
    IntensityFactors factors;
    if (frame.lsf) {
        const int scale = granule.scalefac_compress & 1;
        factors = ms_stereo ? IntensityFactors{pow1_2[scale], pow2_2[scale]}
                            : IntensityFactors{pow1_1[scale], pow2_1[scale]};
    } else {
        factors = ms_stereo ? IntensityFactors{tan1_2, tan2_2} : IntensityFactors{tan1_1, tan2_1};
    }
    const BandInfo& bands = bandInfo[frame.sample_rate_index];

    if (granule.block_type != 2) {
        for (int sfb = granule.max_band_long; sfb < 21; sfb++) {
            intensity_band(spectrum, factors, scale_factors[sfb], bands.long_start[sfb],
                           bands.long_width[sfb], 1);
        }
        // Band 21 has no position of its own: it takes band 20's.
        intensity_band(spectrum, factors, scale_factors[20], bands.long_start[21],
                       GRANULE_LINES - bands.long_start[21], 1);
        return;
    }

    const int mixed = granule.mixed_block_flag;
    bool long_part = mixed != 0;
    for (int w = 0; w < 3; w++) {
        const int lowest = granule.max_band[w];
        if (lowest > 3) {
            long_part = false;
        }
        for (int sfb = lowest; sfb < 12; sfb++) {
            intensity_band(spectrum, factors, scale_factors[3 * sfb + w - mixed],
                           bands.short_start[sfb] + w, bands.short_width[sfb], 3);
        }
        // Band 12 has no position of its own: it takes band 11's of the same window.
        intensity_band(spectrum, factors, scale_factors[3 * 11 + w - mixed],
                       bands.short_start[12] + w, bands.short_width[12], 3);
    }
    if (long_part) {
        for (int sfb = granule.max_band_long; sfb < 8; sfb++) {
            intensity_band(spectrum, factors, scale_factors[sfb], bands.long_start[sfb],
                           bands.long_width[sfb], 1);
        }
    }
}

void III_alias_reduce(Real lines[GRANULE_LINES], const GranuleInfo& granule)
{
    int boundaries = granule.max_subband - 1;
    if (granule.block_type == 2) {
        boundaries = granule.mixed_block_flag ? 1 : 0;
    }
    for (int b = 0; b < boundaries; b++) {
        Real* upper = lines + LINES_PER_SUBBAND * (b + 1);
        Real* lower = upper - 1;
        for (int i = 0; i < 8; i++) {
            const Real lo = lower[-i];
            const Real up = upper[i];
            lower[-i] = lo * aa_cs[i] - up * aa_ca[i];
            upper[i] = up * aa_cs[i] + lo * aa_ca[i];
        }
    }
}

namespace {

// The parts of S(m) = x[0] + sum over j = 1..8 of x[2j] cos(j pi (2m + 1) / 18) for
// m = 0..3: the even-j part (x[0] included) and the odd-j part, from which
// S(m) = even + odd and S(8 - m) = even - odd. `middle` is S(4), which has no odd part.
void dct36_sums(const Real* x, Real even[4], Real odd[4], Real& middle)
{
    const Real x0 = x[0], x1 = x[2], x2 = x[4], x3 = x[6], x4 = x[8];
    const Real x5 = x[10], x6 = x[12], x7 = x[14], x8 = x[16];

    even[0] = x0 + x2 * COS9[2] + x4 * COS9[4] + x6 * COS9[6] + x8 * COS9[8];
    odd[0] = x1 * COS9[1] + x3 * COS9[3] + x5 * COS9[5] + x7 * COS9[7];
    even[1] = x0 + x2 * COS9[6] - x4 * COS9[6] - x6 - x8 * COS9[6];
    odd[1] = x1 * COS9[3] - x5 * COS9[3] - x7 * COS9[3];
    even[2] = x0 - x2 * COS9[8] - x4 * COS9[2] + x6 * COS9[6] + x8 * COS9[4];
    odd[2] = x1 * COS9[5] - x3 * COS9[3] - x5 * COS9[7] + x7 * COS9[1];
    even[3] = x0 - x2 * COS9[4] + x4 * COS9[8] + x6 * COS9[6] - x8 * COS9[2];
    odd[3] = x1 * COS9[7] - x3 * COS9[3] + x5 * COS9[1] - x7 * COS9[5];
    middle = x0 - x2 + x4 - x6 + x8;
}

// Spreads the results A(m), B(m) of one m over the four block positions they
// determine: 9 + m and 8 - m of each half.
void dct36_output(int m, Real a, Real b, const Real* prev_overlap, Real* next_overlap,
                  const Real* window, Real* out)
{
    const Real sum = a + b;
    const Real difference = a - b;
    next_overlap[9 + m] = sum * window[27 + m];
    next_overlap[8 - m] = sum * window[26 - m];
    out[SUBBAND_COUNT * (8 - m)] = prev_overlap[8 - m] + difference * window[8 - m];
    out[SUBBAND_COUNT * (9 + m)] = prev_overlap[9 + m] + difference * window[9 + m];
}

}  // namespace

void dct36(Real* in, const Real* prev_overlap, Real* next_overlap, const Real* window, Real* out)
{
    for (int i = 17; i >= 1; i--) {
        in[i] += in[i - 1];
    }
    for (int i = 17; i >= 3; i -= 2) {
        in[i] += in[i - 2];
    }

    Real a_even[4], a_odd[4], a_middle;
    Real b_even[4], b_odd[4], b_middle;
    dct36_sums(in, a_even, a_odd, a_middle);
    dct36_sums(in + 1, b_even, b_odd, b_middle);

    for (int m = 0; m < 4; m++) {
        dct36_output(m, a_even[m] + a_odd[m], (b_even[m] + b_odd[m]) * tfcos36[m],
                     prev_overlap, next_overlap, window, out);
        dct36_output(8 - m, a_even[m] - a_odd[m], (b_even[m] - b_odd[m]) * tfcos36[8 - m],
                     prev_overlap, next_overlap, window, out);
    }
    dct36_output(4, a_middle, b_middle * tfcos36[4], prev_overlap, next_overlap, window, out);
}

void dct12(const Real* in, const Real* prev_overlap, Real* next_overlap, const Real* window,
           Real* out)
{
    for (int i = 0; i < 6; i++) {
        out[SUBBAND_COUNT * i] = prev_overlap[i];
    }

    for (int s = 0; s < 3; s++) {
        Real x0 = in[s], x1 = in[3 + s], x2 = in[6 + s];
        Real x3 = in[9 + s], x4 = in[12 + s], x5 = in[15 + s];

        x5 += x4;
        x4 += x3;
        x3 += x2;
        x2 += x1;
        x1 += x0;
        x5 += x3;
        x3 += x1;

        const Real t1 = x0 - x4;
        const Real t2 = (x1 - x5) * tfcos12[1];
        const Real p = t1 + t2;
        const Real q = t1 - t2;

        x2 *= COS6_1;
        x3 *= COS6_1;
        x0 += x4 * COS6_2;
        x1 += x5 * COS6_2;

        const Real e = x0 + x2;
        const Real f = x0 - x2;
        const Real g = (x1 + x3) * tfcos12[0];
        const Real h = (x1 - x3) * tfcos12[2];
        const Real r3 = e + g;
        const Real r4 = e - g;
        const Real r2 = f + h;
        const Real r0 = f - h;

        // y[i] belongs at position 6 + 6s + i of the 36-sample block.
        const Real y[12] = {r0 * window[0], q * window[1],  r4 * window[2],  r4 * window[3],
                            q * window[4],  r0 * window[5], r2 * window[6],  p * window[7],
                            r3 * window[8], r3 * window[9], p * window[10], r2 * window[11]};
        if (s == 0) {
            for (int i = 0; i < 12; i++) {
                out[SUBBAND_COUNT * (6 + i)] = prev_overlap[6 + i] + y[i];
            }
        } else if (s == 1) {
            for (int i = 0; i < 6; i++) {
                out[SUBBAND_COUNT * (12 + i)] += y[i];
                next_overlap[i] = y[6 + i];
            }
        } else {
            for (int i = 0; i < 6; i++) {
                next_overlap[i] += y[i];
                next_overlap[6 + i] = y[6 + i];
            }
        }
    }

    for (int i = 12; i < 18; i++) {
        next_overlap[i] = 0.0;
    }
}

void III_hybrid(EngineState& state, Real in[GRANULE_LINES],
                Real out[LINES_PER_SUBBAND][SUBBAND_COUNT], int channel, const GranuleInfo& granule)
{
    const int half = state.overlap_half[channel];
    const Real* prev = state.overlap[half][channel];
    Real* next = state.overlap[1 - half][channel];
    state.overlap_half[channel] = 1 - half;

    // Even subbands take a row of win, odd ones the same row of win1.
    const auto transform = [&](int sb, int type) {
        const int at = LINES_PER_SUBBAND * sb;
        const Real* window = sb % 2 == 0 ? win[type] : win1[type];
        if (type == 2) {
            dct12(in + at, prev + at, next + at, window, &out[0][sb]);
        } else {
            dct36(in + at, prev + at, next + at, window, &out[0][sb]);
        }
    };

    int sb = 0;
    if (granule.mixed_block_flag) {
        transform(0, 0);
        transform(1, 0);
        sb = 2;
    }
    for (; sb < granule.max_subband; sb += 2) {
        transform(sb, granule.block_type);
        transform(sb + 1, granule.block_type);
    }

    for (; sb < SUBBAND_COUNT; sb++) {
        for (int i = 0; i < LINES_PER_SUBBAND; i++) {
            out[i][sb] = prev[LINES_PER_SUBBAND * sb + i];
            next[LINES_PER_SUBBAND * sb + i] = 0.0;
        }
    }
}
