// The CRC-16 that guards a protected frame (protection bit 0): polynomial 0x8005, initial
// value 0xFFFF, over the header's last two bytes and then the frame's most fragile bits:
// Layer I's bit allocation, Layer II's bit allocation and scfsi, Layer III's side
// information. Pure functions of the frame's bytes, for the engine and for hosts alike.
#pragma once

#include <cstdint>

// The CRC that the protected bits of a frame give: header is the frame's four header bytes
// as one word (the first byte most significant), body the body_size bytes after them, whose
// first two are the CRC word. -1 where the body is too short to hold the protected bits, or
// the header is not one of a usable Layer I, II or III frame.
int32_t frame_crc(uint32_t header, const unsigned char* body, int32_t body_size);

// Whether a protected frame's CRC word is the one its protected bits give.
bool frame_crc_holds(uint32_t header, const unsigned char* body, int32_t body_size);
