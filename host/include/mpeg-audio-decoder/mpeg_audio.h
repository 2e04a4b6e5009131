/** @file mpeg_audio.h
 * Decoding MPEG-1, MPEG-2 and MPEG-2.5 Layer I, II and III audio streams to 16-bit or float
 * PCM: the library's C API, which is its ABI.
 *
 * A stream is opened from a file, from memory or from read callbacks, tells what it is
 * without decoding it (mpa_get_facts), reads interleaved PCM into the caller's buffer and
 * seeks to any sample frame exactly: what is read after a seek is, bit for bit, what reading
 * from the start gives at that position. Gapless by default: LAME's encoder delay and padding,
 * and the decoder's own delay, are left out.
 *
 * Units: every length, position and count of samples is in sample frames (one sample of each
 * channel); a buffer of n sample frames holds n times mpa_channels() samples.
 *
 * Errors: every function that can fail returns an mpa_status; MPA_OK is success, and
 * mpa_error_message() says what failed and why (naming the file where there is one). A read
 * (mpa_read, mpa_read_float, mpa_read_all) that fails, but for MPA_ERROR_ARGUMENT,
 * MPA_ERROR_IN_USE and MPA_ERROR_STOPPED, fails again, with the same status and message, at
 * every read after it until a seek succeeds. PCM decoded before a fault is
 * delivered first; the read after it fails.
 *
 * Threads: a handle is used by one thread at a time; any number of handles may be used at
 * once. Callbacks run on the thread that made the call which calls them. A call on a handle
 * while another thread's call on it runs, or from inside a callback the handle makes
 * (diagnostics, read, seek, a consumer), where the stream is half-way through its own call, is
 * refused with MPA_ERROR_IN_USE and does nothing: mpa_close there leaves the handle open. A
 * callback may still ask mpa_position, mpa_get_damage and what the handle was opened as; from
 * another thread mpa_position returns 0 meanwhile.
 *
 * Structs that may grow begin with struct_size: the caller sets it to sizeof the struct it
 * was compiled with (mpa_options_init does it for the options), and the library reads and
 * writes no field beyond it, so a program built against an earlier header keeps working. */
#ifndef MPEG_AUDIO_H
#define MPEG_AUDIO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** The version of this header. The shared library's soname is libmpeg-audio-decoder.so.MAJOR:
 * MAJOR rises when the ABI changes so that a program built before may break (a function or a
 * field removed or changed), MINOR when functions, fields or statuses are added, PATCH for
 * fixes alone. */
#define MPA_VERSION_MAJOR 1
#define MPA_VERSION_MINOR 1 /**< see MPA_VERSION_MAJOR */
#define MPA_VERSION_PATCH 0 /**< see MPA_VERSION_MAJOR */

/** Marks the functions the shared library exports. */
#define MPA_API __attribute__((visibility("default")))

/** The version of the library that runs, "MAJOR.MINOR.PATCH"; static storage. */
MPA_API const char* mpa_version_string(void);

/** What a call did. New statuses may be added in a minor version: treat an unknown one as a
 * failure. */
typedef enum mpa_status {
    MPA_OK = 0,
    MPA_ERROR_ARGUMENT = 1,      /**< a null pointer, a value out of range, a handle whose open
                                  * failed, a buffer of the other sample type or too small */
    MPA_ERROR_MEMORY = 2,        /**< memory ran out */
    MPA_ERROR_OPEN = 3,          /**< the file cannot be opened */
    MPA_ERROR_ADDON = 4,         /**< the add-on image that decodes cannot be found or loaded */
    MPA_ERROR_NOT_MPEG = 5,      /**< the input holds no decodable MPEG audio stream */
    MPA_ERROR_DAMAGED = 6,       /**< the stream is damaged so that nothing decodes from here on */
    MPA_ERROR_FORMAT_CHANGE = 7, /**< the sampling rate changes here */
    MPA_ERROR_CANNOT_SEEK = 8,   /**< the source is read once, front to back */
    MPA_ERROR_IO = 9,            /**< reading the input failed: the system, or a read or seek
                                  * callback */
    MPA_ERROR_STOPPED = 10,      /**< a consumer of mpa_read_all asked to stop */
    MPA_ERROR_IN_USE = 11        /**< another call on the handle runs: the message is left to
                                  * it */
} mpa_status;

/** An open stream; opaque. */
typedef struct mpa_stream mpa_stream;

