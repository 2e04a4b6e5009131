/*
 * Translates between the C API's plain structs and the library's C++ types, in both directions. On
 * the way in, taken completes the caller's options with defaults, and options_of then checks the
 * integers that stand for enumerators and builds the library's Options from them. On the way out,
 * the c_ functions build structs by value, in which an absent figure becomes a sentinel such as -1
 * or NaN. Text is lent rather than copied: the pointers lead into the Facts passed in, so a struct
 * is good only while those strings stay alive and unchanged.
 */
#include "c_handles.h"

#include <limits>

using namespace mpa_internal;
using namespace mpa_host;

namespace internal = mpa_internal;

namespace {

mpa_mpeg_version version_of(internal::MpegVersion version)
{
    switch (version) {
    case internal::MpegVersion::mpeg1:
        return MPA_MPEG1;
    case internal::MpegVersion::mpeg2:
        return MPA_MPEG2;
    default:
        return MPA_MPEG25;
    }
}

mpa_vbr_header_kind kind_of(const std::optional<internal::VbrHeader>& vbr)
{
    if (!vbr)
        return MPA_VBR_NONE;
    // The default stands for vbri, so a kind added to VbrHeaderKind would be reported as VBRI
    // until it gets a case here.
    switch (vbr->kind) {
    case internal::VbrHeaderKind::xing:
        return MPA_VBR_XING;
    case internal::VbrHeaderKind::info:
        return MPA_VBR_INFO;
    default:
        return MPA_VBR_VBRI;
    }
}

}  // namespace

// The caller's options with the defaults for the fields its struct_size does not reach.
std::optional<mpa_options> taken(const mpa_options* options)
{
    // Defaults go in first, so that the copy below overwrites only the leading part the caller's
    // struct really has.
    mpa_options given;
    mpa_options_init(&given, sizeof given);
    if (!options)
        return given;
    if (options->struct_size < FIRST_OPTIONS_SIZE)
        return std::nullopt;
    // The smaller size bounds the copy on both sides: a shorter struct keeps the defaults in its
    // missing tail, and the extra tail of a longer one is ignored.
    std::memcpy(&given, options, std::min(options->struct_size, sizeof given));
    // The copy brought the caller's struct_size along; the struct is complete now, so it states
    // its full size.
    given.struct_size = sizeof given;
    return given;
}

internal::Options options_of(const mpa_options& options, CallerMark& mark)
{
    internal::Options chosen;
    chosen.gapless = options.gapless != 0;
    chosen.crc = options.crc != 0;
    // MPA_SAMPLES_INT16 assigns nothing and leaves the default of Options in place, as
    // MPA_ROUND_NEAREST does below.
    if (options.samples == MPA_SAMPLES_FLOAT32)
        chosen.samples = internal::SampleType::float32;
    else if (options.samples != MPA_SAMPLES_INT16)
        throw internal::Error(MPA_ERROR_ARGUMENT,
                              "the options' samples " + std::to_string(options.samples) +
                                  " name no sample type: MPA_SAMPLES_INT16 (0) or "
                                  "MPA_SAMPLES_FLOAT32 (1)");
    if (options.rounding == MPA_ROUND_TRUNCATE)
        chosen.rounding = internal::Rounding::truncated;
    else if (options.rounding != MPA_ROUND_NEAREST)
        throw internal::Error(MPA_ERROR_ARGUMENT,
                              "the options' rounding " + std::to_string(options.rounding) +
                                  " names no rounding: MPA_ROUND_NEAREST (0) or "
                                  "MPA_ROUND_TRUNCATE (1)");
    if (options.channels < MPA_CHANNELS_AS_STREAM || options.channels > MPA_CHANNELS_RIGHT)
        throw internal::Error(MPA_ERROR_ARGUMENT,
                              "the options' channels " + std::to_string(options.channels) +
                                  " name no channel count: MPA_CHANNELS_AS_STREAM (0) to "
                                  "MPA_CHANNELS_RIGHT (4)");
    // The cast relies on internal::Channels numbering its values as the C constants do, 0 to 4;
    // the check above keeps other numbers out.
    chosen.channels = static_cast<internal::Channels>(options.channels);
    if (options.addon)
        chosen.addon = options.addon;
    // The function and its context are copied into the lambda because the options may be gone when
    // a diagnostic comes. The mark is held by reference, so it has to outlive the Options built
    // here.
    if (const mpa_diagnostic_function diagnostics = options.diagnostics) {
        void* const context = options.diagnostics_context;
        chosen.detailed_diagnostics = [diagnostics, context,
                                       &mark](const internal::Diagnostic& diagnostic) {
            // The copy supplies the terminating null that c_str promises. It and the struct below
            // last only for this callback, which must copy what it wants to keep.
            const std::string line(diagnostic.line);
            const auto& frame = diagnostic.frame;
            const mpa_diagnostic told{sizeof(mpa_diagnostic),
                                      line.c_str(),
                                      diagnostic.source == internal::DiagnosticSource::reader
                                          ? MPA_FROM_READER
                                          : MPA_FROM_DECODER,
                                      frame.has_value(),
                                      frame ? frame->frame : 0,
                                      frame ? frame->seconds : 0,
                                      frame ? frame->byte_offset : 0,
                                      static_cast<mpa_diagnostic_kind>(diagnostic.kind)};
            // While the callback runs, the mark refuses calls back into the handle, except those
            // that only look at it.
            mark.calling_out([&] { diagnostics(context, &told); });
        };
    }
    return chosen;
}

