// The JSON writer: compact text (no blank between tokens) and the two-space pretty form.
// Object members come out in byte order of their keys. Strings are written byte for byte
// with only the JSON escapes required; doubles with the shortest digits that read back
// as the same value, never like an integer. Pure functions; safe from any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quarn::json {

std::string write_compact(const nlohmann::json& value);
// Every element and member on its own line, indented two spaces per level; "[]" and "{}"
// when empty; no line feed at the end.
std::string write_pretty(const nlohmann::json& value);

void append_compact(std::string& out, const nlohmann::json& value);
// `text` as a JSON string: between quotation marks; `"` and `\` escaped, \b \t \n \f \r, and
// \u00xx (lowercase hex) for the other bytes below 0x20; every other byte as it is.
void append_string(std::string& out, std::string_view text);
// A double: plain decimals from 1e-5 up to below 1e16 ("0.0001", "12.5", "3.0"), otherwise
// one digit, an optional fraction and the exponent ("1e100", "1.5e-7"); "-0.0" keeps its
// sign; NaN and the infinities, which JSON cannot hold, are "null".
void append_double(std::string& out, double value);
std::string format_double(double value);

}  // namespace quarn::json
