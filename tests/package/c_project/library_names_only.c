/* The library's header names nothing of the add-on host's header: these names stay free. */
#include <mpeg-audio-decoder/mpeg_audio.h>

#ifdef B_OK
#error "mpeg_audio.h defines B_OK"
#endif

int status_t = 0;
int int32 = 0;
int media_format = 0;

int main(void)
{
    return status_t + int32 + media_format + (mpa_version_string() == NULL);
}