mpa_facts c_facts(const internal::Facts& known)
{
    const auto& vbr = known.vbr_header;
    const auto& gain = known.lame_replay_gain;
    // NaN marks a missing figure because 0 dB is a valid gain.
    const auto figure = [](const std::optional<double>& value) {
        return value.value_or(std::numeric_limits<double>::quiet_NaN());
    };
    const auto& text = known.tag_text;
    // Taking the optional by reference matters: c_str then points into the facts' own string and
    // not into a temporary.
    const auto given = [](const std::optional<std::string>& value) {
        return value ? value->c_str() : nullptr;
    };
    // Widening to 64 bits keeps every 32-bit count apart from the -1 for absent: 4294967295 stays
    // 4294967295.
    const auto announced = [](const std::optional<std::uint32_t>& value) {
        return value ? static_cast<int64_t>(*value) : -1;
    };
    // The values are matched by position, so their order must follow the fields of mpa_facts.
    return mpa_facts{sizeof(mpa_facts),
                     version_of(known.mpeg_version),
                     known.layer,
                     known.sample_rate,
                     known.channels,
                     static_cast<mpa_channel_mode>(known.mode),
                     known.bitrate_kbps,
                     known.crc,
                     known.variable_bitrate,
                     known.average_bitrate_kbps,
                     known.frames,
                     known.samples,
                     known.untrimmed_samples,
                     known.encoder_delay.value_or(-1),
                     known.padding.value_or(-1),
                     known.tags.size(),
                     kind_of(vbr),
                     vbr ? announced(vbr->frames) : -1,
                     vbr ? announced(vbr->bytes) : -1,
                     known.estimated,
                     figure(gain.track_gain_db),
                     figure(gain.album_gain_db),
                     figure(gain.track_peak),
                     given(text.title),
                     given(text.artist),
                     given(text.album),
                     given(text.track),
                     given(text.genre),
                     given(text.comment),
                     text.year.value_or(0),
                     known.length_unknown};
}

mpa_tag c_tag(const internal::Facts& facts, size_t index)
{
    // Indexes count from 0: with two tags, 1 is the last one accepted and 2 throws.
    if (index >= facts.tags.size())
        throw internal::Error(MPA_ERROR_ARGUMENT, "no tag number " + std::to_string(index) +
                                                      ": the stream has " +
                                                      std::to_string(facts.tags.size()));
    const internal::Tag& found = facts.tags[index];
    return mpa_tag{sizeof(mpa_tag), found.kind.c_str(), found.offset, found.size};
}

mpa_change c_change(const internal::Facts& facts, int kind)
{
    // Any kind other than the two named here yields the format change, so a caller has to rule out
    // unknown kinds first, as known_change_kind allows.
    const auto& found = kind == MPA_LAYER_CHANGE     ? facts.layer_change
                        : kind == MPA_CHANNEL_CHANGE ? facts.channel_change
                                                     : facts.format_change;
    // The second field tells whether there was a change; without one the strings are empty rather
    // than null.
    return found ? mpa_change{sizeof(mpa_change),     1,
                              found->sample,          found->byte_offset,
                              found->message.c_str(), found->what_changes.c_str()}
                 : mpa_change{sizeof(mpa_change), 0, 0, 0, "", ""};
}

mpa_damage c_damage(const internal::Damage& damage)
{
    return mpa_damage{sizeof(mpa_damage), damage.frames, damage.first_seconds,
                      damage.first_byte_offset};
}
