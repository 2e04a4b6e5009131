#include "reader_notes.h"

namespace {

// The frame reader's own openings of these lines.
constexpr std::string_view DAMAGED_FRAME = "a damaged frame ";
constexpr std::string_view CUT_FRAME = "the input ends inside a frame";

}  // namespace

void ReaderNotes::take(const std::string& line)
{
    if (line.starts_with(DAMAGED_FRAME))
        damaged_headers.push_back(line);
    else if (line.starts_with(CUT_FRAME))
        cut_end = line;
}
