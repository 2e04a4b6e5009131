// mpadec's tag reader: TagLib behind tag_reader_abi.h.
#include <taglib/apetag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tfilestream.h>
#include <taglib/textidentificationframe.h>

#include <optional>
#include <string>
#include <type_traits>

#include "tag_reader_abi.h"

namespace {

// TagLib's notes about odd tags would land among mpadec's output.
class Silence final : public TagLib::DebugListener {
public:
    void printMessage(const TagLib::String&) override {}
};

// An empty value is not sent, so the sink hears only of fields the tags have. The text is UTF-8
// and lives only until the sink returns, so the sink must copy what it keeps.
void give_text(TagReaderSink sink, void* context, TagReaderField field, const TagLib::String& value)
{
    if (value.isEmpty())
        return;
    const std::string text = value.to8Bit(true);
    sink(context, field, text.data(), text.size(), 0);
}

// TagLib gives 0 for a number the tag lacks, so 0 is not passed on.
void give_number(TagReaderSink sink, void* context, TagReaderField field, unsigned value)
{
    if (value != 0)
        sink(context, field, nullptr, 0, value);
}

// The track as the tag writes it, with the count of tracks ("3/12"), where it is a number.
std::optional<std::string> track(TagLib::MPEG::File& file, const TagLib::Tag& tag)
{
    TagLib::String written;
    // The first ID3v2 TRCK frame is taken before APE's TRACK item, which is looked at only when
    // there is no such frame.
    if (TagLib::ID3v2::Tag* id3v2 = file.ID3v2Tag(); id3v2 && !id3v2->frameList("TRCK").isEmpty())
        written = id3v2->frameList("TRCK").front()->toString();
    else if (TagLib::APE::Tag* ape = file.APETag(); ape && ape->itemListMap().contains("TRACK"))
        written = ape->itemListMap()["TRACK"].toString();
    const std::string text = written.stripWhiteSpace().to8Bit(true);
    const auto slash = text.find('/');
    const auto digits = [](const std::string& part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string::npos;
    };
    // "03/12" with track() giving 3 becomes "3/12". Both sides must be digits alone before stoul
    // sees the count, so "3/" or "3/x" falls through to the plain "3".
    if (slash != std::string::npos && digits(text.substr(0, slash)) &&
        digits(text.substr(slash + 1)) && tag.track() > 0)
        return std::to_string(tag.track()) + "/" +
               std::to_string(std::stoul(text.substr(slash + 1)));
    // track() is 0 where the tag has no usable number, and then no track is given.
    return tag.track() > 0 ? std::optional(std::to_string(tag.track())) : std::nullopt;
}

// The ReplayGain fields, as ID3v2's user text frames or APE's items name them, in any case.
void give_replay_gain(TagLib::MPEG::File& file, TagReaderSink sink, void* context)
{
    constexpr std::pair<const char*, TagReaderField> FIELDS[] = {
        {"REPLAYGAIN_TRACK_GAIN", TAG_READER_TRACK_GAIN},
        {"REPLAYGAIN_TRACK_PEAK", TAG_READER_TRACK_PEAK},
        {"REPLAYGAIN_ALBUM_GAIN", TAG_READER_ALBUM_GAIN},
        {"REPLAYGAIN_ALBUM_PEAK", TAG_READER_ALBUM_PEAK},
    };
    // The choice of source is made anew for each field, so a gain may come from ID3v2 and its peak
    // from APE.
    for (const auto& [name, field] : FIELDS) {
        TagLib::String value;
        if (TagLib::ID3v2::Tag* id3v2 = file.ID3v2Tag()) {
            for (TagLib::ID3v2::Frame* frame : id3v2->frameList("TXXX")) {
                const auto* text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
                // TagLib's field list holds the description first and the values after it, so
                // index 1 needs more than one entry. The description is raised to upper case to
                // match the names in FIELDS.
                if (text && text->description().upper() == name && text->fieldList().size() > 1) {
                    value = text->fieldList()[1];
                    break;
                }
            }
        }
        if (value.isEmpty()) {
            // TagLib keeps APE keys in upper case, so the name is looked up as it stands.
            if (TagLib::APE::Tag* ape = file.APETag(); ape && ape->itemListMap().contains(name))
                value = ape->itemListMap()[name].toString();
        }
        give_text(sink, context, field, value.stripWhiteSpace());
    }
}

// Expects a stream that outlives the call, as the file only borrows it, and sends the fields to
// the sink one by one as it finds them.
void read(TagLib::IOStream& stream, TagReaderSink sink, void* context)
{
    static Silence silence;
    // TagLib keeps this pointer after the call, hence the static listener. It is set before the
    // file is constructed, because the constructor already parses the tags.
    TagLib::setDebugListener(&silence);
    // The false leaves out the audio properties, so no time goes into examining the MPEG frames
    // for them.
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    // tag() joins the ID3v2, APE and ID3v1 tags, so a plain field missing from one can come from
    // another.
    const TagLib::Tag* tag = file.isValid() ? file.tag() : nullptr;
    if (!tag)
        return;
    give_text(sink, context, TAG_READER_TITLE, tag->title());
    give_text(sink, context, TAG_READER_ARTIST, tag->artist());
    give_text(sink, context, TAG_READER_ALBUM, tag->album());
    give_number(sink, context, TAG_READER_YEAR, tag->year());
    if (const std::optional<std::string> written = track(file, *tag))
        sink(context, TAG_READER_TRACK, written->data(), written->size(), 0);
    give_text(sink, context, TAG_READER_GENRE, tag->genre());
    give_text(sink, context, TAG_READER_COMMENT, tag->comment());
    give_replay_gain(file, sink, context);
}

}  // namespace

// No exception may leave a C function.
extern "C" __attribute__((visibility("default"))) int
mpadec_tags_from_path(const char* path, TagReaderSink sink, void* context)
{
    // A failure partway gives -1 even though the sink may already have received some fields.
    try {
        // The true opens the file for reading only.
        TagLib::FileStream stream(path, true);
        if (stream.isOpen())
            read(stream, sink, context);
        return 0;
    } catch (...) {
        return -1;
    }
}

extern "C" __attribute__((visibility("default"))) int
mpadec_tags_from_bytes(const unsigned char* bytes, size_t size, TagReaderSink sink, void* context)
{
    try {
        // ByteVector copies the bytes, so TagLib does not work in the caller's buffer.
        TagLib::ByteVectorStream stream(
            TagLib::ByteVector(reinterpret_cast<const char*>(bytes), static_cast<unsigned>(size)));
        read(stream, sink, context);
        return 0;
    } catch (...) {
        return -1;
    }
}

// A lookup by name checks no types, so the build stops here if a function drifts from the header's
// typedef.
static_assert(std::is_same_v<decltype(&mpadec_tags_from_path), TagReaderFromPath>);
static_assert(std::is_same_v<decltype(&mpadec_tags_from_bytes), TagReaderFromBytes>);
