// The vector paths, written once against Highway and built by foreach_target for each
// instruction set: on x86-64 SSSE3, SSE4, AVX2 and AVX-512, on aarch64 NEON. The engine's
// vectors hold at most four values (N below is 2 or 4), each lane doing what the plain code does for one
// value: only Add, Sub, Mul and Neg, never MulAdd, which fuses where the processor has FMA.
// Highway 1.0.3 has no target for the bare x86-64 baseline (SSE2): its portable stand-in
// for one decodes slower than the plain code, so such processors take the plain code.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "vector_paths.cpp"
// Every target better than the baseline but SVE, which is not built (every aarch64
// processor has NEON), and the Ice Lake extensions, which add nothing these kernels use.
// SSE4 without AES and carry-less multiply, which nothing here uses either.
#define HWY_DISABLE_PCLMUL_AES
#define HWY_DISABLED_TARGETS (HWY_AVX3_DL | HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128)
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <algorithm>

#include "decode_i386.h"
#include "dct64_i386.h"
#include "layer3.h"
#include "tabinit.h"
#include "vector_paths.h"

// The scalar baseline target, which foreach_target always builds, holds nothing: the plain
// code stands for it.
#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
HWY_BEFORE_NAMESPACE();
namespace vector_paths {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::CappedTag<Real, 4>;
using V = hn::Vec<D>;
using DI = hn::Rebind<int32_t, D>;
using VI = hn::Vec<DI>;
constexpr int N = static_cast<int>(hn::MaxLanes(D()));
static_assert(N == 2 || N == 4);

// The lanes in reverse order, by fixed shuffles rather than a lookup table of lanes.
HWY_INLINE V reversed(V v)
{
    if constexpr (N == 2)
        return hn::Reverse(D(), v);
    else
        return hn::Reverse4(D(), v);
}

// ---- Synthesis window ----

// One column of window_sums: adds or subtracts the forward terms, subtracts the backward
// ones.
template <bool subtract, int channels, int vectors>
HWY_INLINE void window_column(const Real* const* B, int offset, const Real* forward,
                              const Real* backward, V s[][vectors], V r[][vectors])
{
    const D d;
    for (int k = 0; k < vectors; k++) {
        const V f = hn::LoadU(d, forward + N * k);
        const V w = hn::LoadU(d, backward + N * k);
        for (int ch = 0; ch < channels; ch++) {
            const V b = hn::LoadU(d, B[ch] + offset + N * k);
            const V term = hn::Mul(f, b);
            s[ch][k] = subtract ? hn::Sub(s[ch][k], term) : hn::Add(s[ch][k], term);
            r[ch][k] = hn::Sub(r[ch][k], hn::Mul(w, b));
        }
    }
}

// {v[0], v[N - 1], ..., v[1]}; with two lanes that is v.
HWY_INLINE V first_then_reversed(V v)
{
    if constexpr (N == 2) {
        return v;
    } else {
        alignas(32) static constexpr int64_t order[4] = {0, 3, 2, 1};
        return hn::TableLookupLanes(v, hn::SetTableIndices(D(), order));
    }
}

// decode_i386.cpp's window_sums N sums to a vector, for one channel or for the two of a
// slot, whose histories have the same newest column: the same products and sums in the
// same order, each window vector loaded once for both channels. A pass takes as many rows
// as keep eight sums in registers; the columns go in odd and even pairs. The backward sums
// come out for rows 0..15 in rising order; samples 16..31 are sample 16 followed by rows
// 15..1.
template <int channels>
HWY_INLINE void window_sums(const Real* const* B, int c, Real* const* sums)
{
    const D d;
    constexpr int rows = 4 * N / channels;
    constexpr int vectors = rows / N;
    V r[channels][16 / N];
    for (int row = 0; row < 16; row += rows) {
        V s[channels][vectors], h[channels][vectors];
        for (int k = 0; k < vectors; k++) {
            const V forward = hn::LoadU(d, decwin_columns[16 - c] + row + N * k);
            const V backward = hn::Neg(hn::LoadU(d, decwin_columns[15 + c] + row + N * k));
            for (int ch = 0; ch < channels; ch++) {
                const V b = hn::LoadU(d, B[ch] + row + N * k);
                s[ch][k] = hn::Mul(forward, b);
                h[ch][k] = hn::Mul(backward, b);
            }
        }
        for (int column = 1; column < 15; column += 2) {
            window_column<true, channels, vectors>(B, HISTORY_COLUMN * column + row,
                                                   decwin_columns[16 - c + column] + row,
                                                   decwin_columns[15 + c - column] + row, s, h);
            window_column<false, channels, vectors>(B, HISTORY_COLUMN * (column + 1) + row,
                                                    decwin_columns[17 - c + column] + row,
                                                    decwin_columns[14 + c - column] + row, s, h);
        }
        window_column<true, channels, vectors>(B, HISTORY_COLUMN * 15 + row,
                                               decwin_columns[31 - c] + row,
                                               decwin_columns[16 + c] + row, s, h);
        for (int ch = 0; ch < channels; ch++) {
            for (int k = 0; k < vectors; k++) {
                hn::StoreU(s[ch][k], d, sums[ch] + row + N * k);
                r[ch][row / N + k] = h[ch][k];
            }
        }
    }
    // Samples 16 + N k.. are {the lowest row of the vector before (sample 16 for k = 0),
    // then the rows of r[16 / N - 1 - k] from the top down to its second}.
    for (int ch = 0; ch < channels; ch++) {
        const Real* b = B[ch];
        Real middle = decwin_columns[16 - c][16] * b[16];
        for (int column = 2; column < 16; column += 2)
            middle += decwin_columns[16 - c + column][16] * b[HISTORY_COLUMN * column + 16];
        for (int k = 0; k < 16 / N; k++) {
            const V before = k == 0 ? hn::Set(d, middle) : r[ch][16 / N - k];
            hn::StoreU(hn::IfThenElse(hn::FirstN(d, 1), before,
                                      first_then_reversed(r[ch][16 / N - 1 - k])),
                       d, sums[ch] + 16 + N * k);
        }
    }
}

void window_sums_mono(const Real* history, int c, Real* sums)
{
    window_sums<1>(&history, c, &sums);
}

void window_sums_stereo(const Real* left, const Real* right, int c, Real* left_sums,
                        Real* right_sums)
{
    const Real* const histories[2] = {left, right};
    Real* const outs[2] = {left_sums, right_sums};
    window_sums<2>(histories, c, outs);
}

// ---- Conversion to 16 bits ----

constexpr int SLOT_VECTORS = 32 / N;

// Whether every sum of a slot lies within 32767 of zero, so in range; NaN does not. A slot
// with a sum of -32768 or just above takes the limited conversion, which truncates it
// all the same.
HWY_INLINE bool slot_in_range(const Real* sums)
{
    const D d;
    const V high = hn::Set(d, 32767.0);
    hn::Mask<D> all_in_range = hn::FirstN(d, N);
    for (int k = 0; k < SLOT_VECTORS; k++)
        all_in_range = hn::And(all_in_range, hn::Le(hn::Abs(hn::LoadU(d, sums + N * k)), high));
    return hn::AllTrue(d, all_in_range);
}

// N sums of a slot in range, truncated into 32-bit lanes.
HWY_INLINE VI truncated(const Real* sums)
{
    return hn::DemoteTo(DI(), hn::LoadU(D(), sums));
}

// saturate_sample N sums at a time into 32-bit lanes, for a slot with a sum out of range:
// the limits clamp, the order mask turns NaN into 0, and out-of-range and NaN lanes count
// as saturated. Kept out of line, so that the slots in range, the usual case, hold no
// masks for it.
HWY_NOINLINE int saturate_limited(const Real* sums, VI words[SLOT_VECTORS])
{
    const D d;
    const DI di;
    const V low = hn::Set(d, -32768.0);
    const V high = hn::Set(d, 32767.0);
    int clip_count = 0;
    for (int k = 0; k < SLOT_VECTORS; k++) {
        const V v = hn::LoadU(d, sums + N * k);
        clip_count +=
            N - static_cast<int>(hn::CountTrue(d, hn::And(hn::Ge(v, low), hn::Le(v, high))));
        const V limited = hn::IfThenElseZero(hn::Eq(v, v), hn::Min(hn::Max(v, low), high));
        words[k] = hn::DemoteTo(di, limited);
    }
    return clip_count;
}

// saturate_sample N sums at a time into 32-bit lanes; a slot in range is truncated as it is.
HWY_INLINE int saturate(const Real* sums, VI words[SLOT_VECTORS])
{
    if (slot_in_range(sums)) [[likely]] {
        for (int k = 0; k < SLOT_VECTORS; k++)
            words[k] = truncated(sums + N * k);
        return 0;
    }
    return saturate_limited(sums, words);
}

// Each 32-bit lane of the output is one sample frame: the left sample in its low half.
HWY_INLINE int32_t* frames(unsigned char* out)
{
    return reinterpret_cast<int32_t*>(out);
}

int convert_slot(const Real* sums, unsigned char* out, int channel)
{
    const DI di;
    VI words[SLOT_VECTORS];
    const int clip_count = saturate(sums, words);
    if (channel < 0) {
        const hn::Rebind<int16_t, D> d16;
        for (int k = 0; k < SLOT_VECTORS; k++)
            hn::StoreU(hn::DemoteTo(d16, words[k]), d16, reinterpret_cast<int16_t*>(out) + N * k);
        return clip_count;
    }
    const VI low_half = hn::Set(di, 0xFFFF);
    const VI keep = hn::Set(di, channel == 0 ? static_cast<int32_t>(0xFFFF0000) : 0xFFFF);
    for (int k = 0; k < SLOT_VECTORS; k++) {
        const VI word = channel == 0 ? hn::And(words[k], low_half) : hn::ShiftLeft<16>(words[k]);
        int32_t* const at = frames(out) + N * k;
        hn::StoreU(hn::Or(word, hn::And(hn::LoadU(di, at), keep)), di, at);
    }
    return clip_count;
}

// The sample frames of a left and a right word: the left sample in the even 16-bit lanes.
HWY_INLINE VI stereo_frames(VI left, VI right)
{
    const hn::Repartition<int16_t, DI> d16;
    return hn::BitCast(
        DI(), hn::OddEven(hn::BitCast(d16, hn::ShiftLeft<16>(right)), hn::BitCast(d16, left)));
}

// Both channels of a slot, interleaved; every 128 bytes written, none read.
int convert_stereo_slot(const Real* left, const Real* right, unsigned char* out)
{
    const DI di;
    if (slot_in_range(left) && slot_in_range(right)) [[likely]] {
        for (int k = 0; k < SLOT_VECTORS; k++)
            hn::StoreU(stereo_frames(truncated(left + N * k), truncated(right + N * k)), di,
                       frames(out) + N * k);
        return 0;
    }
    VI left_words[SLOT_VECTORS], right_words[SLOT_VECTORS];
    const int clip_count = saturate(left, left_words) + saturate(right, right_words);
    for (int k = 0; k < SLOT_VECTORS; k++)
        hn::StoreU(stereo_frames(left_words[k], right_words[k]), di, frames(out) + N * k);
    return clip_count;
}

// ---- Conversion to floats ----

using DF = hn::Rebind<float, D>;

// float_sample N sums at a time: NaN lanes to 0, the exact scale, the significand cut.
HWY_INLINE hn::Vec<DF> float_samples(const Real* sums)
{
    const D d;
    const hn::RebindToUnsigned<D> du;
    const V v = hn::LoadU(d, sums);
    const V scaled = hn::Mul(v, hn::Set(d, 1.0 / OUTPUT_SCALE));
    const V cut = hn::And(scaled, hn::BitCast(d, hn::Set(du, FLOAT_PRECISION_BITS)));
    return hn::DemoteTo(DF(), hn::IfThenElseZero(hn::Eq(v, v), cut));
}

void convert_float_slot(const Real* sums, unsigned char* out)
{
    for (int k = 0; k < SLOT_VECTORS; k++)
        hn::StoreU(float_samples(sums + N * k), DF(), reinterpret_cast<float*>(out) + N * k);
}

void convert_float_stereo_slot(const Real* left, const Real* right, unsigned char* out)
{
    for (int k = 0; k < SLOT_VECTORS; k++)
        hn::StoreInterleaved2(float_samples(left + N * k), float_samples(right + N * k), DF(),
                              reinterpret_cast<float*>(out) + 2 * N * k);
}

// ---- The host's floats to 16 bits ----

// SampleConverter's 16-bit samples without dither, a full vector at a time: scaling by
// 32768 is exact. Rounding adds the float just below a half, signed as the value, and cuts
// toward zero: a sum that reaches the next whole number lies on or beyond a half (the one
// below a half, or a value short of one, does not round up), and a value on a half rounds
// away from zero (checked for every float against SampleConverter).
template <bool NEAREST>
HWY_INLINE void floats_to_16_lanes(const float* from, int16_t* to)
{
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const hn::Rebind<int16_t, decltype(df)> d16;
    const auto v = hn::Mul(hn::LoadU(df, from), hn::Set(df, 32768.0f));
    auto limited = hn::IfThenElseZero(
        hn::Eq(v, v), hn::Max(hn::Min(v, hn::Set(df, 32767.0f)), hn::Set(df, -32768.0f)));
    if constexpr (NEAREST)
        limited = hn::Add(limited, hn::CopySign(hn::Set(df, 0x1.fffffep-2f), limited));
    hn::StoreU(hn::DemoteTo(d16, hn::ConvertTo(di, limited)), d16, to);
}

template <bool NEAREST>
void floats_to_16(const unsigned char* floats, size_t count, unsigned char* out)
{
    constexpr size_t LANES = hn::MaxLanes(hn::ScalableTag<float>());
    const float* const from = reinterpret_cast<const float*>(floats);
    int16_t* const to = reinterpret_cast<int16_t*>(out);
    size_t i = 0;
    for (; i + LANES <= count; i += LANES)
        floats_to_16_lanes<NEAREST>(from + i, to + i);
    if (i == count)
        return;
    // The last few through a vector of their own, filled out with zeros.
    float last_floats[LANES] = {};
    int16_t last_samples[LANES];
    std::copy(from + i, from + count, last_floats);
    floats_to_16_lanes<NEAREST>(last_floats, last_samples);
    std::copy(last_samples, last_samples + (count - i), to + i);
}

// ---- Fast DCT ----

// dct64_stage over the 32 values held as 32 / N vectors. Each stage leaves the upper half
// of every group with its lanes reversed, lane i holding pair i, and the next stage takes
// the odd groups (those upper halves) so: a pair costs one reversal, not one on the way in
// and one on the way out. Groups of two vectors or more pair lanes across vectors; a group
// of one vector pairs with its odd neighbour, two groups of a vector of four with each
// other: the lanes are regrouped so that each sum and each difference is still one
// operation on the two values of its pair.
template <int group, class In, class Out>
HWY_INLINE void dct64_vector_stage(const In& in, Out* out, const Real* factors)
{
    const D d;
    if constexpr (group / 2 >= N) {
        for (int g = 0; g < 32; g += group) {
            const bool odd = g / group % 2 != 0;
            for (int i = 0; i < group / 2; i += N) {
                const int lower = (g + i) / N;
                const int upper = (g + group - N - i) / N;
                const V low = odd ? reversed(in[lower]) : in[lower];
                const V high = odd ? in[upper] : reversed(in[upper]);
                out[lower] = hn::Add(low, high);
                const V difference = odd ? hn::Sub(high, low) : hn::Sub(low, high);
                out[upper] = hn::Mul(difference, hn::LoadU(d, factors + i));
            }
        }
    } else if constexpr (group == N) {
        // A vector p is a group, its odd neighbour q comes reversed: the lower halves
        // {p0 .. , q3 ..} meet the upper halves with each half reversed, {.. p3, .. q0}.
        // The results come back in natural order.
        const auto halves_reversed = [&](V x) {
            if constexpr (N == 2)
                return x;
            else
                return hn::Reverse2(d, x);
        };
        const V f = N == 2 ? hn::Set(d, factors[0]) : hn::LoadDup128(d, factors);
        for (int j = 0; j < 32 / N; j += 2) {
            const V low = hn::ConcatLowerLower(d, in[j + 1], in[j]);
            const V high = halves_reversed(hn::ConcatUpperUpper(d, in[j + 1], in[j]));
            const V sums = hn::Add(low, high);
            const V differences = halves_reversed(hn::Mul(hn::Sub(low, high), f));
            out[j] = hn::ConcatLowerLower(d, differences, sums);
            out[j + 1] = hn::ConcatUpperUpper(d, differences, sums);
        }
    } else {
        // Pairs of neighbours in a vector of four, two groups to a vector: the even lanes of
        // a vector and its neighbour meet their odd lanes.
        static_assert(group == 2 && N == 4);
        const V f = hn::Set(d, factors[0]);
        for (int j = 0; j < 32 / N; j += 2) {
            const V low = hn::InterleaveLower(d, in[j], in[j + 1]);
            const V high = hn::InterleaveUpper(d, in[j], in[j + 1]);
            const V sums = hn::Add(low, high);
            const V differences =
                hn::Mul(hn::ConcatUpperLower(d, hn::Sub(high, low), hn::Sub(low, high)), f);
            out[j] = hn::InterleaveLower(d, sums, differences);
            out[j + 1] = hn::InterleaveUpper(d, sums, differences);
        }
    }
}

// The first stage's input and the last one's output, loaded and stored where they are
// used: held in an array of vectors, they would go through the stack.
struct LoadedVectors {
    const Real* x;

