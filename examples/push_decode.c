/* Decodes MPEG audio as it arrives on standard input (a pipe, a socket) to raw 16-bit PCM on
 * standard output, with the push decoder: the program reads the bytes itself, as an event loop
 * would, and hands each piece on; PCM goes out as soon as it is decoded.
 *   push_decode < INPUT.mp3 > OUTPUT.raw */
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <mpeg-audio-decoder/mpeg_audio.h>

/* Writes out what the bytes fed so far decode to; 0 on success. */
static int write_decoded(mpa_decoder* decoder)
{
    int16_t pcm[2 * 1152];
    size_t frames = 0;
    int rate = 0, channels = 0;
    mpa_status status;
    while ((status = mpa_decoder_read(decoder, pcm, 1152, &frames)) == MPA_OK && frames > 0 &&
           (status = mpa_decoder_get_format(decoder, &rate, &channels)) == MPA_OK) {
        const size_t samples = frames * (size_t)channels;
        if (fwrite(pcm, sizeof pcm[0], samples, stdout) != samples || fflush(stdout) != 0) {
            perror("standard output");
            return 1;
        }
    }
    if (status != MPA_OK)
        fprintf(stderr, "standard input: %s\n", mpa_decoder_error_message(decoder));
    return status != MPA_OK;
}

int main(void)
{
    mpa_decoder* decoder = NULL;
    if (mpa_decoder_open(NULL, &decoder) != MPA_OK) {
        fprintf(stderr, "%s\n", mpa_decoder_error_message(decoder));
        mpa_decoder_close(decoder);
        return 1;
    }
    uint8_t bytes[4096];
    ssize_t size;
    int failed = 0;
    while (!failed && (size = read(STDIN_FILENO, bytes, sizeof bytes)) > 0)
        failed = mpa_decoder_feed(decoder, bytes, (size_t)size) != MPA_OK || write_decoded(decoder);
    if (!failed)
        failed = mpa_decoder_flush(decoder) != MPA_OK || write_decoded(decoder);
    mpa_decoder_close(decoder);
    return failed;
}
