// mpadec over streams of each layer and over damaged ones: whatever it makes of a stream, no
// leak and no invalid access. The AddressSanitizer build asks LeakSanitizer (and UBSan, for
// undefined behaviour); other builds run mpadec under valgrind's memcheck.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "addon_test_host.h"

using namespace mpa_host;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
// GCC defines __SANITIZE_ADDRESS__, while Clang answers through __has_feature. The call stands in
// its own branch because a compiler without __has_feature could not parse it.
constexpr bool ADDRESS_SANITIZER = __has_feature(address_sanitizer);
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

// The status a checker ends mpadec with when it finds something, apart from mpadec's own.
constexpr int CHECKER_STATUS = 99;

// Gives the start of a shell command, to which the test adds mpadec's arguments. The sanitizer
// settings are assignments before the program's path, which only a shell understands, so the
// result must go through something like std::system.
std::string checked_mpadec()
{
    const std::string status = std::to_string(CHECKER_STATUS);
    if (ADDRESS_SANITIZER)
        return "ASAN_OPTIONS=detect_leaks=1:exitcode=" + status +
               " UBSAN_OPTIONS=exitcode=" + status + " " + MPA_MPADEC_PATH;
    // Blocks that are still reachable or only possibly lost at exit do not count as errors here.
    // Without --error-exitcode, valgrind would pass on mpadec's own status and hide what it found.
    return "valgrind --quiet --leak-check=full --errors-for-leak-kinds=definite,indirect "
           "--error-exitcode=" +
           status + " " + MPA_MPADEC_PATH;
}

struct LeakCase {
    std::string stream;
    bool info;  // only read the stream and tell what it is
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in LeakCase's namespace.
void PrintTo(const LeakCase& c, std::ostream* out)
{
    *out << c.stream << (c.info ? " --info" : "");
}

class LeakCheck : public testing::TestWithParam<LeakCase> {};

TEST_P(LeakCheck, MpadecLeaksNothingAndTouchesNothingItShouldNot)
{
    // The process id keeps test processes that run at the same time out of each other's folder;
    // cases within one process reuse the name, one after another.
    const auto folder =
        std::filesystem::temp_directory_path() / ("leak_check_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto report = folder / "stderr.txt";
    const std::string stream = vector_path(GetParam().stream).string();
    const std::string arguments =
        GetParam().info ? "--info " + stream : stream + " -o " + (folder / "out.wav").string();
    const std::string command =
        checked_mpadec() + " " + arguments + " >/dev/null 2>" + report.string();
    const int status = std::system(command.c_str());
    // The report lies in the folder, so it is read before the removal, and the removal comes
    // before the assertions so that a failed one leaves nothing behind.
    const Bytes text = read_file(report);
    std::filesystem::remove_all(folder);

    const std::string errors(text.begin(), text.end());
    ASSERT_TRUE(WIFEXITED(status)) << errors;
    // Any other status passes: a stream mpadec cannot decode may end with 1, and that is no
    // finding of the checker.
    EXPECT_NE(WEXITSTATUS(status), CHECKER_STATUS) << errors;
    // The text is searched too, since UBSan by default prints its "runtime error" line and lets
    // the program go on to its usual status.
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
}

// Every layer and rate family, then cut, damaged, illegal, tagged and VBR-headed streams.
INSTANTIATE_TEST_SUITE_P(
    Streams, LeakCheck,
    testing::Values(LeakCase{"conformance/l1-fl8.bit", false},
                    LeakCase{"conformance/l2-fl14.bit", false},
                    LeakCase{"conformance/l3-he_mode.bit", false},
                    LeakCase{"conformance/M2L3_compl24.bit", false},
                    LeakCase{"generated/shine-11025-stereo.mp3", false},
                    LeakCase{"streams/l3-compl-cut.bit", false},
                    LeakCase{"streams/l3-nonstandard-compl-sideinfo-bigvalues.bit", false},
                    LeakCase{"streams/l3-nonstandard-compl-sideinfo-blocktype.bit", false},
                    LeakCase{"streams/l3-nonstandard-compl-sideinfo-size.bit", false},
                    LeakCase{"streams/l3-nonstandard-big-iscf.bit", false},
                    LeakCase{"streams/l3-nonstandard-small.bit", false},
                    LeakCase{"streams/ILL2_overalloc1.bit", false},
                    LeakCase{"streams/ILL4_wrong_length1.bit", false},
                    LeakCase{"streams/l2-nonstandard-fl1_fl2_ff.bit", false},
                    LeakCase{"streams/l3-nonstandard-id3v2.bit", false},
                    LeakCase{"streams/l3-nonstandard-apetag.bit", false},
                    LeakCase{"streams/l3-nonstandard-vbrtag-corrupted.bit", false},
                    LeakCase{"streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit", false},
                    LeakCase{"streams/l3-nonstandard-vbrtag-corrupted.bit", true}),
    [](const testing::TestParamInfo<LeakCase>& test) {
        // Names must be unique within the suite: l3-nonstandard-vbrtag-corrupted.bit is listed
        // twice, and its second case becomes l3_nonstandard_vbrtag_corrupted_info.
        std::string name = std::filesystem::path(test.param.stream).stem().string() +
                           (test.param.info ? "_info" : "");
        for (char& c : name) {
            // GoogleTest accepts only letters, digits and underscores in these names. The cast
            // matters because isalnum is undefined for negative char values.
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        }
        return name;
    });

}  // namespace
