/*
 * Turns the parsed options into one job per input and refuses combinations that cannot be carried
 * out. plan_jobs takes the inputs in order, has plan_one choose an output and a format, then
 * checks the result against the terminal, the input itself and the outputs already planned. A
 * refusal is thrown as a UsageError, so the caller gets the whole list or none of it. The file
 * system is only looked at here: no output is opened or created.
 */
#include "job_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <set>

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
    // This refuses "-" as the output of several inputs too, since into_folder is false for it.
    if (batch && options.output && !into_folder)
        throw UsageError("with several inputs, --output must name an existing directory");
    if (input == STANDARD_STREAM && (batch || into_folder))
        throw UsageError("standard input must be the only input, and its output a file or -");

    // A name ending in a slash can only be meant as a directory.
    if (options.output && !into_folder && options.output->ends_with('/')) {
        // The parent path of "out/" is "out", so this asks about the name without its slash. If
        // something is there, it is not a directory, or into_folder would be true.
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
        // Without --format the output's name decides: "clip.pcm" becomes raw and "clip.WAV" stays
        // WAV. Standard output has no name to go by and stays WAV.
        if (!options.format && job.output != STANDARD_STREAM && !names_wav(job.output))
            job.format = PcmFileFormat::raw;
    } else {
        job.output = input == STANDARD_STREAM ? STANDARD_STREAM
                                              : output_for(input, job.format, nullptr);
    }
    return job;
}

// The path with links and dots resolved as far as it exists, for comparing outputs.
fs::path resolved(const std::string& path)
{
    std::error_code error;
    // An output usually does not exist yet, which a plain canonical path would treat as an error.
    // When even this fails, the path is compared as it was spelled.
    const fs::path canonical = fs::weakly_canonical(path, error);
    return error ? fs::path(path) : canonical;
}

// The regular file a name stands for, "-" being the standard stream on descriptor; nothing
// for anything else (a terminal or /dev/null may well be both standard streams) or when it
// cannot be looked at.
std::optional<std::pair<dev_t, ino_t>> regular_file(const std::string& name, int descriptor)
{
    struct stat status {};
    const int looked = name == STANDARD_STREAM ? ::fstat(descriptor, &status)
                                               : ::stat(name.c_str(), &status);
    if (looked != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    // Device and inode identify the file whatever name leads to it, so hard links and redirected
    // standard streams are recognised.
    return std::pair{status.st_dev, status.st_ino};
}

bool same_file(const std::string& input, const std::string& output)
{
    const auto input_file = regular_file(input, STDIN_FILENO);
    // input_file must be tested first: two empty optionals compare equal, and a terminal on both
    // sides would pass for one file.
    if (input_file && input_file == regular_file(output, STDOUT_FILENO))
        return true;
    // Names still matter for what is not a regular file, such as one FIFO given as both input and
    // output.
    return input != STANDARD_STREAM && output != STANDARD_STREAM &&
           resolved(input) == resolved(output);
}

}  // namespace

std::vector<DecodeJob> plan_jobs(const Options& options, bool output_is_terminal)
{
    const bool batch = options.inputs.size() > 1;
    std::vector<DecodeJob> jobs;
    std::set<fs::path> outputs;
    for (const std::string& input : options.inputs) {
        DecodeJob job = plan_one(input, options, batch);
        if (job.output == STANDARD_STREAM && output_is_terminal)
            throw UsageError(
                "standard output is a terminal: redirect it, or name an output with -o");
        if (same_file(job.input, job.output))
            throw UsageError(output_name(job.output) + " would be both input and output");
        // "a/song.mp3" and "b/song.mp3" decoded into one folder both give "song.wav"; the second
        // insertion fails and the plan is refused.
        if (job.output != STANDARD_STREAM && !outputs.insert(resolved(job.output)).second)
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
