// Typed records read from JSON text: either an object whose members are the record's fields
// by name (others are skipped, at any depth) or an array of the field values in field order.
// Errors that do not fit the record are data errors naming what was found and what was
// expected ("invalid type: null, expected struct X"). Pure functions; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/cursor.h"
#include "platform/json/error.h"

namespace quarn::json {

// One field: its name and how its value is read at the cursor into the record.
struct Field {
  std::string_view name;
  std::function<bool(Cursor&)> read;
};

struct RecordShape {
  // Writes the record's type description ("struct PerfBatchRequest") into a message.
  void (*expecting)(std::string& message);
  std::vector<Field> fields;  // in field order
};

// Reads the first value of `text` as the record; what follows it is not examined. Yields the
// error, or nothing when every field was read.
std::optional<Error> read_record(std::string_view text, const RecordShape& shape);

// Field value readers. Their expectations are "u64", "a string" and "a sequence".
bool read_u64(Cursor& cursor, std::uint64_t& out);
bool read_string_value(Cursor& cursor, std::string& out);
bool read_string_list(Cursor& cursor, std::vector<std::string>& out);

// Fails with "invalid type: <the value at the cursor>, expected <expected>"; the value is read
// to describe it, so a malformed one fails with its syntax error instead.
bool fail_invalid_type(Cursor& cursor, std::string_view expected);
// "integer `5`", "integer `-1`", "floating point `1.5`".
std::string describe_number(const Number& number);

}  // namespace quarn::json
