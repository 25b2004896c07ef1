/*
 * Builds nlohmann::json values by recursive descent over a Cursor. read_value_at() chooses by the
 * next byte, and arrays and objects call it again for what they hold, with the cursor's nesting
 * count bounding the recursion. A false return means that the cursor holds the error; the entry
 * points then wrap either the value or that error in a result, dropping whatever was built before
 * a failure.
 */
#include "platform/json/reader.h"

#include <string>
#include <utility>

namespace quarn::json {

namespace {

nlohmann::json number_value(const Number& number) {
  switch (number.kind) {
    case Number::Kind::unsigned_integer:
      return nlohmann::json(number.u);
    case Number::Kind::negative_integer:
      return nlohmann::json(number.i);
    case Number::Kind::floating:
      break;
  }
  return nlohmann::json(number.f);
}

bool read_array(Cursor& cursor, nlohmann::json& out) {
  out = nlohmann::json::array();
  return cursor.read_elements([&] {
    nlohmann::json element;
    if (!read_value_at(cursor, element)) return false;
    out.push_back(std::move(element));
    return true;
  });
}

bool read_object(Cursor& cursor, nlohmann::json& out) {
  if (!cursor.enter_nesting()) return false;
  cursor.eat();
  out = nlohmann::json::object();
  auto& members = out.get_ref<nlohmann::json::object_t&>();
  bool first = true;
  for (;;) {
    std::string key;
    const Cursor::Step step = cursor.next_key(first, key);
    if (step == Cursor::Step::failed) return false;
    if (step == Cursor::Step::end) break;
    // Comes before push_key(), so a missing colon is reported with the path of the object and not
    // of the member.
    if (!cursor.member_colon()) return false;
    nlohmann::json value;
    // The cursor keeps only the address of `key`, so the string must stay in place until pop() and
    // is moved into the map after that.
    cursor.push_key(key);
    const bool ok = read_value_at(cursor, value);
    cursor.pop();
    if (!ok) return false;
    // The last of several equal keys wins: `{"a":1,"a":2}` gives a single member with the value 2.
    members.insert_or_assign(std::move(key), std::move(value));
  }
  cursor.leave_nesting();
  return cursor.end_object();
}

ReadResult finish(Cursor& cursor, nlohmann::json value, bool ok) {
  if (ok) return ReadResult(boost::system::in_place_value, std::move(value));
  // error() reads the optional unchecked, so `ok` may be false only after the cursor has recorded
  // a failure.
  return ReadResult(boost::system::in_place_error, cursor.error());
}

}  // namespace

bool read_value_at(Cursor& cursor, nlohmann::json& out) {
  const int next = cursor.skip_whitespace();
  switch (next) {
    case Cursor::END:
      return cursor.fail_at_next("EOF while parsing a value", ErrorCategory::eof);
    case 'n':
      cursor.eat();
      if (!cursor.read_ident("ull")) return false;
      out = nullptr;
      return true;
    case 't':
      cursor.eat();
      if (!cursor.read_ident("rue")) return false;
      out = true;
      return true;
    case 'f':
      cursor.eat();
      if (!cursor.read_ident("alse")) return false;
      out = false;
      return true;
    case '"': {
      cursor.eat();
      std::string text;
      if (!cursor.read_string(text)) return false;
      out = std::move(text);
      return true;
    }
    case '[':
      return read_array(cursor, out);
    case '{':
      return read_object(cursor, out);
    default:
      break;
  }
  if (next == '-' || (next >= '0' && next <= '9')) {
    const bool positive = next != '-';
    // read_number() starts at the first digit, so the sign is eaten here and passed on as a flag.
    if (!positive) cursor.eat();
    Number number;
    if (!cursor.read_number(positive, number)) return false;
    out = number_value(number);
    return true;
  }
  return cursor.fail_at_next("expected value");
}

ReadResult read_value(std::string_view text) {
  Cursor cursor(text);
  nlohmann::json value;
  bool ok = read_value_at(cursor, value);
  if (ok && cursor.skip_whitespace() != Cursor::END)
    ok = cursor.fail_at_next("trailing characters");
  return finish(cursor, std::move(value), ok);
}

ReadResult read_first_value(std::string_view text) {
  Cursor cursor(text);
  nlohmann::json value;
  const bool ok = read_value_at(cursor, value);
  return finish(cursor, std::move(value), ok);
}

}  // namespace quarn::json
