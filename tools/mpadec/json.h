// Just enough JSON to write mpadec's --info --json objects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// text as a JSON string: quoted, escaped, and with bytes that are not UTF-8 (file names can
// hold any) replaced by U+FFFD, so the output always parses.
std::string json_string(std::string_view text);
// The shortest text that reads back as value; null for what JSON cannot hold (NaN, infinity).
std::string json_number(double value);
std::string json_integer(long long value);

// An object written member by member; each value is JSON text already.
class JsonObject {
public:
    JsonObject& add(std::string_view key, std::string_view json);
    // The member, or null when there is no value.
    JsonObject& add_or_null(std::string_view key, const std::optional<std::string>& json);
    std::string text() const { return members.empty() ? "{}" : members + "}"; }

private:
    std::string members;
};