/** Fills buffer with up to size bytes; returns the bytes read, 0 only at the end of the input,
 * or (size_t)-1 when reading fails (the call reading then fails with MPA_ERROR_IO). */
typedef size_t (*mpa_read_function)(void* context, void* buffer, size_t size);
/** Moves the read position to offset bytes from the start; returns 0 on success. */
typedef int (*mpa_seek_function)(void* context, uint64_t offset);

/** Who wrote a diagnostic line. */
typedef enum mpa_diagnostic_source {
    MPA_FROM_DECODER = 0, /**< the add-on or its engine, about the frame it decodes */
    MPA_FROM_READER = 1   /**< the frame reader, about what it passes over: a damaged frame,
                           * a cut last frame */
} mpa_diagnostic_source;

/** What a diagnostic line is about. */
typedef enum mpa_diagnostic_kind {
    MPA_NOTE = 0,         /**< anything else: the reader's notes, a call out of order */
    MPA_FORMAT = 1,       /**< the format the decoder found, or that it found none */
    MPA_FRAME_LOST = 2,   /**< a frame whose samples, or the rest of them, are lost (or muted) */
    MPA_FRAME_DAMAGED = 3 /**< a frame with a value out of range, clamped, decoded on */
} mpa_diagnostic_kind;

/** A diagnostic line of the decoder (what it found wrong in the stream, and the format it
 * found) with what is known of it; valid during the call that hands it out. struct_size is
 * the library's: read no field beyond it. */
typedef struct mpa_diagnostic {
    size_t struct_size;           /**< the library's sizeof(mpa_diagnostic) */
    const char* line;             /**< without its newline */
    mpa_diagnostic_source source; /**< who wrote the line */
    /** Non-zero when the decoder was decoding a frame as it wrote the line (none before the
     * first one); then frame counts it among the audio frames from 0, as mpa_facts.frames
     * does, seconds is where its first sample plays before gapless trimming, and byte_offset
     * where it lies in the input. */
    int has_frame;
    uint64_t frame;       /**< see has_frame */
    double seconds;       /**< see has_frame */
    uint64_t byte_offset; /**< see has_frame */
    mpa_diagnostic_kind kind; /**< what the line is about */
} mpa_diagnostic;
/** Takes one diagnostic line, on the thread that called the stream. */
typedef void (*mpa_diagnostic_function)(void* context, const mpa_diagnostic* diagnostic);

/** What a stream's reads deliver. MPA_SAMPLES_INT16: exactly mpadec's output, read with
 * mpa_read: the decoder's floats made 16-bit as the options' rounding says. MPA_SAMPLES_FLOAT32:
 * the same decode before it is made 16-bit, read with mpa_read_float: 1.0 is full scale and
 * nothing is clipped, so a loud master keeps its peaks above 1.0; each float times 32768,
 * rounded so and saturated to 16 bits, is the 16-bit sample. */
typedef enum mpa_sample_type { MPA_SAMPLES_INT16 = 0, MPA_SAMPLES_FLOAT32 = 1 } mpa_sample_type;

/** How the decoder's floats become 16-bit samples. MPA_ROUND_NEAREST: to nearest, halves away
 * from zero, which meets the full-accuracy test of ISO/IEC 11172-4 on every conformance
 * stream. MPA_ROUND_TRUNCATE: toward zero, the add-on's own 16-bit samples bit for bit. */
typedef enum mpa_rounding { MPA_ROUND_NEAREST = 0, MPA_ROUND_TRUNCATE = 1 } mpa_rounding;

/** The output's channel count. MPA_CHANNELS_AS_STREAM: the largest count the frames of a file
 * or a seekable source show, else the first frame's; a mono frame in a stereo output is its
 * samples in both channels, a stereo frame in a mono output the mean of its two channels,
 * taken before the conversion to 16 bits. MPA_CHANNELS_MONO, MPA_CHANNELS_STEREO: that count
 * for every stream, so. MPA_CHANNELS_LEFT, MPA_CHANNELS_RIGHT: mono, that channel of two (of a
 * dual-channel stream, its first or second language). */
typedef enum mpa_channel_choice {
    MPA_CHANNELS_AS_STREAM = 0,
    MPA_CHANNELS_MONO = 1,
    MPA_CHANNELS_STEREO = 2,
    MPA_CHANNELS_LEFT = 3,
    MPA_CHANNELS_RIGHT = 4
} mpa_channel_choice;