    HWY_INLINE V operator[](int j) const { return hn::LoadU(D(), x + N * j); }
};

struct StoredVector {
    Real values[N];

    HWY_INLINE void operator=(const V& value) { hn::StoreU(value, D(), values); }
};

void dct64_butterflies(Real* a, const Real* x)
{
    V stage1[32 / N], stage2[32 / N], stage3[32 / N], stage4[32 / N];
    dct64_vector_stage<32>(LoadedVectors{x}, stage1, pnts[0]);
    dct64_vector_stage<16>(stage1, stage2, pnts[1]);
    dct64_vector_stage<8>(stage2, stage3, pnts[2]);
    dct64_vector_stage<4>(stage3, stage4, pnts[3]);
    dct64_vector_stage<2>(stage4, reinterpret_cast<StoredVector*>(a), pnts[4]);
}

// ---- Layer III ----

void mid_side(Real spectrum[2][GRANULE_LINES])
{
    const D d;
    for (int n = 0; n < GRANULE_LINES; n += N) {
        const V mid = hn::LoadU(d, spectrum[0] + n);
        const V side = hn::LoadU(d, spectrum[1] + n);
        hn::StoreU(hn::Add(mid, side), d, spectrum[0] + n);
        hn::StoreU(hn::Sub(mid, side), d, spectrum[1] + n);
    }
}

// The eight butterflies of a boundary N at a time: the lines below it are read and written
// in reverse, so that lane i holds butterfly i; each keeps its products and sums.
void alias_reduce(Real* lines, int boundaries)
{
    const D d;
    V cs[8 / N], ca[8 / N];
    for (int k = 0; k < 8 / N; k++) {
        cs[k] = hn::LoadU(d, aa_cs + N * k);
        ca[k] = hn::LoadU(d, aa_ca + N * k);
    }
    for (int b = 0; b < boundaries; b++) {
        Real* upper = lines + LINES_PER_SUBBAND * (b + 1);
        for (int k = 0; k < 8 / N; k++) {
            const V lo = reversed(hn::LoadU(d, upper - N - N * k));
            const V up = hn::LoadU(d, upper + N * k);
            const V new_lo = hn::Sub(hn::Mul(lo, cs[k]), hn::Mul(up, ca[k]));
            const V new_up = hn::Add(hn::Mul(up, cs[k]), hn::Mul(lo, ca[k]));
            hn::StoreU(reversed(new_lo), d, upper - N - N * k);
            hn::StoreU(new_up, d, upper + N * k);
        }
    }
}

// The value type of dct36_transform for N consecutive subbands, one to a lane. Its
// constructors are its own, so that they are built for the target like the rest.
struct Lanes {
    V v;

