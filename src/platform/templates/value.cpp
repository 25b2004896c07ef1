/*
 * Carries JSON values through a rendering and turns them into text. A value either points at JSON
 * held elsewhere, optionally with a shared pointer that keeps it alive, or holds its own; a
 * non-null pointer is what tells the two apart. The free functions work on the plain JSON and
 * share nothing, and writing text and escaping it are separate steps.
 */
#include "platform/templates/value.h"

#include <cmath>
#include <utility>

namespace quarn::templates {

// Without `keep`, the caller has to make sure that `value` outlives the result and everything
// derived from it.
Value Value::borrow(const json& value, std::shared_ptr<const json> keep, bool safe) {
  Value v;
  v.ptr_ = &value;
  v.keep_ = std::move(keep);
  v.safe = safe;
  return v;
}

Value Value::own(json value, bool safe) {
  Value v;
  v.owned_ = std::move(value);
  v.safe = safe;
  return v;
}

// A borrowed part shares `keep_`, so it holds the whole surrounding document alive. An owned
// value's part is copied, since a pointer into `owned_` would dangle once this value goes. The
// safe mark is not passed on to parts.
Value Value::part(const json& element) const {
  if (ptr_) return borrow(element, keep_, false);
  return own(element);
}

// An owned value moves to the heap, where its address stays fixed however often the result is
// moved or copied. A borrowed one is returned as it is and lives no longer than it did before.
Value Value::stored() && {
  if (ptr_) return std::move(*this);
  auto shared = std::make_shared<const json>(std::move(owned_));
  const json& ref = *shared;
  return borrow(ref, std::move(shared), safe);
}

json Value::take() && {
  if (ptr_) return *ptr_;
  return std::move(owned_);
}

namespace {

void append_number(std::string& out, const json& value) {
  // JSON has no form for NaN and infinity and dump() would write them as null, so they are spelled
  // out here.
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (std::isnan(d)) {
      out += "NaN";
      return;
    }
    if (std::isinf(d)) {
      out += d < 0 ? "-inf" : "inf";
      return;
    }
  }
  out += value.dump();
}

}  // namespace

// Array items go through this same function, so strings inside arrays stay unquoted and a null
// leaves a gap: ["a", null, 1] becomes "[a, , 1]".
void append_text(std::string& out, const json& value) {
  switch (value.type()) {
    case json::value_t::string:
      out += value.get_ref<const std::string&>();
      break;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      append_number(out, value);
      break;
    case json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      break;
    case json::value_t::array: {
      out += '[';
      bool first = true;
      for (const json& item : value) {
        if (!first) out += ", ";
        first = false;
        append_text(out, item);
      }
      out += ']';
      break;
    }
    case json::value_t::object:
      out += "[object]";
      break;
    default:
      break;  // null, discarded, binary
  }
}

std::string to_text(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  std::string out;
  append_text(out, value);
  return out;
}

// Copies unchanged runs in one go; `start` is the first byte not yet written. For "a<b" the run
// "a" and the entity are written at index 1, `start` becomes 2 and the final append adds "b". Text
// that already holds entities is escaped again.
void append_escaped(std::string& out, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      case '\'':
        entity = "&#x27;";
        break;
      case '/':
        entity = "&#x2F;";
        break;
      default:
        continue;
    }
    out.append(text, start, i - start);
    out += entity;
    start = i + 1;
  }
  // When the last character was replaced, `start` equals the size, which append accepts as an
  // empty run.
  out.append(text, start, std::string_view::npos);
}

// Empty strings and containers, zero and null are false. The string "0" is true, and so is NaN, as
// it differs from 0.0.
bool truthy(const json& value) {
  switch (value.type()) {
    case json::value_t::boolean:
      return value.get<bool>();
    case json::value_t::number_integer:
      return value.get<std::int64_t>() != 0;
    case json::value_t::number_unsigned:
      return value.get<std::uint64_t>() != 0;
    case json::value_t::number_float:
      return value.get<double>() != 0.0;
    case json::value_t::string:
      return !value.get_ref<const std::string&>().empty();
    case json::value_t::array:
    case json::value_t::object:
      return !value.empty();
    default:
      return false;
  }
}

std::string describe(const json& value) {
  // The replace handler keeps dump() from throwing on a string that is not valid UTF-8.
  std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  constexpr std::size_t limit = 60;
  if (text.size() > limit) {
    // Steps back from a continuation byte so that no character is split: if a three-byte character
    // starts at byte 59, the cut moves from 60 to 59.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    text += "…";
  }
  return text;
}

std::string_view type_name(const json& value) {
  switch (value.type()) {
    case json::value_t::string:
      return "a string";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return "a number";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "an object";
    default:
      return "null";
  }
}

}  // namespace quarn::templates
