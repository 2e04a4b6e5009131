/* Decodes an MPEG audio file to a WAV file, gapless, with the C API.
 *   decode_to_wav_c INPUT.mp3 OUTPUT.wav */
#include <stdint.h>
#include <stdio.h>

#include <mpeg-audio-decoder/mpeg_audio.h>

/* Writes the whole WAV header before any audio, so its two length fields come from the sample
   count that mpa_get_facts reports, and the output is never rewound. main then copies 16-bit PCM
   from mpa_read to the file until a read fails or gives zero frames. put_le sends header integers
   lowest byte first on any host. */
static void put_le(FILE* out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        fputc((int)(value >> (8 * i) & 0xFF), out);
}

static void write_wav_header(FILE* out, int rate, int channels, uint64_t frames)
{
    const uint32_t data_bytes = (uint32_t)(frames * 2 * (uint64_t)channels);
    fwrite("RIFF", 1, 4, out);
    /* Counts what follows this field: 4 bytes of "WAVE", 24 of fmt chunk, 8 of data chunk header,
       then the samples. 44100 stereo frames give 176400 data bytes and 176436 here. */
    put_le(out, 36 + data_bytes, 4);
    fwrite("WAVEfmt ", 1, 8, out);
    put_le(out, 16, 4); /* fmt chunk size */
    put_le(out, 1, 2);  /* PCM */
    put_le(out, (uint32_t)channels, 2);
    put_le(out, (uint32_t)rate, 4);
    put_le(out, (uint32_t)(rate * 2 * channels), 4);
    put_le(out, (uint32_t)(2 * channels), 2);
    put_le(out, 16, 2); /* bits per sample */
    fwrite("data", 1, 4, out);
    put_le(out, data_bytes, 4);
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s INPUT OUTPUT.wav\n", argv[0]);
        return 2;
    }
    mpa_stream* stream = NULL;
    mpa_facts facts = {sizeof facts};
    if (mpa_open_file(argv[1], NULL, &stream) != MPA_OK ||
        mpa_get_facts(stream, &facts) != MPA_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], mpa_error_message(stream));
        mpa_close(stream);
        return 1;
    }
    FILE* out = fopen(argv[2], "wb");
    if (!out) {
        perror(argv[2]);
        mpa_close(stream);
        return 1;
    }
    write_wav_header(out, facts.sample_rate, facts.channels, facts.samples);

    int16_t pcm[4096 * 2];
    /* Frames, not values: 8192 values hold 4096 stereo frames or 8192 mono ones. */
    const size_t frames = sizeof pcm / sizeof pcm[0] / (size_t)facts.channels;
    size_t got = 0;
    mpa_status status;
    while ((status = mpa_read(stream, pcm, frames, &got)) == MPA_OK && got > 0)
        fwrite(pcm, sizeof pcm[0], got * (size_t)facts.channels, out); /* little-endian machines */
    int failed = status != MPA_OK;
    if (failed)
        fprintf(stderr, "%s: %s\n", argv[1], mpa_error_message(stream));
    /* Buffered output may fail only when closing flushes it. */
    if (fclose(out) != 0) {
        perror(argv[2]);
        failed = 1;
    }
    mpa_close(stream);
    return failed;
}
