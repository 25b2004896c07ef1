// The strict JSON reader: text into nlohmann::json values. Objects come out with their
// members in byte order of keys, and a key met again replaces the earlier member. Integers
// that fit 64 bits stay integers; other numbers are doubles. At most 127 nested levels.
// Pure functions; safe to call from any thread.
#pragma once

#include <boost/system/result.hpp>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/json/cursor.h"
#include "platform/json/error.h"

namespace quarn::json {

// The value read, or the first error met.
using ReadResult = boost::system::result<nlohmann::json, Error>;

// The text must hold exactly one value, with only blanks, tabs, line feeds and carriage
// returns around it; anything else after it is "trailing characters".
ReadResult read_value(std::string_view text);
// The first value of the text; whatever follows it is not examined.
ReadResult read_first_value(std::string_view text);

// One value at the cursor, nested arrays and objects counted against the cursor's limit.
bool read_value_at(Cursor& cursor, nlohmann::json& out);

}  // namespace quarn::json
