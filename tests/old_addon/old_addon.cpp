// An add-on image as an earlier version built it: the plain factory alone, without the ones that
// take a diagnostic sink or options. A host that needs those must refuse it in words.
#include "audio_decoder_addon.h"

extern "C" __attribute__((visibility("default"))) DecoderInterface*
instantiate_mpeg2_audio_decoder(GetNextChunk, void*)
{
    return nullptr;
}
