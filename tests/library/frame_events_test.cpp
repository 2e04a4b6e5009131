// What the decoders say about every test stream, as the library's detailed diagnostics, its
// damage tally, mpadec's lines (plain and -v) and --strict give it, against a record of that
// output: the frame each line is dated by, which lines a seek leaves out and which frames count
// as damaged must not move. MPA_WRITE_FIXTURE=1 writes the record anew.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "library_test_host.h"
#include "test_folder.h"

using namespace mpa_host;

namespace {

const std::filesystem::path FIXTURE = vector_path("frame_events.txt");

std::vector<std::string> test_streams()
{
    std::vector<std::string> streams;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(MPA_TEST_VECTORS)) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".bit" || extension == ".mp3" || extension == ".mp2")
            streams.push_back(
                std::filesystem::relative(entry.path(), MPA_TEST_VECTORS).generic_string());
    }
    std::sort(streams.begin(), streams.end());
    return streams;
}

// The text with the input's path named as the record names it, without where the tree lies.
std::string named(std::string text, const std::filesystem::path& path, const std::string& name)
{
    for (std::size_t at; (at = text.find(path.string())) != std::string::npos;)
        text.replace(at, path.string().size(), name);
    return text;
}

// Whatever the stream says while it is used so: each diagnostic with its frame, the damage,
// and the error it ends with.
template <typename Use>
std::string told(const std::filesystem::path& path, const std::string& name, const Use& use)
{
    std::ostringstream out;
    mpeg_audio::Options options = library_options();
    options.detailed_diagnostics = [&out](const mpeg_audio::Diagnostic& said) {
        out << (said.source == mpeg_audio::DiagnosticSource::reader ? "reader" : "decoder");
        if (said.frame)
            out << " frame " << said.frame->frame << " at " << said.frame->seconds << " s, byte "
                << said.frame->byte_offset;
        out << ": " << said.line << '\n';
    };
    try {
        auto stream = mpeg_audio::Stream::open_file(path, options);
        try {
            use(stream, out);
        } catch (const mpeg_audio::Error& error) {
            out << "error: " << error.what() << '\n';
        }
        const mpeg_audio::Damage damage = stream.damage();
        out << "damage: " << damage.frames << " frames, first at " << damage.first_seconds
            << " s, byte " << damage.first_byte_offset << '\n';
    } catch (const mpeg_audio::Error& error) {
        out << "open error: " << error.what() << '\n';
    }
    return named(out.str(), path, name);
}

class FrameEvents : public testing::Test {
protected:
    std::string mpadec(const std::string& options, const std::filesystem::path& path,
                       const std::string& name) const
    {
        const auto errors = folder.path() / "stderr.txt";
        const std::string command = std::string(MPA_MPADEC_PATH) + " " + options + " -o " +
                                    (folder.path() / "out.wav").string() + " " + path.string() +
                                    " 2>" + errors.string();
        const int status = std::system(command.c_str());
        const Bytes text = read_file(errors);
        return named(std::string(text.begin(), text.end()), path, name) + "status " +
               std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + '\n';
    }

    // What the stream at path says, which the record names name.
    std::string said(const std::filesystem::path& path, const std::string& name) const
    {
        std::string all = "== " + name + "\n-- read whole\n";
        all += told(path, name,
                    [](mpeg_audio::Stream& stream, std::ostream&) { read_samples(stream); });
        all += "-- seeks\n";
        all += told(path, name, [](mpeg_audio::Stream& stream, std::ostream& out) {
            const std::uint64_t length = stream.facts().samples;
            for (const std::uint64_t at : {length / 2, length / 5, length - length / 7}) {
                out << "seek " << at << '\n';
                stream.seek(at);
                read_samples(stream, 5000);
            }
        });
        all += "-- mpadec\n" + mpadec("", path, name);
        all += "-- mpadec -v\n" + mpadec("-v", path, name);
        all += "-- mpadec -v --ignore-crc\n" + mpadec("-v --ignore-crc", path, name);
        all += "-- mpadec --strict --start 1\n" + mpadec("--strict --start 1", path, name);
        return all;
    }

    // A copy of the stream with a byte changed every step bytes from the first: damage in
    // headers, side information, CRC words and main data, which the vectors hardly have.
    std::filesystem::path damaged_copy(const std::string& name, std::size_t first,
                                       std::size_t step) const
    {
        Bytes bytes = read_file(vector_path(name));
        for (std::size_t at = first; at < bytes.size(); at += step)
            bytes[at] ^= 0x5A;
        const auto path = folder.path() / "damaged.bit";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    TestFolder folder{"frame_events_test"};
};

struct DamagedCopy {
    const char* stream;
    std::size_t first;
    std::size_t step;
};

// Layer III with and without CRC words, Layer II with them, Layer I, MPEG-2 Layer III: every
// few frames hit somewhere else.
constexpr DamagedCopy DAMAGED_COPIES[] = {
    {"conformance/l3-compl.bit", 2000, 1733},    {"conformance/l3-si_huff.bit", 1500, 2711},
    {"conformance/l2-fl10.bit", 3000, 4099},     {"conformance/l2-fl12.bit", 800, 919},
    {"conformance/l1-fl3.bit", 1000, 1511},      {"conformance/M2L3_compl24.bit", 500, 1201},
    {"generated/shine-44100-mono.mp3", 700, 97}, {"streams/ILL2_wrongcrc.bit", 100, 3001},
};

TEST_F(FrameEvents, EveryStreamSaysWhatItSaidBefore)
{
    std::string all;
    for (const std::string& name : test_streams())
        all += said(vector_path(name), name);
    for (const DamagedCopy& copy : DAMAGED_COPIES)
        all += said(damaged_copy(copy.stream, copy.first, copy.step),
                    std::string("damaged ") + copy.stream + " from " + std::to_string(copy.first) +
                        " every " + std::to_string(copy.step));
    if (std::getenv("MPA_WRITE_FIXTURE")) {
        std::ofstream(FIXTURE) << all;
        return;
    }
    const Bytes recorded = read_file(FIXTURE);
    const std::string expected(recorded.begin(), recorded.end());
    // Line by line, so that a failure shows where the two part.
    std::istringstream got_lines(all);
    std::istringstream expected_lines(expected);
    std::string got_line;
    std::string expected_line;
    std::string stream;
    for (int line = 1;; line++) {
        const bool more_got = static_cast<bool>(std::getline(got_lines, got_line));
        const bool more_expected = static_cast<bool>(std::getline(expected_lines, expected_line));
        if (!more_got && !more_expected)
            break;
        if (got_line.starts_with("== "))
            stream = got_line;
        ASSERT_EQ(got_line, expected_line) << "line " << line << ", in " << stream;
    }
}

}  // namespace
