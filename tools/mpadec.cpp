// mpadec: decodes MPEG audio streams to WAV or raw PCM through the add-on image.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <variant>

#include "addon_image.h"
#include "host_error.h"
#include "library_addon.h"
#include "mpadec/batch_account.h"
#include "mpadec/console.h"
#include "mpadec/decode_job.h"
#include "mpadec/describe.h"
#include "mpadec/exit_status.h"
#include "mpadec/info_json.h"
#include "mpadec/interruption.h"
#include "mpadec/job_plan.h"
#include "mpadec/options.h"
#include "mpadec/player.h"
#include "mpadec/progress_bar.h"
#include "mpadec/split_job.h"
#include "mpadec/standard_output.h"
#include "mpadec/standard_streams.h"
#include "mpadec/thread_pool.h"

using namespace mpa_host;

namespace {

// What mpadec says of a failure, after "mpadec: " and the input's name.
std::string failure_text(const std::exception& error)
{
    // The what() of a bad_alloc is the library's own wording, which would tell a user little.
    return dynamic_cast<const std::bad_alloc*>(&error) ? "out of memory" : error.what();
}

// The add-on image, loaded here for every input's stream, so that one that cannot be used fails
// before any input.
std::filesystem::path usable_addon(const Options& options)
{
    // The search for an installed image is made only when --addon gave no path.
    std::filesystem::path addon =
        options.addon.empty()
            ? mpa_internal::find_installed_file(mpa_internal::ADDON_FILE_NAME, "the add-on image",
                                                "; name it with --addon")
            : options.addon;
    shared_addon_image(addon);
    return addon;
}

// usable_addon, or none once the console has said why not.
std::optional<std::filesystem::path> usable_addon(const Options& options, Console& console)
{
    // An empty result means the message is already out, so callers just return EXIT_INPUT_FAILED.
    try {
        return usable_addon(options);
    } catch (const std::exception& error) {
        console.message(std::string("mpadec: ") + error.what());
        return std::nullopt;
    }
}

JobContext job_context(const Options& options, const std::filesystem::path& addon,
                       int standard_output, ProgressBar* progress, Console& console)
{
    // The values are matched by position, and several neighbours are of like type, so a swapped
    // pair could compile unnoticed. The progress bar and the console go in as pointers and must
    // outlive the jobs; with --quiet the console pointer is null.
    return {addon,
            standard_output,
            options.gapless,
            options.no_clobber,
            progress,
            options.quiet ? nullptr : &console,
            options.verbose,
            options.strict,
            options.check_crc,
            options.range,
            options.samples,
            options.dither,
            options.rounding,
            options.gain,
            options.channels};
}

// Plays the inputs in place of writing files, with no progress bar in the context. An interruption
// is only reported here; main ends the process for it once this function's objects are destroyed.
int play(const Options& options)
{
    const StandardStreams streams = save_standard_streams();
    Console console(streams.error.get());
    const auto addon = usable_addon(options, console);
    if (!addon)
        return EXIT_INPUT_FAILED;
    // Caught before the keys take the terminal, so that a stop always gives it back as it was.
    catch_interruptions();
    const JobContext context = job_context(options, *addon, streams.output.get(), nullptr, console);
    const PlayRequest request{options.inputs, options.device,
                              !options.quiet && console.is_terminal()};
    const int status = play_all(request, context, console);
    if (interruption())
        console.message("mpadec: interrupted");
    return status;
}

// An output that --no-clobber keeps, seen before its input is decoded. One that appears later
// still fails the input when its file is created.
bool output_exists(const DecodeJob& job)
{
    // symlink_status does not follow links, so a dangling link at the output's place counts as
    // existing. With the error code given, a failed look-up does not throw but counts as no
    // output.
    std::error_code error;
    return job.output != STANDARD_STREAM &&
           std::filesystem::exists(std::filesystem::symlink_status(job.output, error));
}

// Runs the planned jobs on up to options.jobs threads and reports at the end. Only a failed input,
// or an add-on that cannot be used, changes the exit status: damaged and kept inputs still give
// EXIT_OK.
int decode_all(const Options& options, const std::vector<DecodeJob>& jobs)
{
    const StandardStreams streams = save_standard_streams();
    Console console(streams.error.get());
    const bool show_progress = !options.quiet && console.is_terminal();
    const auto addon = usable_addon(options, console);
    if (!addon)
        return EXIT_INPUT_FAILED;

    // Stays empty without a terminal or with --quiet, and the jobs then get a null pointer.
    std::optional<ProgressBar> progress;
    if (show_progress)
        progress.emplace(console, total_input_size(jobs), jobs.size());
    const JobContext context = job_context(options, *addon, streams.output.get(),
                                           progress ? &*progress : nullptr, console);
    BatchAccount account;
    catch_interruptions();
    // One input on many threads is cut into segments.
    const bool split = jobs.size() == 1 && options.jobs > 1;
    // Called from several threads, so what the jobs share has to stand that: the account counts in
    // atomics and the console takes a lock. Exceptions are handled inside, so one bad input does
    // not keep the others from being decoded.
    run_in_parallel(jobs.size(), options.jobs, [&](std::size_t index) {
        // After a stop, jobs not yet begun return uncounted.
        if (interruption())
            return;
        const DecodeJob& job = jobs[index];
        try {
            // The check for a kept output comes before both ways of decoding. When run_split_job
            // returns false, the same input goes through run_decode_job as a whole. With 4 threads
            // a single input is tried in segments, while three inputs are each decoded whole.
            if (options.no_clobber && output_exists(job)) {
                account.count(InputEnd::kept);
                // With several inputs, kept ones are told only by their number in the summary.
                if (jobs.size() == 1 && !options.quiet)
                    console.message(about_input(job.input, job.output + " exists, and is kept"));
            } else if (split && run_split_job(job, context, static_cast<unsigned>(options.jobs))) {
                account.count(InputEnd::decoded);
            } else {
                account.count(run_decode_job(job, context) == JobOutcome::damaged
                                  ? InputEnd::damaged
                                  : InputEnd::decoded);
            }
        } catch (const Interrupted&) {
            // A blocking call cut short by the stop asked for, which the last line reports.
        } catch (const std::exception& error) {
            console.message(about_input(job.input, failure_text(error)));
            account.count(InputEnd::failed);
        }
        // Reached after a kept or failed input too, so that the bar, set up for jobs.size() files,
        // counts them as well.
        if (progress)
            progress->file_done();
    });
    // The context and the lambda use the bar until run_in_parallel returns, so it cannot go
    // earlier.
    progress.reset();
    // After an interruption the counts may not cover all inputs, so that message takes the
    // summary's place.
    const bool failed = account.of(InputEnd::failed) > 0;
    if (interruption())
        console.message("mpadec: interrupted; the outputs written hold what was decoded so far");
    else if (jobs.size() > 1 && (failed || !options.quiet))
        console.message(account.summary());
    return failed ? EXIT_INPUT_FAILED : EXIT_OK;
}

// Prints each input's description to standard output and failures to standard error, going on to
// the next input after a failure.
int describe_all(const Options& options)
{
    // Standard input is used up by its first reading. Thrown outside the try blocks, this reaches
    // main's handler for usage errors.
    if (std::count(options.inputs.begin(), options.inputs.end(), STANDARD_STREAM) > 1)
        throw UsageError("standard input can be described only once");
    std::filesystem::path addon;
    try {
        addon = usable_addon(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mpadec: %s\n", error.what());
        return EXIT_INPUT_FAILED;
    }
    int status = EXIT_OK;
    // Standard output may be buffered, so it is flushed first to keep both streams in order when
    // they go to the same place. The status stays failed even if later inputs succeed.
    const auto fail = [&status](const std::string& input, const std::string& why) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", about_input(input, why).c_str());
        status = EXIT_INPUT_FAILED;
    };
    for (std::size_t i = 0; i < options.inputs.size(); i++) {
        const std::string& input = options.inputs[i];
        // Blank lines go between descriptions only: three inputs get two.
        if (i > 0 && !options.json)
            std::fputs("\n", stdout);
        // Notices are dropped with --quiet, unlike failures, and leave the status alone.
        const auto notice = [&](const std::string& line) {
            if (options.quiet)
                return;
            std::fflush(stdout);
            std::fprintf(stderr, "%s\n", about_input(input, line).c_str());
        };
        try {
            const Description description =
                describe(input, options.json, options.gapless, addon, notice);
            // A description can carry both text and a failure; the text is printed first.
            std::fputs(description.text.c_str(), stdout);
            if (description.failure)
                fail(input, *description.failure);
        } catch (const std::exception& error) {
            const std::string why = failure_text(error);
            // In JSON a failed input still gets its entry on standard output, besides the message.
            if (options.json)
                std::fputs(info_json_error(input, why).c_str(), stdout);
            fail(input, why);
        }
    }
    return flush_standard_output(status);
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const auto parsed = parse_options(argc, argv);
        // An int in place of options means the run is already settled, with that exit status.
        if (const int* status = std::get_if<int>(&parsed))
            return *status;
        const Options& options = std::get<Options>(parsed);
        if (options.info)
            return describe_all(options);
        if (options.play) {
            // The status is kept first, so that everything play owned is destroyed before
            // end_by_interruption.
            const int status = play(options);
            if (interruption())
                end_by_interruption();
            return status;
        }
        // Whether standard output is a terminal is asked before decode_all saves the standard
        // streams.
        const int status = decode_all(options, plan_jobs(options, ::isatty(STDOUT_FILENO) == 1));
        if (interruption())
            end_by_interruption();
        return status;
    } catch (const UsageError& error) {
        return report_usage_error(error);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mpadec: %s\n", failure_text(error).c_str());
        return EXIT_INPUT_FAILED;
    }
}