    HWY_INLINE Lanes() {}
    HWY_INLINE Lanes(V value) : v(value) {}

    HWY_INLINE Lanes& operator+=(const Lanes& other)
    {
        v = hn::Add(v, other.v);
        return *this;
    }
};

HWY_INLINE Lanes operator+(const Lanes& a, const Lanes& b)
{
    return {hn::Add(a.v, b.v)};
}

HWY_INLINE Lanes operator-(const Lanes& a, const Lanes& b)
{
    return {hn::Sub(a.v, b.v)};
}

HWY_INLINE Lanes operator*(const Lanes& a, const Lanes& b)
{
    return {hn::Mul(a.v, b.v)};
}

HWY_INLINE Lanes operator*(const Lanes& a, Real factor)
{
    return {hn::Mul(a.v, hn::Set(D(), factor))};
}

// Rows of win_lanes[type], whose four lanes serve any N from an even subband.
struct LaneWindow {
    const Real (*rows)[4];

    HWY_INLINE Lanes operator[](int i) const { return {hn::LoadU(D(), rows[i])}; }
};

// N consecutive subbands of one time slot, as dct36_output stores into them.
struct SlotLanes {
    Real subbands[N];

    HWY_INLINE void operator=(const Lanes& value) { hn::StoreU(value.v, D(), subbands); }
};

// N rows of N values become N columns; done twice, they are the rows again.
HWY_INLINE void transpose(V* r)
{
    const D d;
    if constexpr (N == 2) {
        const V low = hn::InterleaveLower(d, r[0], r[1]);
        r[1] = hn::InterleaveUpper(d, r[0], r[1]);
        r[0] = low;
    } else {
        const V t0 = hn::InterleaveLower(d, r[0], r[1]);
        const V t1 = hn::InterleaveUpper(d, r[0], r[1]);
        const V t2 = hn::InterleaveLower(d, r[2], r[3]);
        const V t3 = hn::InterleaveUpper(d, r[2], r[3]);
        r[0] = hn::ConcatLowerLower(d, t2, t0);
        r[1] = hn::ConcatLowerLower(d, t3, t1);
        r[2] = hn::ConcatUpperUpper(d, t2, t0);
        r[3] = hn::ConcatUpperUpper(d, t3, t1);
    }
}

// The 18 values of N consecutive subbands (18 apart), as 18 vectors of N lanes; the rows
// past the last whole square go through memory.
HWY_INLINE void load_lanes(const Real* rows, Lanes* lanes)
{
    const D d;
    constexpr int square_rows = 18 / N * N;
    for (int i = 0; i < square_rows; i += N) {
        V r[N];
        for (int k = 0; k < N; k++)
            r[k] = hn::LoadU(d, rows + LINES_PER_SUBBAND * k + i);
        transpose(r);
        for (int k = 0; k < N; k++)
            lanes[i + k] = {r[k]};
    }
    for (int i = square_rows; i < 18; i++) {
        alignas(32) Real values[N];
        for (int k = 0; k < N; k++)
            values[k] = rows[LINES_PER_SUBBAND * k + i];
        lanes[i] = {hn::Load(d, values)};
    }
}

HWY_INLINE void store_lanes(const Lanes* lanes, Real* rows)
{
    const D d;
    constexpr int square_rows = 18 / N * N;
    for (int i = 0; i < square_rows; i += N) {
        V r[N];
        for (int k = 0; k < N; k++)
            r[k] = lanes[i + k].v;
        transpose(r);
        for (int k = 0; k < N; k++)
            hn::StoreU(r[k], d, rows + LINES_PER_SUBBAND * k + i);
    }
    for (int i = square_rows; i < 18; i++) {
        alignas(32) Real values[N];
        hn::Store(lanes[i].v, d, values);
        for (int k = 0; k < N; k++)
            rows[LINES_PER_SUBBAND * k + i] = values[k];
    }
}

#include "hybrid_transform.h"

// dct36 for subbands sb..sb + N - 1 at once. Leaves the same overlap and time slots as N
// calls of dct36; the lines, which no one reads after the filterbank, are not written back.
void dct36_lanes(const Real* in, const Real* prev_overlap, Real* next_overlap, int type, Real* out)
{
    Lanes lines[18], prev[18], next[18];
    load_lanes(in, lines);
    load_lanes(prev_overlap, prev);
    // A time slot's N subbands lie side by side; slots are SUBBAND_COUNT values apart.
    dct36_transform(lines, prev, next, LaneWindow{win_lanes[type]},
                    reinterpret_cast<SlotLanes*>(out), SUBBAND_COUNT / N);
    store_lanes(next, next_overlap);
}

constexpr const char* target_name()
{
    switch (HWY_TARGET) {
    case HWY_AVX3:
        return "avx512";
    case HWY_AVX2:
        return "avx2";
    case HWY_SSE4:
        return "sse4";
    case HWY_SSSE3:
        return "ssse3";
    default:
        return "neon";
    }
}

const VectorPaths paths = {
    target_name(),
    window_sums_mono,
    window_sums_stereo,
    convert_slot,
    convert_stereo_slot,
    convert_float_slot,
    convert_float_stereo_slot,
    dct64_butterflies,
    mid_side,
    alias_reduce,
    dct36_lanes,
    N,
    floats_to_16<true>,
    floats_to_16<false>,
    HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_AVX3,
};

}  // namespace HWY_NAMESPACE
}  // namespace vector_paths
HWY_AFTER_NAMESPACE();

