#include "job_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

using namespace mpa_host;

namespace fs = std::filesystem;

namespace {

bool names_wav(const fs::path& path)
{
    // A file named just ".wav" has no extension by the library's rules, so it does not count as a
    // WAV name.
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".wav";
}

const char* extension_of(PcmFileFormat format)
{
    return format == PcmFileFormat::wav ? ".wav" : ".raw";
}

bool is_directory(const std::string& path)
{
    std::error_code error;
    // With an error code the call does not throw: a path that is missing or cannot be looked at is
    // simply no directory.
    return fs::is_directory(path, error);
}

// The input's own name with the format's extension, in folder when one is given.
std::string output_for(const std::string& input, PcmFileFormat format, const fs::path* folder)
{
    fs::path name = fs::path(input);
    // Only the last extension is replaced: "in/a.b.mp3" gives "in/a.b.wav", or "wavs/a.b.wav" with
    // the folder "wavs".
    name.replace_extension(extension_of(format));
    return (folder ? *folder / name.filename() : name).string();
}

DecodeJob plan_one(const std::string& input, const Options& options, bool batch)
{
    const bool into_folder =
        options.output && *options.output != STANDARD_STREAM && is_directory(*options.output);
    if (batch && options.output && !into_folder)
        throw UsageError("with several inputs, --output must name an existing directory");
    if (input == STANDARD_STREAM && (batch || into_folder))
        throw UsageError("standard input must be the only input, and its output a file or -");

    // A name ending in a slash can only be meant as a directory.
    if (options.output && !into_folder && options.output->ends_with('/')) {
        std::error_code error;
        throw UsageError(fs::exists(fs::path(*options.output).parent_path(), error)
                             ? *options.output + " is not a directory"
                             : "the directory " + *options.output + " does not exist");
    }
    DecodeJob job{input, {}, options.format.value_or(PcmFileFormat::wav)};
    if (into_folder) {
        const fs::path folder(*options.output);
        job.output = output_for(input, job.format, &folder);
    } else if (options.output) {
        job.output = *options.output;
        if (!options.format && job.output != STANDARD_STREAM && !names_wav(job.output))
            job.format = PcmFileFormat::raw;
    } else {
        job.output =
            input == STANDARD_STREAM ? STANDARD_STREAM : output_for(input, job.format, nullptr);
    }
    return job;
}

// The path with links and dots resolved as far as it exists, for comparing outputs.
fs::path resolved(const fs::path& path)
{
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(path, error);
    return error ? path : canonical;
}

// resolved for the many names of a batch, which mostly share their folders: each folder is
// resolved once (a readlink for each of its parts), and a name in it that is no link (an
// lstat) is the resolved folder and the name.
class Resolver {
public:
    fs::path operator()(const std::string& name)
    {
        const fs::path path(name);
        const fs::path file = path.filename();
        if (file.empty() || file == "." || file == "..")
            return resolved(path);
        struct stat status {};
        if (::lstat(name.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
            return resolved(path);
        const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
        auto known = folders.find(folder);
        if (known == folders.end())
            known = folders.emplace(folder, resolved(folder)).first;
        return known->second / file;
    }

private:
    std::map<fs::path, fs::path> folders;
};

// The regular file a name stands for, "-" being the standard stream on descriptor; nothing
// for anything else (a terminal or /dev/null may well be both standard streams) or when it
// cannot be looked at.
std::optional<std::pair<dev_t, ino_t>> regular_file(const std::string& name, int descriptor)
{
    struct stat status {};
    const int looked =
        name == STANDARD_STREAM ? ::fstat(descriptor, &status) : ::stat(name.c_str(), &status);
    if (looked != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return std::pair{status.st_dev, status.st_ino};
}

// resolved_output is the output's name resolved, where the output is a name.
bool same_file(const std::string& input, const std::string& output, const fs::path& resolved_output,
               Resolver& resolve)
{
    const auto input_file = regular_file(input, STDIN_FILENO);
    if (input_file && input_file == regular_file(output, STDOUT_FILENO))
        return true;
    return input != STANDARD_STREAM && output != STANDARD_STREAM &&
           resolve(input) == resolved_output;
}

}  // namespace

std::vector<DecodeJob> plan_jobs(const Options& options, bool output_is_terminal)
{
    const bool batch = options.inputs.size() > 1;
    std::vector<DecodeJob> jobs;
    std::set<fs::path> outputs;
    Resolver resolve;
    for (const std::string& input : options.inputs) {
        DecodeJob job = plan_one(input, options, batch);
        if (job.output == STANDARD_STREAM && output_is_terminal)
            throw UsageError(
                "standard output is a terminal: redirect it, or name an output with -o");
        const fs::path output = job.output == STANDARD_STREAM ? fs::path() : resolve(job.output);
        if (same_file(job.input, job.output, output, resolve))
            throw UsageError(output_name(job.output) + " would be both input and output");
        if (job.output != STANDARD_STREAM && !outputs.insert(output).second)
            throw UsageError("several inputs would be decoded to " + job.output);
        jobs.push_back(std::move(job));
    }
    return jobs;
}

std::uint64_t total_input_size(const std::vector<DecodeJob>& jobs)
{
    std::uint64_t total = 0;
    for (const DecodeJob& job : jobs) {
        // A stream's size is not known ahead, so the sum of the other inputs would mislead; the
        // sizes added so far are dropped.
        if (job.input == STANDARD_STREAM)
            return 0;
        std::error_code error;
        const auto size = fs::file_size(job.input, error);
        // An input whose size cannot be read adds nothing, which leaves the total too low rather
        // than failing.
        if (!error)
            total += size;
    }
    return total;
}

std::string input_name(const std::string& input)
{
    return input == STANDARD_STREAM ? "standard input" : input;
}

std::string output_name(const std::string& output)
{
    return output == STANDARD_STREAM ? "standard output" : output;
}

std::string about_input(const std::string& input, const std::string& what)
{
    return "mpadec: " + input_name(input) + ": " + what;
}
