/* Decoding MPEG-1, MPEG-2 and MPEG-2.5 Layer I, II and III audio streams to 16-bit or float
 * PCM, from C and through any language's foreign-function interface: the C++ library's Stream
 * behind an opaque handle.
 *
 * Every function that can fail returns a status; MPA_OK is success, and the stream's
 * mpa_error_message says what failed and why. An open function hands out a handle also when
 * the input fails (then the handle holds only the message): pass it to mpa_close. For a null
 * argument it hands out NULL and returns MPA_ERROR_ARGUMENT. A handle
 * is used by one thread at a time; any number of handles may be used at once. A call on a
 * handle while another thread's call on it runs, or from inside a callback the handle makes
 * (diagnostics, read, seek), where the stream is half-way through its own call, is refused
 * with MPA_ERROR_IN_USE and does nothing: mpa_close there leaves the handle open. A callback
 * may still ask mpa_position, mpa_get_damage and what the handle was opened as; from another
 * thread mpa_position returns 0 meanwhile. */
#ifndef MPEG_AUDIO_H
#define MPEG_AUDIO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MPA_API __attribute__((visibility("default")))

typedef enum mpa_status {
    MPA_OK = 0,
    MPA_ERROR = 1,          /* the stream cannot be opened, read, decoded or sought: see the message */
    MPA_ERROR_ARGUMENT = 2, /* a null pointer, or a handle whose open failed */
    MPA_ERROR_MEMORY = 3,
    MPA_ERROR_IN_USE = 4    /* another call on the handle runs: the message is left to it */
} mpa_status;

typedef struct mpa_stream mpa_stream;

/* Fills buffer with up to size bytes; returns the bytes read, 0 at the end of the input, or
 * (size_t)-1 when reading fails. */
typedef size_t (*mpa_read_function)(void* context, void* buffer, size_t size);
/* Moves the read position to offset bytes from the start; 0 on success. */
typedef int (*mpa_seek_function)(void* context, uint64_t offset);

/* Takes one diagnostic line of the decoder (what it found wrong in the stream, and the format
 * it found), without its newline, on the thread that called the stream; line is valid during
 * the call. */
typedef void (*mpa_diagnostic_function)(void* context, const char* line);

typedef enum mpa_diagnostic_source {
    MPA_FROM_DECODER = 0, /* the add-on or its engine, about the frame it decodes */
    MPA_FROM_READER = 1   /* the frame reader, about what it passes over: a damaged frame, a
                           * cut last frame */
} mpa_diagnostic_source;

/* A diagnostic line with what is known of it; valid during the call that hands it out. */
typedef struct mpa_diagnostic {
    const char* line; /* without its newline */
    mpa_diagnostic_source source;
    /* Non-zero when the decoder was decoding a frame as it wrote the line (none before the
     * first one); then frame counts it among the audio frames from 0, as mpa_facts frames
     * does, seconds is where its first sample plays before gapless trimming, and byte_offset
     * where it lies in the input. */
    int has_frame;
    uint64_t frame;
    double seconds;
    uint64_t byte_offset;
} mpa_diagnostic;
typedef void (*mpa_detailed_diagnostic_function)(void* context, const mpa_diagnostic* diagnostic);

/* What a stream's reads deliver. MPA_SAMPLES_INT16: exactly mpadec's output, read with
 * mpa_read. MPA_SAMPLES_FLOAT32: the same decode before it is cut to 16 bits, read with
 * mpa_read_float: 1.0 is full scale and nothing is clipped, so a loud master keeps its peaks
 * above 1.0; each float times 32768, truncated toward zero and saturated to 16 bits, is the
 * 16-bit sample. */
typedef enum mpa_sample_type { MPA_SAMPLES_INT16 = 0, MPA_SAMPLES_FLOAT32 = 1 } mpa_sample_type;

typedef struct mpa_options {
    int gapless;        /* non-zero (the default): leave out encoder delay, padding, decoder delay */
    const char* addon;  /* the add-on image; NULL (the default): beside the library or installed */
    /* Where the stream's diagnostic lines go, with diagnostics_context; NULL (the default): to
     * standard error. Lines that only a seek makes the decoder say are left out. */
    mpa_diagnostic_function diagnostics;
    void* diagnostics_context;
    /* An mpa_sample_type: the samples the stream reads, for its life (MPA_SAMPLES_INT16, the
     * default); the read function of the other type fails, and another value fails the open.
     * An int, so that any value a program stores is one the library can check. In the place of
     * a reserved pointer: options that an earlier version set up hold MPA_SAMPLES_INT16 there. */
    int samples;
    /* When not NULL, takes the same lines in place of diagnostics, with diagnostics_context,
     * each with who wrote it and the frame it is about. In the place of a reserved pointer:
     * options that an earlier version set up hold NULL there. */
    mpa_detailed_diagnostic_function detailed_diagnostics;
} mpa_options;

MPA_API void mpa_options_init(mpa_options* options);

/* options may be NULL for the defaults. */
MPA_API mpa_status mpa_open_file(const char* path, const mpa_options* options,
                                 mpa_stream** stream);
/* The bytes must outlive the stream. */
MPA_API mpa_status mpa_open_memory(const void* bytes, size_t size, const mpa_options* options,
                                   mpa_stream** stream);
