/*
 * Reads one JSON value into a record through the callbacks of its shape, choosing the array or the
 * object form by the value's first byte. read_record builds the Cursor and hands it down; the
 * readers share its position, and a false result means the cursor holds the error, which
 * read_record takes from it at the end. A wrong element count or a duplicate or missing field is
 * first kept as text, and raised as a data error once the closing bracket has been dealt with.
 */
#include "platform/json/record_reader.h"

#include <utility>

#include "platform/json/writer.h"
#include "platform/sys/quoted.h"

namespace quarn::json {

namespace {

bool is_number_start(int c) { return c == '-' || (c >= '0' && c <= '9'); }

// `first` is the byte at the cursor, still unread: a minus is consumed here, while a digit is left
// for read_number as part of the number.
bool read_number_at(Cursor& cursor, int first, Number& out) {
  const bool positive = first != '-';
  if (!positive) cursor.eat();
  return cursor.read_number(positive, out);
}

// Array form: the elements are the field values in field order.
bool read_fields_in_order(Cursor& cursor, const RecordShape& shape) {
  cursor.enter_nesting();
  cursor.eat();
  bool first = true;
  std::string rejected;
  for (std::size_t index = 0; index < shape.fields.size(); ++index) {
    const Cursor::Step step = cursor.next_element(first);
    if (step == Cursor::Step::failed) return false;
    // Too few elements: with three fields, `[1,2]` ends at index 2 and gives "invalid length 2,
    // expected struct X with 3 elements" if the shape writes "struct X". The text is never empty
    // here, so it doubles as the failure flag below.
    if (step == Cursor::Step::end) {
      const std::size_t count = shape.fields.size();
      rejected = "invalid length " + std::to_string(index) + ", expected ";
      shape.expecting(rejected);
      rejected += " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
      break;
    }
    cursor.push_index(index);
    const bool ok = shape.fields[index].read(cursor);
    cursor.pop();
    if (!ok) return false;
  }
  cursor.leave_nesting();
  if (!rejected.empty()) {
    cursor.end_array_after_error();
    return cursor.fail(rejected, ErrorCategory::data);
  }
  return cursor.end_array();
}

// Object form: members by name; unknown members are skipped, a repeated field is refused as
// soon as its key is read, and the first field missing after the brace is reported.
bool read_fields_by_name(Cursor& cursor, const RecordShape& shape) {
  cursor.enter_nesting();
  cursor.eat();
  std::vector<bool> seen(shape.fields.size(), false);
  bool first = true;
  std::string rejected;
  for (;;) {
    std::string key;
    const Cursor::Step step = cursor.next_key(first, key);
    if (step == Cursor::Step::failed) return false;
    if (step == Cursor::Step::end) break;
    // Linear search in field order. An index equal to the field count means an unknown key, so
    // `known` must be tested before `seen` or the fields are indexed.
    std::size_t field = 0;
    while (field < shape.fields.size() && shape.fields[field].name != key) ++field;
    const bool known = field < shape.fields.size();
    if (known && seen[field]) {
      rejected = "duplicate field `" + key + "`";
      break;
    }
    if (!cursor.member_colon()) return false;
    cursor.push_key(key);
    const bool ok = known ? shape.fields[field].read(cursor) : cursor.skip_value();
    cursor.pop();
    if (!ok) return false;
    if (known) seen[field] = true;
  }
  if (rejected.empty()) {
    // Reports in field order, not text order: with fields a, b and c, the text `{"b":1}` gives
    // "missing field `a`". Skipped after a duplicate, whose message stands.
    for (std::size_t field = 0; field < shape.fields.size(); ++field) {
      if (!seen[field]) {
        rejected = "missing field `" + std::string(shape.fields[field].name) + "`";
        break;
      }
    }
  }
  cursor.leave_nesting();
  if (!rejected.empty()) {
    cursor.end_object_after_error();
    return cursor.fail(rejected, ErrorCategory::data);
  }
  return cursor.end_object();
}

}  // namespace

std::string describe_number(const Number& number) {
  switch (number.kind) {
    case Number::Kind::unsigned_integer:
      return "integer `" + std::to_string(number.u) + "`";
    case Number::Kind::negative_integer:
      return "integer `" + std::to_string(number.i) + "`";
    case Number::Kind::floating:
      break;
  }
  return "floating point `" + format_double(number.f) + "`";
}

// The cursor must stand on the value's first byte, blanks already skipped. Literals, strings and
// numbers are consumed whole, so `nul` fails in read_ident and gets no type message; arrays and
// objects are named by their opening bracket alone.
bool fail_invalid_type(Cursor& cursor, std::string_view expected) {
  const int next = cursor.peek();
  std::string found;
  switch (next) {
    case 'n':
      cursor.eat();
      if (!cursor.read_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      cursor.eat();
      if (!cursor.read_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      cursor.eat();
      if (!cursor.read_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      cursor.eat();
      std::string text;
      if (!cursor.read_string(text)) return false;
      found = "string " + sys::quoted(text);
      break;
    }
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default: {
      // A byte that starts no JSON value, such as `x`, has no type to name.
      if (!is_number_start(next)) return cursor.fail_at_next("expected value");
      Number number;
      if (!read_number_at(cursor, next, number)) return false;
      found = describe_number(number);
    }
  }
  std::string message = "invalid type: " + found + ", expected ";
  message += expected;
  return cursor.fail(message, ErrorCategory::data);
}

bool read_u64(Cursor& cursor, std::uint64_t& out) {
  const int next = cursor.skip_whitespace();
  if (next == Cursor::END)
    return cursor.fail_at_next("EOF while parsing a value", ErrorCategory::eof);
  if (!is_number_start(next)) return fail_invalid_type(cursor, "u64");
  Number number;
  if (!read_number_at(cursor, next, number)) return false;
  // `7` is stored. `-1` gives "invalid value: integer `-1`, expected u64", and `1.5` gives
  // "invalid type: floating point `1.5`, expected u64". `out` is written only on success.
  switch (number.kind) {
    case Number::Kind::unsigned_integer:
      out = number.u;
      return true;
    case Number::Kind::negative_integer:
      return cursor.fail("invalid value: " + describe_number(number) + ", expected u64",
                         ErrorCategory::data);
    case Number::Kind::floating:
      break;
  }
  return cursor.fail("invalid type: " + describe_number(number) + ", expected u64",
                     ErrorCategory::data);
}

bool read_string_value(Cursor& cursor, std::string& out) {
  const int next = cursor.skip_whitespace();
  if (next == Cursor::END)
    return cursor.fail_at_next("EOF while parsing a value", ErrorCategory::eof);
  if (next != '"') return fail_invalid_type(cursor, "a string");
  cursor.eat();
  return cursor.read_string(out);
}

bool read_string_list(Cursor& cursor, std::vector<std::string>& out) {
  const int next = cursor.skip_whitespace();
  if (next == Cursor::END)
    return cursor.fail_at_next("EOF while parsing a value", ErrorCategory::eof);
  if (next != '[') return fail_invalid_type(cursor, "a sequence");
  // Earlier contents are dropped only once an array has been found; a later failure leaves the
  // elements read so far. The `[` stays unread for read_elements, whereas read_fields_in_order
  // eats it itself.
  out.clear();
  return cursor.read_elements([&] {
    std::string element;
    if (!read_string_value(cursor, element)) return false;
    out.push_back(std::move(element));
    return true;
  });
}

// The field callbacks run while the text is being read, so after an error the record may be partly
// filled.
std::optional<Error> read_record(std::string_view text, const RecordShape& shape) {
  Cursor cursor(text);
  const int next = cursor.skip_whitespace();
  bool ok = false;
  if (next == Cursor::END) {
    ok = cursor.fail_at_next("EOF while parsing a value", ErrorCategory::eof);
  } else if (next == '[') {
    ok = read_fields_in_order(cursor, shape);
  } else if (next == '{') {
    ok = read_fields_by_name(cursor, shape);
  } else {
    std::string expected;
    shape.expecting(expected);
    ok = fail_invalid_type(cursor, expected);
  }
  if (ok) return std::nullopt;
  return cursor.error();
}

}  // namespace quarn::json
