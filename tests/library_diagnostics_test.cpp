// Where the library's diagnostic lines go: never to standard output, to each stream's own
// callback when it has one, and without the warm-up artefacts of a seek.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "library_test_host.h"

namespace {

// Descriptor 1 leads to a file while one lives; what reached it is then read back.
class CapturedOutput {
public:
    CapturedOutput() : file(std::tmpfile()), saved(dup(1))
    {
        std::fflush(stdout);
        dup2(fileno(file), 1);
    }
    ~CapturedOutput()
    {
        restore();
        std::fclose(file);
    }
    std::string text()
    {
        restore();
        std::string out;
        std::rewind(file);
        for (int c; (c = std::fgetc(file)) != EOF;)
            out += static_cast<char>(c);
        return out;
    }

private:
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        saved = -1;
    }
    std::FILE* file;
    int saved;
};

// Opens, reads a little, seeks to the middle and back to the start, reads to the end; a
// damaged stream may end with an Error.
void use_whole_stream(const std::string& name, const mpeg_audio::Options& options)
{
    try {
        auto stream = mpeg_audio::Stream::open_file(vector_path(name), options);
        read_samples(stream, 1000);
        const std::uint64_t length = stream.facts().samples;
        stream.seek(length / 2);
        read_samples(stream, 3000);
        stream.seek(0);
        read_samples(stream);
    } catch (const mpeg_audio::Error&) {
    }
}

TEST(LibraryDiagnostics, NothingReachesStandardOutput)
{
    // Reservoir use (a seek's warm-up steps back), an allocation that overflows its frame, a
    // forbidden block type, a stream with junk and tags.
    for (const char* name : {"conformance/l3-compl.bit", "streams/l2-nonstandard-test32-size.bit",
                             "streams/l3-nonstandard-compl-sideinfo-blocktype.bit",
                             "streams/l3-nonstandard-id3v2-lame.bit"}) {
        SCOPED_TRACE(name);
        CapturedOutput output;
        use_whole_stream(name, library_options());
        EXPECT_EQ(output.text(), "");
    }
}

}  // namespace