/** How a stream is opened. Set it up with mpa_options_init, then change the fields wanted. */
typedef struct mpa_options {
    size_t struct_size; /**< set by mpa_options_init: the caller's sizeof(mpa_options) */
    /** Non-zero (the default): leave out encoder delay, padding and decoder delay. */
    int gapless;
    /** The add-on image's file, copied at the open; NULL (the default): the environment's
     * MPA_ADDON, else the one beside the library, else the installed one. */
    const char* addon;
    /** Where the stream's diagnostic lines go, with diagnostics_context; NULL (the default):
     * the lines about the stream's health to standard error. Lines that only a seek makes the
     * decoder say are left out. */
    mpa_diagnostic_function diagnostics;
    void* diagnostics_context; /**< passed to diagnostics; the library never reads it */
    /** An mpa_sample_type: the samples the stream reads, for its life (MPA_SAMPLES_INT16, the
     * default); the read function of the other type fails, and another value fails the open.
     * An int, so that any value a program stores is one the library can check. */
    int samples;
    /** Non-zero (the default): check the CRC word of every protected frame; a frame that
     * fails is damaged and decodes to a frame of silence. A stream whose first frames all fail
     * has CRC words its encoder wrote wrong: a line says so, and they are not checked. */
    int crc;
    /** An mpa_rounding: how 16-bit samples are made of the decoder's floats (MPA_ROUND_NEAREST,
     * the default); another value fails the open. */
    int rounding;
    /** An mpa_channel_choice: the output's channel count, which holds for the whole output
     * (MPA_CHANNELS_AS_STREAM, the default); another value fails the open. */
    int channels;
} mpa_options;

/** Sets the defaults in the first struct_size bytes of options (pass sizeof *options) and
 * struct_size itself. A field added in a later version goes at the end, with its default
 * here, and an open reads it only where the caller's struct_size reaches it. */
MPA_API void mpa_options_init(mpa_options* options, size_t struct_size);

/** Opens a file; options may be NULL for the defaults. Reads the first frames, so that the
 * format is known. Every open function stores a handle in *stream, also when the open fails
 * (then the handle holds only the message): pass it to mpa_close. For a null argument it
 * stores NULL and returns MPA_ERROR_ARGUMENT. A file that is not a regular one (a pipe) is
 * read once, front to back. */
MPA_API mpa_status mpa_open_file(const char* path, const mpa_options* options, mpa_stream** stream);
/** Opens bytes in memory, which must outlive the stream; the library never writes them. */
MPA_API mpa_status mpa_open_memory(const void* bytes, size_t size, const mpa_options* options,
                                   mpa_stream** stream);
/** Opens an input read through callbacks, called with context. seek may be NULL: the input is
 * read once, front to back, mpa_seek fails and the facts are estimates until the stream has
 * been read to the end. */
MPA_API mpa_status mpa_open_callbacks(mpa_read_function read, mpa_seek_function seek, void* context,
                                      const mpa_options* options, mpa_stream** stream);
/** Frees the stream; NULL is allowed. */
MPA_API void mpa_close(mpa_stream* stream);

/** What the last failing call on the stream said; "" when none failed. Valid until the next
 * call on the stream. */
MPA_API const char* mpa_error_message(const mpa_stream* stream);

/** Sample frames per second; 0 for a handle whose open failed. */
MPA_API int mpa_sample_rate(const mpa_stream* stream);
/** Samples per sample frame, 1 or 2; 0 for a handle whose open failed. */
MPA_API int mpa_channels(const mpa_stream* stream);
/** Non-zero when mpa_seek can work: the source is a regular file, memory or has a seek
 * callback. */
MPA_API int mpa_can_seek(const mpa_stream* stream);

/** The MPEG version of a stream's frames. */
typedef enum mpa_mpeg_version {
    MPA_MPEG1 = 1,  /**< MPEG-1: 32, 44.1 and 48 kHz */
    MPA_MPEG2 = 2,  /**< MPEG-2 at the lower rates: 16, 22.05 and 24 kHz */
    MPA_MPEG25 = 25 /**< MPEG-2.5: 8, 11.025 and 12 kHz */
} mpa_mpeg_version;

