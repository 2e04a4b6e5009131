// Feeds arbitrary bytes, cut into chunks of arbitrary sizes, to the engine, and resets it
// after an error on a new chunk as the add-on does, in 16-bit or float samples, switching
// between them now and then. The output room is exactly what one frame of them may need,
// so a frame that writes more shows up as an overflow.
#include <cstdint>
#include <memory>
#include <vector>

#include "chunk_cutter.h"
#include "engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool tables_built = (InitTelvar(), true);
    (void)tables_built;

    auto state = std::make_unique<EngineState>();
    InitMP3(*state);
    int32_t done = 0;

    ChunkCutter cutter({data, size});
    int32_t sample_format = cutter.choice(2) == 0 ? SAMPLES_INT16 : SAMPLES_FLOAT32;
    while (!cutter.empty()) {
        if (cutter.choice(16) == 0)
            sample_format = sample_format == SAMPLES_INT16 ? SAMPLES_FLOAT32 : SAMPLES_INT16;
        state->sample_format = sample_format;
        const int32_t frame_room = MAX_FRAME_SAMPLES * sample_bytes(sample_format);
        std::vector<unsigned char> pcm(static_cast<std::size_t>(frame_room));
        const auto chunk = cutter.next();
        // Now and then too little room: refused without touching the input.
        const int32_t room = cutter.choice(64) == 0 ? frame_room - 1 : frame_room;
        int32_t result = decodeMP3(*state, chunk.data(), static_cast<int32_t>(chunk.size()),
                                   pcm.data(), room, &done);
        if (result == MP3_ERR) {
            ExitMP3(*state);
            InitMP3(*state);
            continue;
        }
        // Every decoded frame consumes its bytes, so draining ends.
        while (result == MP3_OK)
            result = decodeMP3(*state, nullptr, 0, pcm.data(), frame_room, &done);
    }
    ExitMP3(*state);
    return 0;
}