#endif  // vector targets

#if HWY_ONCE

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

const VectorPaths* const vector_targets[] = {
#if defined(__x86_64__)
    &vector_paths::N_AVX3::paths,
    &vector_paths::N_AVX2::paths,
    &vector_paths::N_SSE4::paths,
    &vector_paths::N_SSSE3::paths,
#elif defined(__aarch64__)
    &vector_paths::N_NEON::paths,
#endif
};
const int vector_target_count = sizeof vector_targets / sizeof vector_targets[0];

namespace {

// The targets by their measured speed, fastest first, for the choice no MPA_SIMD limits:
// the AVX-512 build, whose vectors hold four values as the AVX2 one's do, decodes every
// layer 2 to 5 % slower than the AVX2 build on a processor that runs both.
const VectorPaths* const vector_targets_by_speed[] = {
#if defined(__x86_64__)
    &vector_paths::N_AVX2::paths,
    &vector_paths::N_AVX3::paths,
    &vector_paths::N_SSE4::paths,
    &vector_paths::N_SSSE3::paths,
#elif defined(__aarch64__)
    &vector_paths::N_NEON::paths,
#endif
};
static_assert(sizeof vector_targets_by_speed == sizeof vector_targets);

}  // namespace

#if defined(__x86_64__)
namespace {

// Not every compiler's __builtin_cpu_supports knows F16C.
bool has_f16c()
{
    unsigned int eax, ebx, ecx, edx;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C) != 0;
}

}  // namespace
#endif

