// Damaged frames of a stream: how many, and where the first lies.
#pragma once

#include <cstdint>
#include <optional>

namespace mpa_host {

struct StreamPlace {
    double seconds = 0;
    std::uint64_t byte_offset = 0;
};

struct DamageTally {
    std::uint64_t frames = 0;
    std::optional<StreamPlace> first;  // the one nearest the start of the input

    void add(const StreamPlace& place);
    void add(const DamageTally& other);
};

}  // namespace mpa_host