/** The channel mode of a stream's first audio frame. */
typedef enum mpa_channel_mode {
    MPA_STEREO = 0,
    MPA_JOINT_STEREO = 1,
    MPA_DUAL_CHANNEL = 2,  /**< two channels coded apart, decoded as stereo */
    MPA_SINGLE_CHANNEL = 3 /**< mono */
} mpa_channel_mode;

/** The header frame an encoder put before the audio. */
typedef enum mpa_vbr_header_kind {
    MPA_VBR_NONE = 0, /**< none */
    MPA_VBR_XING = 1, /**< Xing, of a variable-bitrate stream */
    MPA_VBR_INFO = 2, /**< Info (Xing's of a constant-bitrate stream, often with a LAME tag) */
    MPA_VBR_VBRI = 3  /**< Fraunhofer's VBRI */
} mpa_vbr_header_kind;

/** What a stream is, from its frame headers; nothing is decoded to learn it. */
typedef struct mpa_facts {
    size_t struct_size;             /**< the caller's sizeof(mpa_facts) */
    mpa_mpeg_version mpeg_version;  /**< of the first audio frame */
    int layer;                      /**< 1, 2 or 3 */
    int sample_rate;                /**< Hz */
    int channels;                   /**< 1 or 2 */
    mpa_channel_mode mode;          /**< of the first audio frame */
    int bitrate_kbps;               /**< of the first audio frame */
    int crc;                        /**< non-zero: the first audio frame carries a CRC word */
    int variable_bitrate;           /**< non-zero: the frames' bitrates differ */
    double average_bitrate_kbps;    /**< over the audio frames */
    uint64_t frames;                /**< audio frames, a VBR header frame not counted */
    uint64_t samples;               /**< sample frames that reading the whole stream gives */
    uint64_t untrimmed_samples;     /**< sample frames before gapless trimming */
    int encoder_delay;              /**< sample frames; -1 without a LAME tag */
    int padding;                    /**< sample frames; -1 without a LAME tag */
    size_t tag_count;               /**< tags found: read each with mpa_get_tag */
    mpa_vbr_header_kind vbr_header; /**< MPA_VBR_NONE without one */
    int64_t vbr_frames;             /**< as the VBR header says; -1 when it does not */
    int64_t vbr_bytes;              /**< as the VBR header says; -1 when it does not */
    /** Non-zero: the source could not be scanned before decoding (one read once, not yet read
     * to its end), so the lengths are an estimate from the VBR header's frame count, or
     * unknown (see length_unknown); the tags, the changes and the bitrates are those of what
     * has been read so far. */
    int estimated;
    /** ReplayGain's figures of the LAME tag in the VBR header frame, each NAN where the tag
     * gives none (or there is none): the gain in dB that brings the track, or its album, to
     * the reference loudness, and the track's largest sample at 1.0 for full scale. Since
     * 1.1. */
    double lame_track_gain_db;
    double lame_album_gain_db; /**< see lame_track_gain_db */
    double lame_track_peak;    /**< see lame_track_gain_db */
    /** The text of the stream's tags (ID3v2, APE, ID3v1) as `mpadec --info` shows it, in
     * UTF-8: each field from the first of ID3v2, APE and ID3v1 that gives it, NULL where none
     * does; of the first ID3v2 tag and the last APE and ID3v1 tags (those at the end of a
     * file) read so far. Valid until the next mpa_get_facts call or mpa_close; those of a
     * one-call decode until mpa_decoded_free. Since 1.1. */
    const char* title;
    const char* artist;  /**< see title */
    const char* album;   /**< see title */
    const char* track;   /**< see title: "3", or "3/12" where the tag counts the tracks */
    const char* genre;   /**< see title: its name, a genre number named */
    const char* comment; /**< see title */
    unsigned year;       /**< of the recording, as the tags give it; 0 where none does */
    /** Non-zero where estimated is and nothing tells the lengths: a source read once, not yet
     * read to its end, without a VBR header that counts its frames. frames, samples and
     * untrimmed_samples are then 0. Since 1.1. */
    int length_unknown;
} mpa_facts;

/** Fills the first facts->struct_size bytes of facts. Scans the frame headers to the end of
 * the input where the source can seek (once; later calls answer at once), else estimates. */
MPA_API mpa_status mpa_get_facts(mpa_stream* stream, mpa_facts* facts);

