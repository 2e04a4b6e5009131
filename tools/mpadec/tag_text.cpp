/*
 * Wraps a file or a block of bytes in a TagLib stream and reads either through the same function.
 * Input that cannot be opened or holds no valid tag gives a TagText with empty fields, not an
 * error.
 */
#include "tag_text.h"

#include <taglib/id3v2framefactory.h>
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
    // True asks TagLib for UTF-8; its default is Latin-1.
    return value.to8Bit(true);
}

// TagLib gives 0 for a year or track that is not set, so 0 becomes nothing.
std::optional<unsigned> number(unsigned value)
{
    return value == 0 ? std::nullopt : std::optional(value);
}

TagText read(TagLib::IOStream& stream)
{
    // Static, because TagLib keeps the pointer after this call returns.
    static Silence silence;
    TagLib::setDebugListener(&silence);
    TagText found;
    // False skips the audio properties. The file does not own the stream, which must outlive it.
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    const TagLib::Tag* tag = file.isValid() ? file.tag() : nullptr;
    if (!tag)
        return found;
    found.title = text(tag->title());
    found.artist = text(tag->artist());
    found.album = text(tag->album());
    found.year = number(tag->year());
    found.track = number(tag->track());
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
