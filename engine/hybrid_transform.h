// The 36-point transform of the hybrid filterbank's long blocks, written once over a value
// type T: Real for one subband, or a vector of consecutive subbands whose every lane does
// exactly what the Real form does. W gives the window rows as T (a pointer for Real).
// Without an include guard: vector_paths.cpp includes it once more inside each vector
// target's namespace, so that its code is built for that target's instruction set.

#include "layer3.h"

// The parts of S(m) = x[0] + sum over j = 1..8 of x[2j] cos(j pi (2m + 1) / 18) for
// m = 0..3: the even-j part (x[0] included) and the odd-j part, from which
// S(m) = even + odd and S(8 - m) = even - odd. `middle` is S(4), which has no odd part.
template <class T>
inline __attribute__((always_inline)) void dct36_sums(const T* x, T even[4], T odd[4], T& middle)
{
    const T x0 = x[0], x1 = x[2], x2 = x[4], x3 = x[6], x4 = x[8];
    const T x5 = x[10], x6 = x[12], x7 = x[14], x8 = x[16];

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
// determine: 9 + m and 8 - m of each half. out is the subband's column of time slots,
// slot_step apart.
template <class T, class W, class Out>
inline __attribute__((always_inline)) void dct36_output(int m, const T& a, const T& b,
                                                        const T* prev_overlap, T* next_overlap,
                                                        const W& window, Out* out, int slot_step)
{
    const T sum = a + b;
    const T difference = a - b;
    next_overlap[9 + m] = sum * window[27 + m];
    next_overlap[8 - m] = sum * window[26 - m];
    out[slot_step * (8 - m)] = prev_overlap[8 - m] + difference * window[8 - m];
    out[slot_step * (9 + m)] = prev_overlap[9 + m] + difference * window[9 + m];
}

template <class T, class W, class Out>
inline __attribute__((always_inline)) void dct36_transform(T* in, const T* prev_overlap,
                                                           T* next_overlap, const W& window,
                                                           Out* out, int slot_step)
{
    for (int i = 17; i >= 1; i--) {
        in[i] += in[i - 1];
    }
    for (int i = 17; i >= 3; i -= 2) {
        in[i] += in[i - 2];
    }

    T a_even[4], a_odd[4], a_middle;
    T b_even[4], b_odd[4], b_middle;
    dct36_sums(in, a_even, a_odd, a_middle);
    dct36_sums(in + 1, b_even, b_odd, b_middle);

    for (int m = 0; m < 4; m++) {
        dct36_output(m, a_even[m] + a_odd[m], (b_even[m] + b_odd[m]) * tfcos36[m], prev_overlap,
                     next_overlap, window, out, slot_step);
        dct36_output(8 - m, a_even[m] - a_odd[m], (b_even[m] - b_odd[m]) * tfcos36[8 - m],
                     prev_overlap, next_overlap, window, out, slot_step);
    }
    dct36_output(4, a_middle, b_middle * tfcos36[4], prev_overlap, next_overlap, window, out,
                 slot_step);
}
