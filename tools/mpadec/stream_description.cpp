#include "stream_description.h"

std::string version_name(MpegVersion version)
{
    switch (version) {
    case MpegVersion::mpeg1:
        return "MPEG-1";
    case MpegVersion::mpeg2:
        return "MPEG-2";
    case MpegVersion::mpeg25:
        return "MPEG-2.5";
    }
    return "MPEG";
}

std::string mode_name(int mode)
{
    switch (mode) {
    case 0:
        return "stereo";
    case 1:
        return "joint stereo";
    case 2:
        return "dual channel";
    default:
        return "single channel";
    }
}

std::string vbr_header_name(VbrHeaderKind kind)
{
    switch (kind) {
    case VbrHeaderKind::xing:
        return "Xing";
    case VbrHeaderKind::info:
        return "Info";
    case VbrHeaderKind::vbri:
        return "VBRI";
    }
    return "VBR";
}
