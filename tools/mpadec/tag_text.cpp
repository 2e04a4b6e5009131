#include "tag_text.h"

#include <taglib/apetag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tfilestream.h>

namespace {

// TagLib's notes about odd tags would land among mpadec's output.
class Silence final : public TagLib::DebugListener {
public:
    void printMessage(const TagLib::String&) override {}
};

std::optional<std::string> text(const TagLib::String& value)
{
    if (value.isEmpty())
        return std::nullopt;
    return value.to8Bit(true);
}

std::optional<unsigned> number(unsigned value)
{
    return value == 0 ? std::nullopt : std::optional(value);
}

// The track as the tag writes it, with the count of tracks ("3/12"), where it is a number.
std::optional<std::string> track(TagLib::MPEG::File& file, const TagLib::Tag& tag)
{
    TagLib::String written;
    if (TagLib::ID3v2::Tag* id3v2 = file.ID3v2Tag(); id3v2 && !id3v2->frameList("TRCK").isEmpty())
        written = id3v2->frameList("TRCK").front()->toString();
    else if (TagLib::APE::Tag* ape = file.APETag(); ape && ape->itemListMap().contains("TRACK"))
        written = ape->itemListMap()["TRACK"].toString();
    const std::string text = written.stripWhiteSpace().to8Bit(true);
    const auto slash = text.find('/');
    const auto digits = [](const std::string& part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string::npos;
    };
    if (slash != std::string::npos && digits(text.substr(0, slash)) &&
        digits(text.substr(slash + 1)) && tag.track() > 0)
        return std::to_string(tag.track()) + "/" + std::to_string(std::stoul(text.substr(slash + 1)));
    return tag.track() > 0 ? std::optional(std::to_string(tag.track())) : std::nullopt;
}

TagText read(TagLib::IOStream& stream)
{
    static Silence silence;
    TagLib::setDebugListener(&silence);
    TagText found;
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    const TagLib::Tag* tag = file.isValid() ? file.tag() : nullptr;
    if (!tag)
        return found;
    found.title = text(tag->title());
    found.artist = text(tag->artist());
    found.album = text(tag->album());
    found.year = number(tag->year());
    found.track = track(file, *tag);
    found.genre = text(tag->genre());
    found.comment = text(tag->comment());
    return found;
}

}  // namespace

TagText read_tag_text(const std::string& path)
{
    TagLib::FileStream stream(path.c_str(), true);
    if (!stream.isOpen())
        return {};
    return read(stream);
}

TagText read_tag_text(const std::vector<std::uint8_t>& bytes)
{
    TagLib::ByteVectorStream stream(
        TagLib::ByteVector(reinterpret_cast<const char*>(bytes.data()),
                           static_cast<unsigned>(bytes.size())));
    return read(stream);
}
