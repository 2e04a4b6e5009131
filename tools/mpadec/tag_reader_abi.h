// The C interface of mpadec's tag reader, a module that mpadec loads only when it shows
// tags' text: TagLib and the C++ runtime it needs are then loaded by that module, so that a
// decode starts without them. Nothing but C crosses it.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum TagReaderField {
    TAG_READER_TITLE,
    TAG_READER_ARTIST,
    TAG_READER_ALBUM,
    TAG_READER_YEAR,
    TAG_READER_TRACK,
    TAG_READER_GENRE,
    TAG_READER_COMMENT,
    // ReplayGain, from ID3v2 TXXX frames and APE items, as written: "-6.20 dB", "0.988"
    TAG_READER_TRACK_GAIN,
    TAG_READER_TRACK_PEAK,
    TAG_READER_ALBUM_GAIN,
    TAG_READER_ALBUM_PEAK,
};

// Takes a field the tags have: text in UTF-8 (length bytes, not terminated) for the text
// fields and the track ("3", or "3/12" where the tag counts the tracks too), number for the
// year.
typedef void (*TagReaderSink)(void* context, enum TagReaderField field, const char* text,
                              size_t length, unsigned number);

// The tags of the file at path, where TagLib looks for them; 0 when read (a file without
// tags, or that cannot be opened, gives no field), -1 when the reader failed.
typedef int (*TagReaderFromPath)(const char* path, TagReaderSink sink, void* context);
// The same from bytes in memory.
typedef int (*TagReaderFromBytes)(const unsigned char* bytes, size_t size, TagReaderSink sink,
                                  void* context);

#define TAG_READER_FROM_PATH "mpadec_tags_from_path"
#define TAG_READER_FROM_BYTES "mpadec_tags_from_bytes"
#define TAG_READER_FILE_NAME "mpadec_tag_reader.so"

#ifdef __cplusplus
}
#endif
