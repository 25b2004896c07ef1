/*
 * Turns a JSON tree into text by appending to one string that is passed down the recursion. The
 * pretty form only lays out non-empty arrays and objects and hands everything else to
 * append_compact, so scalars look the same in both forms. Strings and doubles have their own
 * writers, which can also be called without a JSON tree.
 */
#include "platform/json/writer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quarn::json {

namespace {

template <class Integer>
void append_integer(std::string& out, Integer value) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars cannot run
  // out of room and its error code needs no check.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void append_indent(std::string& out, int level) {
  out.append(static_cast<std::size_t>(level) * 2, ' ');
}

// `level` is the depth of the value itself: its children are indented at level + 1 and its closing
// bracket at level. The caller has already placed the text before the value, so nothing is
// indented before the opening bracket.
void append_pretty(std::string& out, const nlohmann::json& value, int level) {
  if (value.is_array() && !value.empty()) {
    out += '[';
    bool first = true;
    for (const nlohmann::json& element : value) {
      out += first ? "\n" : ",\n";
      first = false;
      append_indent(out, level + 1);
      append_pretty(out, element, level + 1);
    }
    out += '\n';
    append_indent(out, level);
    out += ']';
  } else if (value.is_object() && !value.empty()) {
    out += '{';
    bool first = true;
    for (const auto& [key, member] : value.get_ref<const nlohmann::json::object_t&>()) {
      out += first ? "\n" : ",\n";
      first = false;
      append_indent(out, level + 1);
      append_string(out, key);
      out += ": ";
      append_pretty(out, member, level + 1);
    }
    out += '\n';
    append_indent(out, level);
    out += '}';
  } else {
    append_compact(out, value);
  }
}

}  // namespace

// Unescaped bytes are copied in runs rather than one at a time. For a"b the quote at index 1
// flushes "a", moves `run` to 2 and adds the escape; the final append copies "b".
void append_string(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The unsigned cast matters: where char is signed, the bytes of non-ASCII characters would
    // compare as negative, fall below 0x20 and be escaped one by one.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out += HEX[c >> 4];
        out += HEX[c & 0xF];
    }
  }
  out.append(text.substr(run));
  out += '"';
}

void append_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // signbit is used because -0.0 < 0 is false. With the sign written and fabs applied, the digits
  // below carry no minus.
  if (std::signbit(value)) out += '-';
  value = std::fabs(value);
  if (value == 0) {
    out += "0.0";
    return;
  }
  // The shortest round-trip digits in scientific form ("1.2345e+02"), then our own layout.
  char buffer[40];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = scientific.find('e');
  std::string digits;
  // For 123.45 the text is "1.2345e+02", which gives digits "12345", exponent 2 and point 3,
  // meaning three digits stand before the decimal point.
  for (char c : scientific.substr(0, e))
    if (c != '.') digits += c;
  // atoi needs a terminated string, which a view into the buffer is not, hence the copy. It
  // accepts the leading plus and zeros, so "+02" is 2.
  const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits[0..point) lie before the decimal point

  if (point > 0 && point <= 16) {
    // All digits lie before the point, so zeros fill the gap and ".0" keeps the result from
    // looking like an integer: 1500 has digits "15" and point 4, giving "1500.0". In the other
    // branch 12.5 has point 2 and is split into "12" and "5".
    if (length <= point) {
      out += digits;
      out.append(static_cast<std::size_t>(point - length), '0');
      out += ".0";
    } else {
      out.append(digits, 0, static_cast<std::size_t>(point));
      out += '.';
      out.append(digits, static_cast<std::size_t>(point));
    }
  } else if (point > -5 && point <= 0) {
    // Zeros separate the point from the first digit: 0.0001 has point -3, so three zeros precede
    // the "1". The smallest value written this way is 1e-5, with point -4.
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    // The exponent is printed from the parsed integer, so it has no plus and no padding: 1e16 has
    // point 17 and becomes "1e16", while 1.5e-07 becomes "1.5e-7".
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    append_integer(out, exponent);
  }
}

std::string format_double(double value) {
  std::string out;
  append_double(out, value);
  return out;
}

void append_compact(std::string& out, const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
    case Type::discarded:
      out += "null";
      return;
    case Type::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Type::number_integer:
      append_integer(out, value.get<std::int64_t>());
      return;
    // Kept apart from the signed case so that values above the signed 64-bit maximum, such as
    // 18446744073709551615, come out exactly.
    case Type::number_unsigned:
      append_integer(out, value.get<std::uint64_t>());
      return;
    case Type::number_float:
      append_double(out, value.get<double>());
      return;
    case Type::string:
      append_string(out, value.get_ref<const std::string&>());
      return;
    case Type::array: {
      out += '[';
      bool first = true;
      for (const nlohmann::json& element : value) {
        if (!first) out += ',';
        first = false;
        append_compact(out, element);
      }
      out += ']';
      return;
    }
    case Type::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const nlohmann::json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        append_string(out, key);
        out += ':';
        append_compact(out, member);
      }
      out += '}';
      return;
    }
    case Type::binary: {
      // JSON has no byte strings; they are written as the array of their bytes.
      out += '[';
      bool first = true;
      for (std::uint8_t byte : value.get_binary()) {
        if (!first) out += ',';
        first = false;
        append_integer(out, static_cast<unsigned>(byte));
      }
      out += ']';
      return;
    }
  }
}

std::string write_compact(const nlohmann::json& value) {
  std::string out;
  append_compact(out, value);
  return out;
}

std::string write_pretty(const nlohmann::json& value) {
  std::string out;
  append_pretty(out, value, 0);
  return out;
}

}  // namespace quarn::json
