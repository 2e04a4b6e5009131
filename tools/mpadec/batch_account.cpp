/*
 * Adds up the counts of all outcomes and joins those above zero into one line.
 */
#include "batch_account.h"

std::string BatchAccount::summary() const
{
    // Indexed like counts, so kept in the order of InputEnd.
    constexpr const char* NAMES[] = {"decoded", "damaged", "kept", "failed"};
    std::size_t inputs = 0;
    std::string parts;
    for (std::size_t i = 0; i < std::size(counts); i++) {
        inputs += counts[i];
        if (counts[i] == 0)
            continue;
        parts += (parts.empty() ? "" : ", ") + std::to_string(counts[i]) + " " + NAMES[i];
    }
    return "mpadec: " + std::to_string(inputs) + (inputs == 1 ? " input: " : " inputs: ") + parts;
}