bool vector_target_runs([[maybe_unused]] const VectorPaths& target)
{
#if defined(__x86_64__)
    // What Highway builds each target with; the system's support of the wider registers
    // is part of the processor's answer.
    __builtin_cpu_init();
    const bool ssse3 = __builtin_cpu_supports("ssse3");
    const bool sse4 = ssse3 && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2");
    const bool avx2 = sse4 && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
                      __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                      __builtin_cpu_supports("fma") && has_f16c();
    const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") &&
                        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                        __builtin_cpu_supports("avx512bw");
    if (&target == &vector_paths::N_AVX3::paths)
        return avx512;
    if (&target == &vector_paths::N_AVX2::paths)
        return avx2;
    if (&target == &vector_paths::N_SSE4::paths)
        return sse4;
    if (&target == &vector_paths::N_SSSE3::paths)
        return ssse3;
#endif
    // NEON, which every aarch64 processor has.
    return true;
}

namespace {

#if defined(__x86_64__)
// The bare x86-64 baseline, below every vector target: what such a processor runs.
constexpr const char* BASELINE_NAME = "sse2";
#endif

// The best target from vector_targets[first] on that the processor runs.
const VectorPaths* best_from(int first, const char* request)
{
    for (int i = first; i < vector_target_count; i++) {
        if (vector_target_runs(*vector_targets[i])) {
            if (i != first)
                std::fprintf(stderr, "MPA_SIMD=%s: this processor lacks it; decoding with %s\n",
                             request, vector_targets[i]->name);
            return vector_targets[i];
        }
    }
    std::fprintf(stderr,
                 "MPA_SIMD=%s: no vector target at or below it runs here; "
                 "decoding with the plain code\n",
                 request);
    return nullptr;
}

#if defined(__x86_64__)
// AVX2's paths with the hybrid filterbank of the AVX-512 build, whose 32 registers hold the
// long-block transform's values where AVX2's 16 spill them: hybrid_filterbank_per_granule
// 321 - 342 ns against 361 - 378 ns with AVX2. Both hold four values to a vector.
const VectorPaths* fastest_stages_with_avx512()
{
    static const VectorPaths mixed = [] {
        VectorPaths paths = vector_paths::N_AVX2::paths;
        paths.alias_reduce = vector_paths::N_AVX3::paths.alias_reduce;
        paths.dct36_lanes = vector_paths::N_AVX3::paths.dct36_lanes;
        static_assert(vector_paths::N_AVX2::N == vector_paths::N_AVX3::N);
        return paths;
    }();
    return &mixed;
}
#endif

}  // namespace

