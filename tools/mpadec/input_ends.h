// Standard input cannot be read twice: the bytes in which TagLib looks for tags are kept as they
// pass on their way to the frame scanner, a leading ID3v2 tag whole and the last megabyte.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "byte_source.h"

class EndsKeepingSource final : public mpa_host::ByteSource {
public:
    explicit EndsKeepingSource(mpa_host::ByteSource& source);
    std::size_t read(std::span<std::uint8_t> into) override;

    // The input's start and end as one run of bytes, with what lay between them left out.
    std::vector<std::uint8_t> ends() const;

private:
    void keep_start(std::span<const std::uint8_t> bytes);

    mpa_host::ByteSource& source;
    std::vector<std::uint8_t> start;
    std::size_t start_wanted;  // how much of the start to keep
    bool start_known = false;  // start_wanted is final: the first bytes have shown any tag
    std::vector<std::uint8_t> last;
    std::uint64_t read_so_far = 0;
};
