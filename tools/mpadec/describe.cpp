#include "describe.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host_error.h"
#include "info_json.h"
#include "info_text.h"
#include "input_ends.h"
#include "input_reader.h"
#include "input_source.h"
#include "input_start.h"
#include "interruption.h"
#include "job_plan.h"
#include "reader_notes.h"
#include "replay_gain.h"
#include "unique_fd.h"

using namespace mpa_host;

namespace {

struct Described {
    mpeg_audio::Facts facts;
    TagText tags;
    ReaderNotes notes;
};

// Hands each line of the reader to notice, and keeps those the notes sort.
ScanNotice noting(ReaderNotes& notes, const ScanNotice& notice)
{
    return [&notes, &notice](const std::string& line) {
        notes.take(line);
        notice(line);
    };
}

mpeg_audio::Options describing(bool gapless, const std::filesystem::path& addon,
                               const ScanNotice& noted)
{
    mpeg_audio::Options options;
    options.gapless = gapless;
    options.addon = addon;
    options.detailed_diagnostics = [&noted](const mpeg_audio::Diagnostic& diagnostic) {
        if (diagnostic.source == mpeg_audio::DiagnosticSource::reader)
            noted(std::string(diagnostic.line));
    };
    return options;
}

// What the library's frame index tells without a decode: the damage is what the scan of the
// headers left out.
void tell(mpeg_audio::Stream& stream, Described& described)
{
    described.facts = stream.facts();
    described.notes.damaged_frames = stream.damage().frames;
}

Described described_file(const std::string& input, bool gapless, const std::filesystem::path& addon,
                         const ScanNotice& notice)
{
    InputReader reader(input, {}, InputReader::INDEX_BLOCK_BYTES);
    Described described;
    const ScanNotice noted = noting(described.notes, notice);
    try {
        mpeg_audio::Stream stream = reader.open(describing(gapless, addon, noted));
        tell(stream, described);
    } catch (const mpeg_audio::Error& error) {
        if (interruption())
            throw Interrupted("interrupted");
        throw HostError(reader.explain(error.what()));
    }
    described.tags = read_tag_text(input);
    return described;
}

// A copy of an input read once, in an unnamed temporary file (under TMPDIR), so that the
// library indexes it as it does a file while memory stays bounded by the index, not the input.
class SpooledInput {
public:
    explicit SpooledInput(ByteSource& input) : file(temporary_file())
    {
        std::vector<std::uint8_t> block(64 * 1024);
        while (const std::size_t got = input.read(block)) {
            for (std::size_t written = 0; written < got;) {
                const ssize_t put = ::write(file.get(), block.data() + written, got - written);
                if (put < 0 && errno != EINTR)
                    throw_system_error("cannot copy the input to a temporary file", errno);
                written += put > 0 ? static_cast<std::size_t>(put) : 0;
            }
        }
    }

    mpeg_audio::Stream open(const mpeg_audio::Options& options)
    {
        const auto read = [this](std::span<std::uint8_t> into) {
            const ssize_t got =
                ::pread(file.get(), into.data(), into.size(), static_cast<off_t>(offset));
            if (got < 0)
                throw_system_error("cannot read the input's temporary copy", errno);
            offset += static_cast<std::uint64_t>(got);
            return static_cast<std::size_t>(got);
        };
        const auto seek = [this](std::uint64_t to) {
            offset = to;
            return true;
        };
        return mpeg_audio::Stream::open_callback(read, seek, options);
    }

private:
    static UniqueFd temporary_file()
    {
        const char* folder = std::getenv("TMPDIR");
        std::string name = std::string(folder && *folder ? folder : "/tmp") + "/mpadec-XXXXXX";
        UniqueFd made(::mkstemp(name.data()));
        if (made.get() < 0)
            throw_system_error("cannot make a temporary file for the input in " +
                                   name.substr(0, name.rfind('/')),
                               errno);
        ::unlink(name.c_str());
        return made;
    }

    UniqueFd file;
    std::uint64_t offset = 0;
};

// An input read once, front to back, is copied to a temporary file, where the library indexes
// it as it does a file; its tags are read from the ends kept on the way.
Described described_once(const std::string& input, bool gapless, const std::filesystem::path& addon,
                         const ScanNotice& notice)
{
    const auto opened = open_input(input);
    StartKeepingSource start(*opened);
    EndsKeepingSource ends(start);
    Described described;
    const ScanNotice noted = noting(described.notes, notice);
    try {
        SpooledInput copy(ends);
        mpeg_audio::Stream stream = copy.open(describing(gapless, addon, noted));
        tell(stream, described);
    } catch (const mpeg_audio::Error& error) {
        throw HostError(start.explain(error.what()));
    } catch (const Interrupted&) {
        throw;
    } catch (const HostError& error) {
        throw HostError(start.explain(error.what()));
    }
    described.tags = read_tag_text(ends.ends());
    return described;
}

}  // namespace

Description describe(const std::string& input, bool json, bool gapless,
                     const std::filesystem::path& addon, ScanNotice notice)
{
    std::error_code error;
    const bool file = input != STANDARD_STREAM && std::filesystem::is_regular_file(input, error);
    const Described described = file ? described_file(input, gapless, addon, notice)
                                     : described_once(input, gapless, addon, notice);
    const mpeg_audio::Facts& facts = described.facts;
    TagText tags = described.tags;
    tags.replay_gain = with_lame_tag(tags.replay_gain, facts.lame_replay_gain);
    Description description{json ? info_json(input, facts, tags, described.notes)
                                 : info_text(input_name(input), facts, tags),
                            std::nullopt};
    // Decoding ends at a change of format and fails the input.
    if (facts.format_change)
        description.failure = facts.format_change->what_changes + "; decoding stops there";
    return description;
}