const VectorPaths* select_vector_paths(const char* request)
{
    if (!request || !*request) {
        for (const VectorPaths* target : vector_targets_by_speed) {
            if (!vector_target_runs(*target))
                continue;
#if defined(__x86_64__)
            if (target == &vector_paths::N_AVX2::paths &&
                vector_target_runs(vector_paths::N_AVX3::paths))
                return fastest_stages_with_avx512();
#endif
            return target;
        }
        return nullptr;
    }
    if (std::strcmp(request, "none") == 0)
        return nullptr;
    for (int i = 0; i < vector_target_count; i++)
        if (std::strcmp(vector_targets[i]->name, request) == 0)
            return best_from(i, request);
#if defined(__x86_64__)
    if (std::strcmp(request, BASELINE_NAME) == 0)
        return best_from(vector_target_count, request);
#endif
    std::fprintf(stderr, "MPA_SIMD=%s is not a vector target of this build (known: none", request);
    for (int i = 0; i < vector_target_count; i++)
        std::fprintf(stderr, ", %s", vector_targets[i]->name);
#if defined(__x86_64__)
    std::fprintf(stderr, ", %s", BASELINE_NAME);
#endif
    std::fputs("); decoding with the plain code\n", stderr);
    return nullptr;
}

const VectorPaths* engine_vectors = select_vector_paths(std::getenv("MPA_SIMD"));

namespace {

// With no MPA_SIMD, the widest target that runs: the 16-bit conversion, sixteen lanes at a time
// with AVX-512, takes about half AVX2's time (265 against 494 ns a stereo frame of 2304
// samples).
const VectorPaths* widest_conversion(const char* request)
{
    if (request && *request)
        return engine_vectors;
    for (const VectorPaths* target : vector_targets)
        if (vector_target_runs(*target))
            return target;
    return nullptr;
}

}  // namespace

const VectorPaths* conversion_vectors = widest_conversion(std::getenv("MPA_SIMD"));

#endif  // HWY_ONCE