/** A tag (ID3v2, ID3v1, APEv2, ...) in the input. */
typedef struct mpa_tag {
    size_t struct_size; /**< the caller's sizeof(mpa_tag) */
    const char* kind;   /**< "ID3v2.3", "ID3v1", "APEv2", ...; valid until the next
                         * mpa_get_facts or mpa_get_tag call, or mpa_close */
    uint64_t offset;    /**< bytes from the input's start */
    uint64_t length;    /**< bytes */
} mpa_tag;

/** Tag number index (from 0) of those mpa_get_facts counted; MPA_ERROR_ARGUMENT past them. */
MPA_API mpa_status mpa_get_tag(mpa_stream* stream, size_t index, mpa_tag* tag);

/** MPA_FORMAT_CHANGE: where the sampling rate first changes, and reading ends with
 * MPA_ERROR_FORMAT_CHANGE. MPA_LAYER_CHANGE: where the layer first changes while it goes on,
 * and reading goes on from a new decoder, which decodes the frames after it as it would decode
 * them alone. MPA_CHANNEL_CHANGE: where the channel count first changes while it goes on, and
 * reading goes on in the output's channel count (see mpa_options.channels). */
typedef enum mpa_change_kind {
    MPA_FORMAT_CHANGE = 0,
    MPA_LAYER_CHANGE = 1,
    MPA_CHANNEL_CHANGE = 2
} mpa_change_kind;

/** A change of format or of layer in a stream (mpa_get_change). */
typedef struct mpa_change {
    size_t struct_size;   /**< the caller's sizeof(mpa_change) */
    int found;            /**< zero: the stream has no such change, and the rest is zero */
    uint64_t sample;      /**< sample frame where it lies, counted before gapless trimming */
    uint64_t byte_offset; /**< of the first frame in the new format */
    /** What reading says there ("" when none); what_changes says when and where what
     * changes, without what reading does. Both valid until the next mpa_get_facts call or
     * mpa_close. */
    const char* message;
    const char* what_changes; /**< see message */
} mpa_change;

/** The change of that kind (an mpa_change_kind; another value is MPA_ERROR_ARGUMENT) among the
 * facts that mpa_get_facts learns (it scans as that does). */
MPA_API mpa_status mpa_get_change(mpa_stream* stream, int kind, mpa_change* change);

/** Damaged frames: those the decoder gave up on or repaired, each counted once however many
 * lines it wrote about it, and those the reader left out. */
typedef struct mpa_damage {
    size_t struct_size; /**< the caller's sizeof(mpa_damage) */
    uint64_t frames;    /**< how many */
    /** Where the one nearest the start of the input lies; zero when there is none. */
    double first_seconds;
    uint64_t first_byte_offset; /**< see first_seconds */
} mpa_damage;

/** The damaged frames that reading has met since the stream was opened or last sought, and
 * those the reader has left out so far. */
MPA_API mpa_status mpa_get_damage(mpa_stream* stream, mpa_damage* damage);

/** Reads up to frames sample frames of interleaved samples into pcm, which holds frames times
 * mpa_channels() samples, and stores the sample frames read in *frames_read: 0 only at the end
 * of the stream. For a stream opened with MPA_SAMPLES_INT16. */
MPA_API mpa_status mpa_read(mpa_stream* stream, int16_t* pcm, size_t frames, size_t* frames_read);
/** The same for a stream opened with MPA_SAMPLES_FLOAT32. */
MPA_API mpa_status mpa_read_float(mpa_stream* stream, float* pcm, size_t frames,
                                  size_t* frames_read);

/** Take, in order, the sample frames that mpa_read_all decodes, interleaved, valid during the
 * call; return 0 to go on, anything else to stop (mpa_read_all then returns
 * MPA_ERROR_STOPPED). */
typedef int (*mpa_pcm_consumer)(void* context, const int16_t* pcm, size_t frames);
/** The same for a stream opened with MPA_SAMPLES_FLOAT32. */
typedef int (*mpa_float_pcm_consumer)(void* context, const float* pcm, size_t frames);

/** Reads from the position to the end into consume (called with context), which gets exactly
 * what mpa_read would give, and then stands at the end. With more than one thread, a file or
 * memory stream of at least two segments is cut into segments of segment_frames sample frames
 * (0: about five seconds; never less than 576, the shortest frame), each decoded after a seek
 * to its start on as many threads as asked, up to the machine's cores, and joined in order;
 * consume and the diagnostics still run on the calling thread. Afterwards, also after a stop
 * or a failure, the stream stands where the sample frames delivered end. Where a
 * segment's first samples differ from what the one before it decoded there (a damaged stream
 * loses a frame its headers do not show), the rest is read on serially, as one read from the
 * start gives it. */