/* seek may be NULL: the input is read once, front to back, and mpa_seek fails. */
MPA_API mpa_status mpa_open_callbacks(mpa_read_function read, mpa_seek_function seek,
                                      void* context, const mpa_options* options,
                                      mpa_stream** stream);
MPA_API void mpa_close(mpa_stream* stream);

/* What the last failing call on the stream said; "" when none failed. Valid until the next
 * call on the stream. */
MPA_API const char* mpa_error_message(const mpa_stream* stream);

MPA_API int mpa_sample_rate(const mpa_stream* stream);
MPA_API int mpa_channels(const mpa_stream* stream);
MPA_API int mpa_can_seek(const mpa_stream* stream);

typedef enum mpa_version { MPA_MPEG1 = 1, MPA_MPEG2 = 2, MPA_MPEG25 = 25 } mpa_version;
typedef enum mpa_mode {
    MPA_STEREO = 0,
    MPA_JOINT_STEREO = 1,
    MPA_DUAL_CHANNEL = 2,
    MPA_SINGLE_CHANNEL = 3
} mpa_mode;

typedef enum mpa_vbr_header_kind {
    MPA_VBR_NONE = 0,
    MPA_VBR_XING = 1,
    MPA_VBR_INFO = 2,
    MPA_VBR_VBRI = 3
} mpa_vbr_header_kind;

typedef struct mpa_facts {
    mpa_version version;
    int layer;
    int sample_rate;
    int channels;
    mpa_mode mode;
    int bitrate_kbps; /* of the first audio frame */
    int crc;          /* the first audio frame carries a CRC word */
    int variable_bitrate;
    double average_bitrate_kbps;
    uint64_t frames;
    uint64_t samples;           /* per channel, as reading delivers them */
    uint64_t untrimmed_samples; /* per channel, before gapless trimming */
    int encoder_delay;          /* -1 without a LAME tag */
    int padding;                /* -1 without a LAME tag */
    size_t tag_count;
    mpa_vbr_header_kind vbr_header; /* MPA_VBR_NONE without one */
    int64_t vbr_frames;             /* as the VBR header says; -1 when it does not */
    int64_t vbr_bytes;
    int estimated; /* non-zero: lengths from a VBR header, the source could not be scanned */
} mpa_facts;

typedef struct mpa_tag {
    const char* kind; /* valid until the next mpa_facts or mpa_tag call, or mpa_close */
    uint64_t offset;
    uint64_t size;
} mpa_tag;

/* Scans the frame headers (once) where the source can seek, else estimates. */
MPA_API mpa_status mpa_get_facts(mpa_stream* stream, mpa_facts* facts);
/* Tag number index of those mpa_get_facts counted. */
MPA_API mpa_status mpa_get_tag(mpa_stream* stream, size_t index, mpa_tag* tag);

/* Where the sampling rate or the channel count first changes, and reading ends with an
 * error; or where the layer first changes while they go on, and reading goes on from a new
 * decoder, which decodes the frames after it as it would decode them alone. */
typedef enum mpa_change_kind { MPA_FORMAT_CHANGE = 0, MPA_LAYER_CHANGE = 1 } mpa_change_kind;

typedef struct mpa_change {
    int found;             /* zero: the stream has no such change, and the rest is zero */
    uint64_t sample;       /* per channel, counted before gapless trimming */
    uint64_t byte_offset;  /* of the first frame in the new format */
    const char* message;   /* "" when none; valid until the next mpa_get_facts call or mpa_close */
} mpa_change;

/* The change of that kind (an mpa_change_kind; another value is MPA_ERROR_ARGUMENT) among the
 * facts that mpa_get_facts learns (it scans as that does). */
MPA_API mpa_status mpa_get_change(mpa_stream* stream, int kind, mpa_change* change);

/* Damaged frames: those the decoder gave up on or repaired, each counted once however many
 * lines it wrote about it, and those the reader left out. */
typedef struct mpa_damage {
    uint64_t frames;
    /* Where the one nearest the start of the input lies; zero when there is none. */
    double first_seconds;
    uint64_t first_byte_offset;
} mpa_damage;

/* The damaged frames that reading has met since the stream was opened or last sought, and
 * those the reader has left out so far. */
MPA_API mpa_status mpa_get_damage(mpa_stream* stream, mpa_damage* damage);

/* Reads up to capacity samples (whole sample frames of interleaved samples) into pcm and
 * stores the number read in *got: 0 only at the end of the stream. PCM decoded before a fault
 * is delivered first; the call after it fails. */
MPA_API mpa_status mpa_read(mpa_stream* stream, int16_t* pcm, size_t capacity, size_t* got);
/* The same for a stream opened with samples MPA_SAMPLES_FLOAT32. */
MPA_API mpa_status mpa_read_float(mpa_stream* stream, float* pcm, size_t capacity, size_t* got);
/* Moves to a sample frame: 0 is the first that mpa_read delivers. */
MPA_API mpa_status mpa_seek(mpa_stream* stream, uint64_t sample_frame);
MPA_API uint64_t mpa_position(const mpa_stream* stream);

#ifdef __cplusplus
}
#endif

#endif
