#include "audio_decoder_addon.h"

extern "C" __attribute__((visibility("default"))) DecoderInterface*
instantiate_mpeg2_audio_decoder(GetNextChunk, void*)
{
    return nullptr;
}
