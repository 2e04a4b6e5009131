// A host program built against the installed package: loads the add-on image, hands it a whole
// stream as one chunk and writes the decoded PCM to a file.
#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "audio_decoder_addon.h"

namespace {

// Travels as the cookie from main through the decoder to next_chunk. It owns the bytes that the
// chunk pointer refers to, so it has to outlive the decoder.
struct Stream {
    std::vector<char> bytes;
    bool handed_out = false;
};

// The first call lends the whole input without copying it. Later calls return B_LAST_BUFFER_ERROR
// and leave the outputs untouched.
status_t next_chunk(const void** chunk, uint32* size, media_header* header, void* cookie)
{
    auto& stream = *static_cast<Stream*>(cookie);
    if (stream.handed_out)
        return B_LAST_BUFFER_ERROR;
    stream.handed_out = true;
    *chunk = stream.bytes.data();
    *size = static_cast<uint32>(stream.bytes.size());
    header->start_time = 0;
    return B_OK;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s STREAM PCM\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot open\n", argv[1]);
        return 1;
    }
    Stream stream{{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};

    // RTLD_NOW makes an unresolved function fail here with a message instead of in the middle of
    // decoding.
    void* image = dlopen(MPEG_AUDIO_DECODER_ADDON, RTLD_NOW | RTLD_LOCAL);
    if (!image) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    const auto instantiate =
        reinterpret_cast<InstantiateDecoder>(dlsym(image, MPEG_AUDIO_DECODER_FACTORY));
    if (!instantiate) {
        std::fprintf(stderr, "%s\n", dlerror());
        dlclose(image);
        return 1;
    }
    DecoderInterface* decoder = instantiate(next_chunk, &stream);
    media_format input{};
    media_format output{};
    std::FILE* pcm = nullptr;
    int status = 1;
    // The output format is settled before its buffer_size is used below. The PCM file is opened
    // last, so a refused stream does not empty an existing file.
    if (decoder->SetInputFormat(input) != B_OK || decoder->SetOutputFormat(&output) != B_OK) {
        std::fprintf(stderr, "%s: no decodable stream\n", argv[1]);
    } else if (!(pcm = std::fopen(argv[2], "wb"))) {
        std::perror(argv[2]);
    } else {
        std::vector<char> buffer(output.u.raw_audio.buffer_size);
        int64 frames = 0;
        media_header header{};
        media_decode_info info{};
        status = 0;
        while (status == 0 && decoder->Decode(buffer.data(), &frames, &header, &info) == B_OK)
            if (std::fwrite(buffer.data(), 1, header.size_used, pcm) != header.size_used)
                status = 1;
        // fclose stands first so that it runs after a failed write too, and because buffered data
        // may fail to reach the disk only then.
        if (std::fclose(pcm) != 0 || status != 0) {
            std::fprintf(stderr, "%s: cannot write\n", argv[2]);
            status = 1;
        }
    }
    // The decoder's code lies in the loaded image, so it must be deleted before dlclose can unmap
    // that code.
    delete decoder;
    dlclose(image);
    return status;
}