MPA_API mpa_status mpa_read_all(mpa_stream* stream, mpa_pcm_consumer consume, void* context,
                                unsigned threads, uint64_t segment_frames);
/** The same for a stream opened with MPA_SAMPLES_FLOAT32. */
MPA_API mpa_status mpa_read_all_float(mpa_stream* stream, mpa_float_pcm_consumer consume,
                                      void* context, unsigned threads, uint64_t segment_frames);
/** The segments that the last mpa_read_all or mpa_read_all_float on the stream decoded on
 * threads of their own and joined to the one before them, each after its seam check held: 0
 * where it read serially throughout, or failed; one fewer than the segments where every join
 * held. From another thread while a call on the stream runs: 0. Since 1.1. */
MPA_API uint64_t mpa_joined_segments(const mpa_stream* stream);

/** Moves to a sample frame: 0 is the first that reading delivers, mpa_facts.samples the end.
 * Fails with MPA_ERROR_CANNOT_SEEK where the source is read once, MPA_ERROR_ARGUMENT past the
 * end, MPA_ERROR_DAMAGED where nothing decodes from there on (the stream then stands at its
 * end), MPA_ERROR_IO where the input fails under it (every read and seek after it fails the
 * same way). The lengths and positions count the frames that the headers show will decode: in a
 * damaged stream some of them may still not. */
MPA_API mpa_status mpa_seek(mpa_stream* stream, uint64_t sample_frame);
/** The sample frame that the next read starts with. */
MPA_API uint64_t mpa_position(const mpa_stream* stream);

/** A whole stream decoded in one call (mpa_decode_file, mpa_decode_memory). */
typedef struct mpa_decoded {
    size_t struct_size; /**< the caller's sizeof(mpa_decoded) */
    /** Interleaved samples, frames times channels of them: int16_t where samples is
     * MPA_SAMPLES_INT16, float where it is MPA_SAMPLES_FLOAT32, as the options chose; NULL when
     * nothing decoded. The library's memory: free it with mpa_decoded_free. */
    void* pcm;
    uint64_t frames; /**< sample frames in pcm */
    int sample_rate; /**< Hz; 0 where the stream could not be opened */
    int channels;    /**< 1 or 2; 0 where the stream could not be opened */
    int samples;     /**< the mpa_sample_type pcm holds */
    /** "" after success, else what failed; the library's memory, freed with mpa_decoded_free. */
    char* message;
    /** The library's memory that holds the text the facts point to (title, ...), freed with
     * mpa_decoded_free; where a caller's struct_size does not reach it, the facts' text is
     * NULL. Since 1.1. */
    char* facts_text;
} mpa_decoded;

/** Opens a file, reads it to its end and closes it: every sample frame reading it gives, in
 * one call, and its facts as mpa_get_facts gives them where facts is not NULL. options may be
 * NULL for the defaults. A failure returns its status with the message in decoded->message,
 * and decoded->pcm holds what decoded before it. Pass decoded to mpa_decoded_free afterwards,
 * whatever the status, but MPA_ERROR_ARGUMENT for a NULL decoded or a struct_size smaller than
 * the first version's. */
MPA_API mpa_status mpa_decode_file(const char* path, const mpa_options* options,
                                   mpa_decoded* decoded, mpa_facts* facts);
/** The same for bytes in memory, which are read during the call only. */
MPA_API mpa_status mpa_decode_memory(const void* bytes, size_t size, const mpa_options* options,
                                     mpa_decoded* decoded, mpa_facts* facts);
/** Frees what a one-call decode gave and empties decoded; NULL is allowed. */
MPA_API void mpa_decoded_free(mpa_decoded* decoded);

/** A push decoder, for a program that is handed the input's bytes (an event loop, a socket
 * reader, a media framework) rather than one that reads them: bytes are fed in pieces of any
 * size as they arrive, and PCM is read as soon as the bytes fed decode to it, all on the
 * caller's thread, with no callback that the library calls for bytes. It decodes as a stream
 * read once from the front does (mpa_open_callbacks without seek): the same samples,
 * diagnostic lines, damage and facts, wherever the input is cut. A frame's PCM comes out once
 * the few frames after it have been fed (the sync check and the cutting into chunks read six
 * frames ahead), or at mpa_decoder_flush. The diagnostic lines go out during
 * mpa_decoder_read and mpa_decoder_get_format. Threads and callbacks as for a stream; opaque. */
