// ReplayGain's fields written by hand into the LAME tag of a test vector's header frame, its
// checksum made to hold.
#pragma once

#include <cstdint>

#include "addon_test_host.h"

// The vector whose header frame carries the LAME tag these offsets are of.
inline constexpr const char* LAME_TAG_VECTOR = "streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit";

// The peak is LAME's 32-bit field (full scale at 2^23); a gain field is named by its top three
// bits (1 track, 2 album) and counts tenths of a dB under a sign bit. Where checksum_holds is
// false the checksum is left one off.
void write_lame_replay_gain(Bytes& stream, std::uint32_t peak, std::uint16_t track_field,
                            std::uint16_t album_field, bool checksum_holds = true);
