#include "addon_location.h"

#include "host_error.h"
#include "tag_reader_abi.h"

namespace {

constexpr const char* ADDON_FILE_NAME = "audio_decoder_addon.so";

// The file beside the running mpadec, else at the installation's place for it; what is
// looked for, and how else to name it, for the error.
std::filesystem::path find_beside_mpadec(const char* file_name, const std::string& what,
                                         const std::string& otherwise)
{
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        throw HostError("cannot find the running executable to locate " + what + ": " +
                        error.message());
    const std::filesystem::path beside = executable.parent_path() / file_name;
    const std::filesystem::path installed =
        (executable.parent_path() / MPA_INSTALLED_ADDON_DIR / file_name).lexically_normal();
    for (const auto& place : {beside, installed}) {
        if (std::filesystem::exists(place, error))
            return place;
    }
    throw HostError("cannot find " + what + ": neither " + beside.string() + " nor " +
                    installed.string() + " exists" + otherwise);
}

}  // namespace

std::filesystem::path find_addon()
{
    return find_beside_mpadec(ADDON_FILE_NAME, "the add-on image", " (name it with --addon)");
}

std::filesystem::path find_tag_reader()
{
    return find_beside_mpadec(TAG_READER_FILE_NAME, "the tag reader", "");
}
