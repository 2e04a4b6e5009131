/*
 * Counts damaged frames and keeps the earliest by byte offset, whether places arrive one at a time
 * or as another tally.
 */
#include "damage_tally.h"

namespace mpa_host {

namespace {

// On equal offsets the place already held stays.
bool nearer(const std::optional<StreamPlace>& place, const std::optional<StreamPlace>& than)
{
    return place && (!than || place->byte_offset < than->byte_offset);
}

}  // namespace

void DamageTally::add(const StreamPlace& place)
{
    frames++;
    if (nearer(place, first))
        first = place;
}

void DamageTally::add(const DamageTally& other)
{
    frames += other.frames;
    if (nearer(other.first, first))
        first = other.first;
}

}  // namespace mpa_host