typedef struct mpa_decoder mpa_decoder;

/** Opens a decoder; options may be NULL for the defaults. Reads nothing yet, so it fails only
 * for bad options; an add-on image that cannot be loaded fails the first read. It stores a
 * handle in *decoder also when it fails (then the handle holds only the message): pass it to
 * mpa_decoder_close. */
MPA_API mpa_status mpa_decoder_open(const mpa_options* options, mpa_decoder** decoder);
/** Frees the decoder; NULL is allowed. */
MPA_API void mpa_decoder_close(mpa_decoder* decoder);
/** What the last failing call on the decoder said; "" when none failed. Valid until the next
 * call on the decoder. */
MPA_API const char* mpa_decoder_error_message(const mpa_decoder* decoder);

/** Keeps a copy of size bytes, the input's next ones; MPA_ERROR_ARGUMENT once it has been
 * flushed. */
MPA_API mpa_status mpa_decoder_feed(mpa_decoder* decoder, const void* bytes, size_t size);
/** The input has ended: the reads decode what is left, the last frames too, and then give 0. */
MPA_API mpa_status mpa_decoder_flush(mpa_decoder* decoder);
/** After a discontinuity (a seek the caller made in the input): drops the bytes, PCM and
 * stream held and a failure, and decodes the bytes fed next as a new stream, positions counted
 * from 0; the options stay. */
MPA_API mpa_status mpa_decoder_reset(mpa_decoder* decoder);

/** Reads up to frames sample frames of what the bytes fed so far decode to into pcm, which
 * holds frames times the channels samples, and stores the sample frames read in *frames_read:
 * 0 when more input is needed, or, once flushed, at the end. PCM decoded before a fault comes
 * first; the read after it fails, and so does every read after that until a reset. For a
 * decoder opened with MPA_SAMPLES_INT16. */
MPA_API mpa_status mpa_decoder_read(mpa_decoder* decoder, int16_t* pcm, size_t frames,
                                    size_t* frames_read);
/** The same for a decoder opened with MPA_SAMPLES_FLOAT32. */
MPA_API mpa_status mpa_decoder_read_float(mpa_decoder* decoder, float* pcm, size_t frames,
                                          size_t* frames_read);

/** Decodes as far as the bytes fed allow and stores the stream's sampling rate and channel
 * count, 0 and 0 until its first frames are whole; fails with MPA_ERROR_NOT_MPEG for an input
 * that holds no MPEG audio (known at the latest once flushed). */
MPA_API mpa_status mpa_decoder_get_format(mpa_decoder* decoder, int* sample_rate, int* channels);
/** The sample frame that the next read starts with. */
MPA_API uint64_t mpa_decoder_position(const mpa_decoder* decoder);
/** Stores in *byte_offset where in the input (bytes fed since the open or the last reset) the
 * frame lies whose samples the next read starts with, as the frame headers count samples; a
 * call that a callback may make. Fails with MPA_ERROR_ARGUMENT, storing nothing, until the
 * format is known, at the end, and where the reads lag so far behind the bytes fed that the
 * frame is no longer known (more than 256 frames). Since 1.1. */
MPA_API mpa_status mpa_decoder_frame_offset(mpa_decoder* decoder, uint64_t* byte_offset);
/** As mpa_get_facts, of what has been fed so far: estimated until the end has been read.
 * Fails with MPA_ERROR_ARGUMENT until the format is known, as the next two do. */
MPA_API mpa_status mpa_decoder_get_facts(mpa_decoder* decoder, mpa_facts* facts);
/** As mpa_get_tag, of the tags mpa_decoder_get_facts counted. */
MPA_API mpa_status mpa_decoder_get_tag(mpa_decoder* decoder, size_t index, mpa_tag* tag);
/** As mpa_get_change, among the facts of what has been fed so far. */
MPA_API mpa_status mpa_decoder_get_change(mpa_decoder* decoder, int kind, mpa_change* change);
/** The damaged frames the reads have met, and those the reader has left out; none before the
 * format is known. */
MPA_API mpa_status mpa_decoder_get_damage(mpa_decoder* decoder, mpa_damage* damage);

#ifdef __cplusplus
}
#endif

#endif
