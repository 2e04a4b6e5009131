// SHA-256 (FIPS 180-4) of a byte string, as lower-case hex: enough to pin decoded PCM
// without a crypto library.
#pragma once

#include <cstdint>
#include <span>
#include <string>

std::string sha256_hex(std::span<const std::uint8_t> data);
