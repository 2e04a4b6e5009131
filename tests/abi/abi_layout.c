/* The C API's ABI beside its exported symbols: every function's type (a changed one fails to
 * compile), every struct field's offset and size, every enumerator and version macro, printed
 * one a line for abi_check.cmake to hold against the committed listing. */
#include <stddef.h>
#include <stdio.h>

#include "mpeg_audio.h"

/* Set by struct_end and returned from main, so a mismatch in one struct does not keep the lines of
   the others from being printed. */
static int failed = 0;
/* End of the field named by the latest FIELD, in bytes from the start of its struct. Each use
   overwrites it, so nothing resets it between structs, but the last field listed must be the one
   that ends last. */
static size_t fields_end = 0;

/* The comma operator joins the print and the bookkeeping into one expression. The null pointer is
   not followed, since sizeof looks only at the type of its operand. A removed or renamed field
   fails to compile here, while a moved or resized one prints different numbers. */
#define FIELD(type, name)                                                                          \
    (printf("field %s.%s %zu %zu\n", #type, #name, offsetof(type, name),                           \
            sizeof(((type*)0)->name)),                                                             \
     fields_end = offsetof(type, name) + sizeof(((type*)0)->name))
/* A macro because the name, size and alignment can be taken only where the type itself is written;
   struct_end gets them as plain values. */
#define STRUCT_END(type) struct_end(#type, sizeof(type), _Alignof(type))
#define ENUMERATOR(name) printf("enumerator %s %d\n", #name, (int)(name))
/* _Generic picks 1 only if the function's address has a type compatible with the one spelled out,
   else 0, which fails the assertion. The operand is not evaluated, so the function is not called,
   and no line is printed for it. */
