// The image's doors: the factory and the factory with a diagnostic sink are its only defined
// dynamic symbols.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A stream from popen has to be closed with pclose, which also waits for nm to end; unique_ptr
// skips the call for a null pipe.
struct PipeCloser {
    void operator()(std::FILE* pipe) const { pclose(pipe); }
};

std::vector<std::string> defined_dynamic_symbols(const std::string& image)
{
    // Single quotes keep a path with spaces one shell argument.
    const std::string command = "nm -D --defined-only '" + image + "'";
    std::unique_ptr<std::FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
    EXPECT_TRUE(pipe) << command;
    std::string listing;
    std::array<char, 256> block;
    while (pipe && std::fgets(block.data(), block.size(), pipe.get()))
        listing += block.data();

    // Each line is "ADDRESS TYPE NAME".
    std::vector<std::string> names;
    // Reads three words at a time and stops at the first incomplete triple, so an empty listing
    // gives no names.
    std::istringstream lines(listing);
    std::string address, type, name;
    while (lines >> address >> type >> name)
        names.push_back(name);
    return names;
}

TEST(AddonImage, ExportsOnlyTheFactories)
{
    // nm sorts by name by default, so the expected names stand in alphabetical order and a new
    // export has to be added in its place.
    EXPECT_EQ(defined_dynamic_symbols(MPA_ADDON_PATH),
              (std::vector<std::string>{"instantiate_mpeg2_audio_decoder",
                                        "instantiate_mpeg2_audio_decoder_with_diagnostics",
                                        "instantiate_mpeg2_audio_decoder_with_events",
                                        "instantiate_mpeg2_audio_decoder_with_options"}));
}

}  // namespace
