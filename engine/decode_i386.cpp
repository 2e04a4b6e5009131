#include "decode_i386.h"

#include <cstring>

#include "dct64_i386.h"
#include "tabinit.h"

int16_t saturate_sample(Real sum, int& clip_count)
{
    if (sum > 32767.0) {
        ++clip_count;
        return 32767;
    }
    if (sum < -32768.0) {
        ++clip_count;
        return -32768;
    }
    if (sum != sum) {
        ++clip_count;
        return 0;
    }
    return static_cast<int16_t>(sum);
}

void synth_window_sums(EngineState& state, const Real* subband_samples, int channel,
                       Real* sums)
{
    // The ring runs backwards and only channel 0 moves it, so both channels of a
    // slot write the same column.
    int p = state.synth_offset;
    if (channel == 0)
        p = (p - 1) & 15;

    Real* const h0 = state.synth_history[channel == 0 ? 0 : 1][0];
    Real* const h1 = state.synth_history[channel == 0 ? 0 : 1][1];
    const Real* history;
    int c;
    if (p & 1) {
        dct64(h1 + ((p + 1) & 15), h0 + p, subband_samples);
        history = h0;
        c = p;
    } else {
        dct64(h0 + p, h1 + p + 1, subband_samples);
        history = h1;
        c = p + 1;
    }
    state.synth_offset = p;

    // Window rows are stored twice over, so 16 taps from column 16 - c on never wrap.
    const Real* window = decwin + 16 - c;
    const Real* b = history;
    for (int j = 0; j < 16; ++j, window += 32, b += 16) {
        Real sum = window[0] * b[0];
        sum -= window[1] * b[1];
        sum += window[2] * b[2];
        sum -= window[3] * b[3];
        sum += window[4] * b[4];
        sum -= window[5] * b[5];
        sum += window[6] * b[6];
        sum -= window[7] * b[7];
        sum += window[8] * b[8];
        sum -= window[9] * b[9];
        sum += window[10] * b[10];
        sum -= window[11] * b[11];
        sum += window[12] * b[12];
        sum -= window[13] * b[13];
        sum += window[14] * b[14];
        sum -= window[15] * b[15];
        *sums++ = sum;
    }

    // Sample 16: every other tap would meet a V value that is always zero.
    {
        Real sum = window[0] * b[0];
        sum += window[2] * b[2];
        sum += window[4] * b[4];
        sum += window[6] * b[6];
        sum += window[8] * b[8];
        sum += window[10] * b[10];
        sum += window[12] * b[12];
        sum += window[14] * b[14];
        *sums++ = sum;
    }

    // Samples 17..31 mirror samples 15..1: their window rows are read backwards.
    window = decwin + 16 + c + 32 * 15;
    b = history + 16 * 15;
    for (int j = 15; j >= 1; --j, window -= 32, b -= 16) {
        Real sum = -window[-1] * b[0];
        sum -= window[-2] * b[1];
        sum -= window[-3] * b[2];
        sum -= window[-4] * b[3];
        sum -= window[-5] * b[4];
        sum -= window[-6] * b[5];
        sum -= window[-7] * b[6];
        sum -= window[-8] * b[7];
        sum -= window[-9] * b[8];
        sum -= window[-10] * b[9];
        sum -= window[-11] * b[10];
        sum -= window[-12] * b[11];
        sum -= window[-13] * b[12];
        sum -= window[-14] * b[13];
        sum -= window[-15] * b[14];
        sum -= window[0] * b[15];
        *sums++ = sum;
    }
}

int synth_1to1(EngineState& state, const Real* subband_samples, int channel,
               unsigned char* pcm_buffer, int32_t* pcm_pos)
{
    Real sums[32];
    synth_window_sums(state, subband_samples, channel, sums);

    unsigned char* out = pcm_buffer + *pcm_pos + (channel == 0 ? 0 : 2);
    int clip_count = 0;
    for (const Real sum : sums) {
        // The output buffer is plain bytes with no alignment promise.
        const int16_t sample = saturate_sample(sum, clip_count);
        std::memcpy(out, &sample, sizeof sample);
        out += 4;
    }
    *pcm_pos += 128;
    return clip_count;
}

int synth_1to1_mono(EngineState& state, const Real* subband_samples,
                    unsigned char* pcm_buffer, int32_t* pcm_pos)
{
    unsigned char interleaved[64 * sizeof(int16_t)];
    int32_t interleaved_pos = 0;
    const int clip_count = synth_1to1(state, subband_samples, 0, interleaved, &interleaved_pos);

    unsigned char* const out = pcm_buffer + *pcm_pos;
    for (int i = 0; i < 32; ++i)
        std::memcpy(out + i * sizeof(int16_t), interleaved + 2 * i * sizeof(int16_t),
                    sizeof(int16_t));
    *pcm_pos += 64;
    return clip_count;
}
