// Builds bit streams for tests, most significant bit first.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

class BitWriter {
public:
    // Appends the low `count` bits of value, count at most 32.
    BitWriter& put(uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; i--) {
            put_bit((value >> i) & 1);
        }
        return *this;
    }

    // Appends bits written as a string of '0' and '1'.
    BitWriter& put(std::string_view bits)
    {
        for (char bit : bits) {
            put_bit(bit == '1');
        }
        return *this;
    }

    int bit_count() const { return bit_count_; }

    // The bits so far, the last byte filled up with zeros.
    const std::vector<unsigned char>& bytes() const { return bytes_; }

private:
    void put_bit(bool bit)
    {
        if (bit_count_ % 8 == 0) {
            bytes_.push_back(0);
        }
        if (bit) {
            bytes_.back() |= static_cast<unsigned char>(0x80 >> (bit_count_ % 8));
        }
        bit_count_++;
    }

    std::vector<unsigned char> bytes_;
    int bit_count_ = 0;
};
