// Stand-in for the platform's basic types and status codes.
#pragma once

#include <cstdint>

using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using status_t = int32;
using bigtime_t = int64;  // microseconds

constexpr status_t B_OK = 0;
constexpr status_t B_ERROR = -1;
// The cast makes the top bit the sign, so this and the codes below are negative: 0x80000000
// becomes -2147483648, and a status below zero means failure.
constexpr status_t B_NO_MEMORY = static_cast<status_t>(0x80000000);
constexpr status_t B_BAD_VALUE = static_cast<status_t>(0x80000005);
constexpr status_t B_ENTRY_NOT_FOUND = static_cast<status_t>(0x80006003);
constexpr status_t B_LAST_BUFFER_ERROR = static_cast<status_t>(0x80004007);