#define FUNCTION(name, result, parameters)                                                         \
    _Static_assert(_Generic(&name, result(*) parameters : 1, default : 0),                         \
                   #name " has the type of the listing")
/* A typedef has no address to take, so a null cast to it supplies a value of the type. The typedef
   must itself be a pointer to a function for the match to succeed. */
#define FUNCTION_TYPE(name, result, parameters)                                                    \
    _Static_assert(_Generic((name)0, result(*) parameters : 1, default : 0),                       \
                   #name " has the type of the listing")

/* A field added at the end but not listed above leaves the struct larger than its fields. */
static void struct_end(const char* type, size_t size, size_t alignment)
{
    /* Rounds the end of the fields up to the alignment, as a struct's tail is padded to keep
       arrays of it aligned. With fields ending at 20 and an alignment of 8, (20 + 7) / 8 * 8 is
       24, so a size of 24 passes and one of 32 is reported. */
    const size_t padded = (fields_end + alignment - 1) / alignment * alignment;
    if (padded != size) {
        /* Goes to stderr to stay out of the listing on stdout. */
        fprintf(stderr, "%s is %zu bytes, its listed fields end at %zu: list every field\n", type,
                size, fields_end);
        failed = 1;
    }
    /* The size has no line of its own: when the check above holds, it follows from the last
       field's end and this alignment. */
    printf("alignment %s %zu\n", type, alignment);
}

/* The parameter list counts as one macro argument because its own parentheses shield its commas.
   (void) is spelled out because before C23 an empty pair would leave the parameters unchecked. */
FUNCTION(mpa_version_string, const char*, (void));
FUNCTION(mpa_options_init, void, (mpa_options*, size_t));
FUNCTION(mpa_open_file, mpa_status, (const char*, const mpa_options*, mpa_stream**));
FUNCTION(mpa_open_memory, mpa_status, (const void*, size_t, const mpa_options*, mpa_stream**));
FUNCTION(mpa_open_callbacks, mpa_status,
         (mpa_read_function, mpa_seek_function, void*, const mpa_options*, mpa_stream**));
FUNCTION(mpa_close, void, (mpa_stream*));
FUNCTION(mpa_error_message, const char*, (const mpa_stream*));
FUNCTION(mpa_sample_rate, int, (const mpa_stream*));
FUNCTION(mpa_channels, int, (const mpa_stream*));
FUNCTION(mpa_can_seek, int, (const mpa_stream*));
FUNCTION(mpa_get_facts, mpa_status, (mpa_stream*, mpa_facts*));
FUNCTION(mpa_get_tag, mpa_status, (mpa_stream*, size_t, mpa_tag*));
FUNCTION(mpa_get_change, mpa_status, (mpa_stream*, int, mpa_change*));
FUNCTION(mpa_get_damage, mpa_status, (mpa_stream*, mpa_damage*));
FUNCTION(mpa_read, mpa_status, (mpa_stream*, int16_t*, size_t, size_t*));
FUNCTION(mpa_read_float, mpa_status, (mpa_stream*, float*, size_t, size_t*));
FUNCTION(mpa_read_all, mpa_status, (mpa_stream*, mpa_pcm_consumer, void*, unsigned, uint64_t));
FUNCTION(mpa_decode_file, mpa_status, (const char*, const mpa_options*, mpa_decoded*, mpa_facts*));
FUNCTION(mpa_decode_memory, mpa_status,
         (const void*, size_t, const mpa_options*, mpa_decoded*, mpa_facts*));
FUNCTION(mpa_decoded_free, void, (mpa_decoded*));
FUNCTION(mpa_decoder_frame_offset, mpa_status, (mpa_decoder*, uint64_t*));
FUNCTION(mpa_read_all_float, mpa_status,
         (mpa_stream*, mpa_float_pcm_consumer, void*, unsigned, uint64_t));
FUNCTION(mpa_seek, mpa_status, (mpa_stream*, uint64_t));
FUNCTION(mpa_position, uint64_t, (const mpa_stream*));
FUNCTION(mpa_joined_segments, uint64_t, (const mpa_stream*));

/* The function checks above use these typedefs by name, so a changed callback signature would
   still match there. Spelling the signatures out here is what catches it. */
FUNCTION_TYPE(mpa_read_function, size_t, (void*, void*, size_t));
FUNCTION_TYPE(mpa_seek_function, int, (void*, uint64_t));
FUNCTION_TYPE(mpa_diagnostic_function, void, (void*, const mpa_diagnostic*));
FUNCTION_TYPE(mpa_pcm_consumer, int, (void*, const int16_t*, size_t));
FUNCTION_TYPE(mpa_float_pcm_consumer, int, (void*, const float*, size_t));

/* Lines come out in the order of the statements, so moving one changes the listing even when the
   ABI is the same. */
int main(void)
{
    FIELD(mpa_options, struct_size);
    FIELD(mpa_options, gapless);
    FIELD(mpa_options, addon);
    FIELD(mpa_options, diagnostics);
    FIELD(mpa_options, diagnostics_context);
    FIELD(mpa_options, samples);
    FIELD(mpa_options, crc);
    FIELD(mpa_options, rounding);
    FIELD(mpa_options, channels);
    /* Has to come straight after the struct's own fields, before the next struct's first FIELD
       replaces the recorded end. */
    STRUCT_END(mpa_options);

    FIELD(mpa_diagnostic, struct_size);
    FIELD(mpa_diagnostic, line);
    FIELD(mpa_diagnostic, source);
    FIELD(mpa_diagnostic, has_frame);
    FIELD(mpa_diagnostic, frame);
    FIELD(mpa_diagnostic, seconds);
    FIELD(mpa_diagnostic, byte_offset);
    FIELD(mpa_diagnostic, kind);
    STRUCT_END(mpa_diagnostic);

    FIELD(mpa_facts, struct_size);
    FIELD(mpa_facts, mpeg_version);
    FIELD(mpa_facts, layer);
    FIELD(mpa_facts, sample_rate);
    FIELD(mpa_facts, channels);
    FIELD(mpa_facts, mode);
    FIELD(mpa_facts, bitrate_kbps);
    FIELD(mpa_facts, crc);
    FIELD(mpa_facts, variable_bitrate);
    FIELD(mpa_facts, average_bitrate_kbps);
    FIELD(mpa_facts, frames);
    FIELD(mpa_facts, samples);
    FIELD(mpa_facts, untrimmed_samples);
    FIELD(mpa_facts, encoder_delay);
    FIELD(mpa_facts, padding);
    FIELD(mpa_facts, tag_count);
    FIELD(mpa_facts, vbr_header);
    FIELD(mpa_facts, vbr_frames);
    FIELD(mpa_facts, vbr_bytes);
    FIELD(mpa_facts, estimated);
    FIELD(mpa_facts, lame_track_gain_db);
    FIELD(mpa_facts, lame_album_gain_db);
    FIELD(mpa_facts, lame_track_peak);
    FIELD(mpa_facts, title);
    FIELD(mpa_facts, artist);
    FIELD(mpa_facts, album);
    FIELD(mpa_facts, track);
    FIELD(mpa_facts, genre);
    FIELD(mpa_facts, comment);
    FIELD(mpa_facts, year);
    /* A field appended to the struct gets its line below this one, which leaves the lines for the
       earlier fields as they were. */
    FIELD(mpa_facts, length_unknown);
    STRUCT_END(mpa_facts);

    FIELD(mpa_tag, struct_size);
    FIELD(mpa_tag, kind);
    FIELD(mpa_tag, offset);
    FIELD(mpa_tag, length);
    STRUCT_END(mpa_tag);

    FIELD(mpa_change, struct_size);
    FIELD(mpa_change, found);
    FIELD(mpa_change, sample);
    FIELD(mpa_change, byte_offset);
    FIELD(mpa_change, message);
    FIELD(mpa_change, what_changes);
    STRUCT_END(mpa_change);

    FIELD(mpa_damage, struct_size);
    FIELD(mpa_damage, frames);
    FIELD(mpa_damage, first_seconds);
    FIELD(mpa_damage, first_byte_offset);
    STRUCT_END(mpa_damage);

    FIELD(mpa_decoded, struct_size);
    FIELD(mpa_decoded, pcm);
    FIELD(mpa_decoded, frames);
    FIELD(mpa_decoded, sample_rate);
    FIELD(mpa_decoded, channels);
    FIELD(mpa_decoded, samples);
    FIELD(mpa_decoded, message);
    FIELD(mpa_decoded, facts_text);
    STRUCT_END(mpa_decoded);

    /* A removed or renamed enumerator stops the compile, while a changed value shows only in its
       printed line. */
    ENUMERATOR(MPA_OK);
    ENUMERATOR(MPA_ERROR_ARGUMENT);
    ENUMERATOR(MPA_ERROR_MEMORY);
    ENUMERATOR(MPA_ERROR_OPEN);
    ENUMERATOR(MPA_ERROR_ADDON);
    ENUMERATOR(MPA_ERROR_NOT_MPEG);
    ENUMERATOR(MPA_ERROR_DAMAGED);
    ENUMERATOR(MPA_ERROR_FORMAT_CHANGE);
    ENUMERATOR(MPA_ERROR_CANNOT_SEEK);
    ENUMERATOR(MPA_ERROR_IO);
    ENUMERATOR(MPA_ERROR_STOPPED);
    ENUMERATOR(MPA_FROM_DECODER);
    ENUMERATOR(MPA_FROM_READER);
    ENUMERATOR(MPA_SAMPLES_INT16);
    ENUMERATOR(MPA_SAMPLES_FLOAT32);
    ENUMERATOR(MPA_ROUND_NEAREST);
    ENUMERATOR(MPA_ROUND_TRUNCATE);
    ENUMERATOR(MPA_CHANNELS_AS_STREAM);
    ENUMERATOR(MPA_CHANNELS_MONO);
    ENUMERATOR(MPA_CHANNELS_STEREO);
    ENUMERATOR(MPA_CHANNELS_LEFT);
    ENUMERATOR(MPA_CHANNELS_RIGHT);
    ENUMERATOR(MPA_MPEG1);
    ENUMERATOR(MPA_MPEG2);
    ENUMERATOR(MPA_MPEG25);
    ENUMERATOR(MPA_STEREO);
    ENUMERATOR(MPA_JOINT_STEREO);
    ENUMERATOR(MPA_DUAL_CHANNEL);
    ENUMERATOR(MPA_SINGLE_CHANNEL);
    ENUMERATOR(MPA_VBR_NONE);
    ENUMERATOR(MPA_VBR_XING);
    ENUMERATOR(MPA_VBR_INFO);
    ENUMERATOR(MPA_VBR_VBRI);
    ENUMERATOR(MPA_FORMAT_CHANGE);
    ENUMERATOR(MPA_LAYER_CHANGE);
    ENUMERATOR(MPA_CHANNEL_CHANGE);
    /* Nonzero only if a size check failed. A wrong function type stops the build before this runs,
       and a changed offset or value shows only when the output is compared. */
    return failed;
}
