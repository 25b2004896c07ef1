/*
 * Implements the transformations and yes/no checks that templates call by name, together with the
 * two constant tables that publish them. find_filter and find_test hand out pointers into those
 * tables, and the caller then runs the entry's function with arguments already placed in numbered
 * slots. A filter reads its input from the Value it is given, builds the result apart from it and
 * assigns it back as the last step, so a failed call leaves the input as it was. Failure means
 * returning false with a message in `error`. No state is kept between calls.
 */
#include "platform/templates/builtins.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/sys/utf8.h"

namespace quarn::templates {

namespace {

// ---- helpers -------------------------------------------------------------------------

bool wrong_input(std::string& error, std::string_view filter, const json& value,
                 std::string_view expected) {
  error = "Filter `" + std::string(filter) + "` was called on an incorrect value: got `" +
          describe(value) + "` but expected " + std::string(expected);
  // The constant false lets a filter report and fail in one statement, `return wrong_input(...)`.
  return false;
}

bool wrong_arg(std::string& error, std::string_view filter, std::string_view arg, const json& value,
               std::string_view expected) {
  error = "Filter `" + std::string(filter) + "` received an incorrect type for arg `" +
          std::string(arg) + "`: got `" + describe(value) + "` but expected " +
          std::string(expected);
  return false;
}

// The string argument in `slot`, or `fallback` when it is left out.
bool string_arg(const FilterArgs& args, std::size_t slot, std::string_view filter,
                std::string_view arg, std::string_view fallback, std::string_view& out,
                std::string& error) {
  if (!args[slot]) {
    out = fallback;
    return true;
  }
  const json& v = args[slot]->get();
  if (!v.is_string()) return wrong_arg(error, filter, arg, v, "a string");
  // A view, not a copy: the text stays owned by the argument, which has to outlive the use of
  // `out`.
  out = v.get_ref<const std::string&>();
  return true;
}

// Floats are refused, even whole ones such as 2.0. The JSON library also answers true to
// is_number_integer for unsigned values, so the signed branch has to exclude them explicitly.
bool integer_of(const json& v, std::int64_t& out) {
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<std::int64_t>();
    return true;
  }
  if (v.is_number_unsigned()) {
    const std::uint64_t u = v.get<std::uint64_t>();
    // 9223372036854775807 still fits; one more would turn negative in the cast below, so it is
    // refused.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(u);
    return true;
  }
  return false;
}

// Integers too large for int64 get the same type error as text or a float. Ranges are left to the
// callers, which check or clamp the number themselves.
bool int_arg(const FilterArgs& args, std::size_t slot, std::string_view filter,
             std::string_view arg, std::int64_t fallback, std::int64_t& out, std::string& error) {
  if (!args[slot]) {
    out = fallback;
    return true;
  }
  if (!integer_of(args[slot]->get(), out))
    return wrong_arg(error, filter, arg, args[slot]->get(), "an integer");
  return true;
}

// In UTF-8 the bytes after the first of a character have the form 10xxxxxx, and 0xC0 keeps just
// those top two bits. For "é" (C3 A9), C3 gives C0, a start, and A9 gives 80, a continuation.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Counts the bytes that begin a character, so "é" counts as 1 although it has two bytes. A
// combining accent is a character of its own here.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += !is_continuation(c);
  return n;
}

// Splits valid UTF-8 into its characters.
std::vector<std::string_view> chars_of(std::string_view s) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < s.size();) {
    // Taking one byte unconditionally guarantees progress. The pieces are views into `s`, so they
    // are valid only as long as its text is.
    std::size_t j = i + 1;
    while (j < s.size() && is_continuation(s[j])) ++j;
    out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// Bytes from 0x80 up fall outside both letter ranges and pass through, which keeps multi-byte
// characters intact: 'a' (97) becomes 'A' (65), "é" stays "é".
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
bool ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The returned pointer reaches into `value` and must not be used once `value` has been reassigned.
// That is why the callers finish their output string first.
const std::string* string_input(Value& value, std::string_view filter, std::string& error) {
  if (!value->is_string()) {
    wrong_input(error, filter, value.get(), "a string");
    return nullptr;
  }
  return &value->get_ref<const std::string&>();
}

// ---- filters ---------------------------------------------------------------------------

bool f_safe(Value& value, const FilterArgs&, std::string&) {
  value.safe = true;
  return true;
}

// Values that are not strings are turned into text first, then escaped. The current `value.safe`
// is not consulted, so text already marked safe goes through append_escaped like any other.
bool f_escape(Value& value, const FilterArgs&, std::string&) {
  std::string out;
  if (value->is_string()) {
    append_escaped(out, value->get_ref<const std::string&>());
  } else {
    append_escaped(out, to_text(value.get()));
  }
  value = Value::own(std::move(out), true);
  return true;
}

// Leaves the value untouched and reports success. It gives the `default` row of FILTERS a callable
// function, while the row itself carries the parameter name and the required flag.
bool f_default(Value&, const FilterArgs&, std::string&) { return true; }

// Converts byte by byte, so `convert` has to leave bytes of multi-byte characters alone, as
// ascii_upper and ascii_lower do. Being a template argument, it is fixed for each instantiation.
template <char (*convert)(char)>
bool map_chars(Value& value, std::string_view filter, std::string& error) {
  const std::string* s = string_input(value, filter, error);
  if (!s) return false;
  std::string out = *s;
  for (char& c : out) c = convert(c);
  value = Value::own(std::move(out));
  return true;
}

bool f_upper(Value& v, const FilterArgs&, std::string& e) {
  return map_chars<ascii_upper>(v, "upper", e);
}
bool f_lower(Value& v, const FilterArgs&, std::string& e) {
  return map_chars<ascii_lower>(v, "lower", e);
}

// Raises the first byte and lowers all the others, so "hELLO wORLD" becomes "Hello world". If the
// text starts with a non-ASCII letter, that letter keeps its case: "éCOLE" becomes "école".
bool f_capitalize(Value& value, const FilterArgs&, std::string& error) {
  const std::string* s = string_input(value, "capitalize", error);
  if (!s) return false;
  std::string out = *s;
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = i == 0 ? ascii_upper(out[i]) : ascii_lower(out[i]);
  value = Value::own(std::move(out));
  return true;
}

bool f_title(Value& value, const FilterArgs&, std::string& error) {
  const std::string* s = string_input(value, "title", error);
  if (!s) return false;
  std::string out = *s;
  bool in_word = false;
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Apostrophes, digits, underscores and non-ASCII bytes continue a word, so "don't" becomes
    // "Don't" and not "Don'T", and "3rd" stays "3rd". Other characters end it: "foo-bar" becomes
    // "Foo-Bar".
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '\'' || u >= 0x80;
    if (word) {
      c = in_word ? ascii_lower(c) : ascii_upper(c);
    }
    in_word = word;
  }
  value = Value::own(std::move(out));
  return true;
}

bool f_trim(Value& value, const FilterArgs&, std::string& error) {
  const std::string* s = string_input(value, "trim", error);
  if (!s) return false;
  // The explicit std::string copies the trimmed part before the assignment replaces the text it
  // was taken from.
  value = Value::own(std::string(sys::trim_unicode_whitespace(*s)));
  return true;
}

// Strings are measured in characters rather than bytes, arrays in elements and objects in members.
// Null, numbers and booleans are errors, not length 0.
bool f_length(Value& value, const FilterArgs&, std::string& error) {
  const json& v = value.get();
  std::size_t n;
  if (v.is_string()) {
    n = char_count(v.get_ref<const std::string&>());
  } else if (v.is_array() || v.is_object()) {
    n = v.size();
  } else {
    return wrong_input(error, "length", v, "an array, an object or a string");
  }
  value = Value::own(static_cast<std::int64_t>(n));
  return true;
}

bool f_replace(Value& value, const FilterArgs& args, std::string& error) {
  const std::string* s = string_input(value, "replace", error);
  if (!s) return false;
  std::string_view from, to;
  if (!string_arg(args, 0, "replace", "from", "", from, error)) return false;
  if (!string_arg(args, 1, "replace", "to", "", to, error)) return false;
  std::string out;
  // The empty pattern needs its own branch, because in the search loop below `start` would never
  // move past an empty match.
  if (from.empty()) {
    // An empty pattern matches before every character and at the end.
    for (std::string_view c : chars_of(*s)) {
      // With `to` as "-", the input "ab" becomes "-a-b-", and an empty input becomes "-".
      out += to;
      out += c;
    }
    out += to;
  } else {
    std::size_t start = 0;
    // Searching resumes after each match, so matches don't overlap and inserted text is never
    // searched again. Replacing "aa" by "b" in "aaa" matches at 0, sets `start` to 2 and appends
    // the remaining "a", giving "ba".
    for (std::size_t at = s->find(from); at != std::string::npos; at = s->find(from, start)) {
      out.append(*s, start, at - start);
      out += to;
      start = at + from.size();
    }
    out.append(*s, start, std::string::npos);
  }
  value = Value::own(std::move(out));
  return true;
}

bool f_join(Value& value, const FilterArgs& args, std::string& error) {
  const json& v = value.get();
  if (!v.is_array()) return wrong_input(error, "join", v, "an array");
  std::string_view sep;
  if (!string_arg(args, 0, "join", "sep", "", sep, error)) return false;
  std::string out;
  // A flag is needed because an empty `out` doesn't prove that no item was written: ["", "a"]
  // joined with "," must give ",a".
  bool first = true;
  for (const json& item : v) {
    if (!first) out += sep;
    first = false;
    append_text(out, item);
  }
  value = Value::own(std::move(out));
  return true;
}

bool first_or_last(Value& value, bool last, std::string& error) {
  const json& v = value.get();
  if (!v.is_array()) return wrong_input(error, last ? "last" : "first", v, "an array");
  if (v.empty()) {
    // An empty array yields an empty string instead of an error, so templates can take the first
    // or last item without testing the size.
    value = Value::own("");
    return true;
  }
  value = value.part(last ? v.back() : v.front());
  return true;
}

bool f_first(Value& v, const FilterArgs&, std::string& e) { return first_or_last(v, false, e); }
bool f_last(Value& v, const FilterArgs&, std::string& e) { return first_or_last(v, true, e); }

// Strings are reversed by character, since reversing bytes would break multi-byte sequences: "aé"
// becomes "éa". Arrays are copied element by element in reverse order.
bool f_reverse(Value& value, const FilterArgs&, std::string& error) {
  const json& v = value.get();
  if (v.is_string()) {
    std::vector<std::string_view> chars = chars_of(v.get_ref<const std::string&>());
    std::string out;
    out.reserve(v.get_ref<const std::string&>().size());
    for (auto it = chars.rbegin(); it != chars.rend(); ++it) out += *it;
    value = Value::own(std::move(out));
    return true;
  }
  if (!v.is_array()) return wrong_input(error, "reverse", v, "an array or a string");
  json out = json::array();
  for (auto it = v.rbegin(); it != v.rend(); ++it) out.push_back(*it);
  value = Value::own(std::move(out));
  return true;
}

// The value at a dotted attribute path ("a.b"), or null when a step is missing.
const json* attribute_of(const json& item, std::string_view path) {
  const json* cur = &item;
  while (true) {
    const std::size_t dot = path.find('.');
    const std::string key(path.substr(0, dot));
    // Only objects can be stepped into, so a path that meets an array, a string or null counts as
    // missing.
    if (!cur->is_object()) return nullptr;
    auto it = cur->find(key);
    if (it == cur->end()) return nullptr;
    cur = &*it;
    // The last step returns whatever is stored there. An attribute that exists with the value null
    // gives a pointer to a JSON null, not a null pointer.
    if (dot == std::string_view::npos) return cur;
    path.remove_prefix(dot + 1);
  }
}

// Integers and floats share class 0 and may be mixed in one sort. Null, arrays and objects get -1,
// which f_sort refuses.
int sort_class(const json& v) {
  if (v.is_number()) return 0;
  if (v.is_string()) return 1;
  if (v.is_boolean()) return 2;
  return -1;
}

bool f_sort(Value& value, const FilterArgs& args, std::string& error) {
  const json& v = value.get();
  if (!v.is_array()) return wrong_input(error, "sort", v, "an array");
  std::string_view attribute;
  if (!string_arg(args, 0, "sort", "attribute", "", attribute, error)) return false;
  // Both pointers refer to elements inside `value`, so sorting moves pointers rather than JSON
  // items. The array must stay unchanged until `out` has been filled.
  std::vector<std::pair<const json*, const json*>> keyed;  // (sort key, item)
  keyed.reserve(v.size());
  // -2 means that no key has been seen yet. The first key sets the class and later ones must match
  // it: for [1, "a"] the class is 0, then 1 arrives and the filter fails.
  int cls = -2;
  for (const json& item : v) {
    const json* key = &item;
    if (!attribute.empty()) {
      key = attribute_of(item, attribute);
      if (!key) {
        error = "Filter `sort` could not find the attribute `" + std::string(attribute) + "` in `" +
                describe(item) + "`";
        return false;
      }
    }
    const int c = sort_class(*key);
    if (c < 0 || (cls >= 0 && c != cls)) {
      error = "Filter `sort` can only sort numbers, strings or booleans of one kind, got `" +
              describe(*key) + "`";
      return false;
    }
    cls = c;
    keyed.emplace_back(key, &item);
  }
  // A stable sort keeps items with equal keys in input order, which shows when sorting objects by
  // an attribute.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    // Comparing as double orders integers and floats together, so [2, 1.5] becomes [1.5, 2].
    if (a.first->is_number())
      return a.first->template get<double>() < b.first->template get<double>();
    // Strings compare by byte value, so "Z" comes before "a"; false comes before true.
    return *a.first < *b.first;
  });
  json out = json::array();
  for (const auto& entry : keyed) out.push_back(*entry.second);
  value = Value::own(std::move(out));
  return true;
}

bool f_truncate(Value& value, const FilterArgs& args, std::string& error) {
  const std::string* s = string_input(value, "truncate", error);
  if (!s) return false;
  std::int64_t length;
  if (!int_arg(args, 0, "truncate", "length", 255, length, error)) return false;
  std::string_view end;
  if (!string_arg(args, 1, "truncate", "end", "…", end, error)) return false;
  // Without this, a negative length would become a huge unsigned number in the cast below and
  // nothing would be cut.
  if (length < 0) length = 0;
  const std::size_t keep = static_cast<std::size_t>(length);
  // Text that fits is returned as it is, without `end`.
  if (char_count(*s) <= keep) return true;
  std::size_t cut = 0;
  // Advances `cut` by one whole character per round, so the cut never lands inside a multi-byte
  // sequence. `end` is added on top of `length`: "abcdef" with length 3 gives "abc…", four
  // characters.
  for (std::size_t n = 0; n < keep; ++n) {
    ++cut;
    while (cut < s->size() && is_continuation((*s)[cut])) ++cut;
  }
  std::string out = s->substr(0, cut);
  out += end;
  value = Value::own(std::move(out));
  return true;
}

bool f_wordcount(Value& value, const FilterArgs&, std::string& error) {
  const std::string* s = string_input(value, "wordcount", error);
  if (!s) return false;
  std::int64_t words = 0;
  bool in_word = false;
  for (char c : *s) {
    const bool space = ascii_space(c);
    // A word is counted where it starts, so runs of spaces and spaces at either end add nothing: "
    // a b " gives 2. Just ASCII whitespace separates words.
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  value = Value::own(words);
  return true;
}

bool f_striptags(Value& value, const FilterArgs&, std::string& error) {
  const std::string* s = string_input(value, "striptags", error);
  if (!s) return false;
  std::string out;
  std::size_t i = 0;
  while (i < s->size()) {
    if ((*s)[i] == '<') {
      // Comments are tried before tags because they may contain '>'. In "<!-- a > b -->x" the tag
      // rule would stop at the first '>' and leave " b -->x"; this branch leaves "x". A comment
      // that is never closed falls through to the tag rule.
      if (s->compare(i, 4, "<!--") == 0) {
        const std::size_t close = s->find("-->", i + 4);
        if (close != std::string::npos) {
          i = close + 3;
          continue;
        }
      }
      const std::size_t close = s->find('>', i + 1);
      if (close != std::string::npos) {
        i = close + 1;
        continue;
      }
    }
    // Also reached by a '<' with no '>' after it, which is kept as plain text, so "1 < 2" comes
    // out unchanged.
    out += (*s)[i++];
  }
  value = Value::own(std::move(out));
  return true;
}

bool f_urlencode(Value& value, const FilterArgs&, std::string& error) {
  const std::string* s = string_input(value, "urlencode", error);
  if (!s) return false;
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s->size());
  for (char c : *s) {
    const unsigned char u = static_cast<unsigned char>(c);
    // '/' is kept so that a whole path can be encoded while its separators survive.
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
        u == '_' || u == '.' || u == '~' || u == '/') {
      out += c;
    } else {
      // Each byte is written as its high and then its low four bits: a space (0x20) becomes %20,
      // and "é" becomes %C3%A9.
      out += '%';
      out += hex[u >> 4];
      out += hex[u & 15];
    }
  }
  value = Value::own(std::move(out));
  return true;
}

bool f_json_encode(Value& value, const FilterArgs& args, std::string& error) {
  bool pretty = false;
  if (args[0]) {
    if (!args[0]->get().is_boolean())
      return wrong_arg(error, "json_encode", "pretty", args[0]->get(), "a boolean");
    pretty = args[0]->get().get<bool>();
  }
  // An indent of -1 writes everything on one line, 2 spreads it over indented lines. The `replace`
  // handler puts U+FFFD in place of invalid UTF-8, where the library's default would throw; other
  // non-ASCII text is written unescaped.
  value = Value::own(value->dump(pretty ? 2 : -1, ' ', false, json::error_handler_t::replace));
  return true;
}

bool f_round(Value& value, const FilterArgs& args, std::string& error) {
  const json& v = value.get();
  if (!v.is_number()) return wrong_input(error, "round", v, "a number");
  std::string_view method;
  if (!string_arg(args, 0, "round", "method", "common", method, error)) return false;
  std::int64_t precision;
  if (!int_arg(args, 1, "round", "precision", 0, precision, error)) return false;
  // `args[1]` can be dereferenced here: when it is left out, the precision is 0 and this check
  // passes.
  if (precision < 0 || precision > 15)
    return wrong_arg(error, "round", "precision", args[1]->get(), "an integer from 0 to 15");
  // Scaling moves the wanted digits in front of the decimal point. For 1.25 with precision 1, x is
  // 12.5, "common" rounds to 13 and the result is 1.3, while "floor" gives 1.2. Halves go away
  // from zero, so -2.5 becomes -3.
  const double scale = std::pow(10.0, static_cast<double>(precision));
  const double x = v.get<double>() * scale;
  double r;
  if (method == "common") {
    r = std::round(x);
  } else if (method == "ceil") {
    r = std::ceil(x);
  } else if (method == "floor") {
    r = std::floor(x);
  } else {
    error = "Filter `round` received an incorrect value for arg `method`: got `" +
            std::string(method) + "` but expected common, ceil or floor";
    return false;
  }
  // The result is a double even when the input was an integer.
  value = Value::own(r / scale);
  return true;
}

// Parses an optionally signed integer in `base`; the whole text must be used.
bool parse_int(std::string_view text, int base, std::int64_t& out) {
  // The sign is taken off before the prefix, so "-0x1F" in base 16 reads as -31. `out` is written
  // on success only.
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // A prefix is accepted just for its own base; in base 10 the text "0x1F" fails at the 'x'.
  if (base == 16 && (text.substr(0, 2) == "0x" || text.substr(0, 2) == "0X")) text.remove_prefix(2);
  if (base == 8 && (text.substr(0, 2) == "0o" || text.substr(0, 2) == "0O")) text.remove_prefix(2);
  if (base == 2 && (text.substr(0, 2) == "0b" || text.substr(0, 2) == "0B")) text.remove_prefix(2);
  // Catches empty text, a lone sign, a prefix without digits and a second sign as in "--5".
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  // Parsing the magnitude as unsigned leaves room for 9223372036854775808, which is valid after a
  // minus sign but too large for int64.
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    // The negative range reaches one further than the positive one. That extra value is assigned
    // directly, because its magnitude can't be held in an int64 and then negated.
    if (magnitude > limit + 1) return false;
    out = magnitude == limit + 1 ? std::numeric_limits<std::int64_t>::min()
                                 : -static_cast<std::int64_t>(magnitude);
  } else {
    if (magnitude > limit) return false;
    out = static_cast<std::int64_t>(magnitude);
  }
  return true;
}

bool parse_double(std::string_view text, double& out) {
  // std::from_chars accepts a leading '-' but not a '+'.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // Text with a valid start such as "1.5x" fails here although `out` has already been set to 1.5,
  // so callers must ignore or reset `out` after a failure.
  return ec == std::errc() && end == text.data() + text.size();
}

std::string_view ascii_trim(std::string_view s) {
  while (!s.empty() && ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

// Drops the fraction towards zero, so -2.7 becomes -2. Infinities and NaN, which parse_double can
// produce from text, are refused.
bool double_to_int(double d, std::int64_t& out) {
  if (!std::isfinite(d)) return false;
  const double t = std::trunc(d);
  // Both bounds are exact doubles: -2^63 is a valid int64 and 2^63 is the first value beyond it,
  // hence `<` on one side and `>=` on the other. Casting a double outside this range would be
  // undefined behaviour.
  if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return false;
  out = static_cast<std::int64_t>(t);
  return true;
}

bool f_int(Value& value, const FilterArgs& args, std::string& error) {
  std::int64_t fallback;
  if (!int_arg(args, 0, "int", "default", 0, fallback, error)) return false;
  std::int64_t base;
  if (!int_arg(args, 1, "int", "base", 10, base, error)) return false;
  // Only a base given by the caller can fail this check, since the default 10 passes, so `args[1]`
  // is not null below.
  if (base < 2 || base > 36)
    return wrong_arg(error, "int", "base", args[1]->get(), "an integer from 2 to 36");
  const json& v = value.get();
  // Bad arguments are errors, but an input that can't be converted, including null, booleans,
  // arrays and objects, quietly gives the fallback.
  std::int64_t out = fallback;
  if (v.is_number_float()) {
    if (!double_to_int(v.get<double>(), out)) out = fallback;
  } else if (v.is_number()) {
    if (!integer_of(v, out)) out = fallback;
  } else if (v.is_string()) {
    const std::string_view text = ascii_trim(v.get_ref<const std::string&>());
    double d;
    if (!parse_int(text, static_cast<int>(base), out)) {
      // Decimal notation is tried in base 10 only: "42.9" gives 42 and "1e3" gives 1000. The order
      // of the && chain matters, because `d` is set only once parse_double has succeeded.
      if (!(base == 10 && parse_double(text, d) && double_to_int(d, out))) out = fallback;
    }
  }
  value = Value::own(out);
  return true;
}

bool f_float(Value& value, const FilterArgs& args, std::string& error) {
  double fallback = 0.0;
  if (args[0]) {
    if (!args[0]->get().is_number())
      return wrong_arg(error, "float", "default", args[0]->get(), "a number");
    fallback = args[0]->get().get<double>();
  }
  const json& v = value.get();
  double out = fallback;
  if (v.is_number()) {
    out = v.get<double>();
  } else if (v.is_string()) {
    // The reset is needed because parse_double may have changed `out` before failing.
    if (!parse_double(ascii_trim(v.get_ref<const std::string&>()), out)) out = fallback;
  }
  value = Value::own(out);
  return true;
}

bool f_abs(Value& value, const FilterArgs&, std::string& error) {
  const json& v = value.get();
  // Tested before is_number_integer, which is true for unsigned values too; reading a large one as
  // int64 would change it.
  if (v.is_number_unsigned()) return true;
  if (v.is_number_integer()) {
    const std::int64_t i = v.get<std::int64_t>();
    if (i == std::numeric_limits<std::int64_t>::min()) {
      // The smallest int64 has no positive counterpart in that type. Converting it to uint64 wraps
      // modulo 2^64 to exactly its magnitude, 9223372036854775808.
      value = Value::own(static_cast<std::uint64_t>(i));
    } else {
      value = Value::own(i < 0 ? -i : i);
    }
    return true;
  }
  if (v.is_number_float()) {
    value = Value::own(std::fabs(v.get<double>()));
    return true;
  }
  return wrong_input(error, "abs", v, "a number");
}

bool f_slice(Value& value, const FilterArgs& args, std::string& error) {
  const json& v = value.get();
  if (!v.is_array()) return wrong_input(error, "slice", v, "an array");
  const std::int64_t size = static_cast<std::int64_t>(v.size());
  std::int64_t start, end;
  if (!int_arg(args, 0, "slice", "start", 0, start, error)) return false;
  if (!int_arg(args, 1, "slice", "end", size, end, error)) return false;
  // Negative positions count from the end, and those before the start become 0. With 4 elements,
  // start -2 becomes 2 and end -1 becomes 3, which selects the third element alone.
  if (start < 0) start = std::max<std::int64_t>(0, size + start);
  if (end < 0) end = std::max<std::int64_t>(0, size + end);
  start = std::min(start, size);
  end = std::min(end, size);
  json out = json::array();
  // Runs zero times when `start` is not below `end`, so reversed or out-of-range bounds give an
  // empty array.
  for (std::int64_t i = start; i < end; ++i) out.push_back(v[static_cast<std::size_t>(i)]);
  value = Value::own(std::move(out));
  return true;
}

bool f_split(Value& value, const FilterArgs& args, std::string& error) {
  const std::string* s = string_input(value, "split", error);
  if (!s) return false;
  std::string_view pat;
  if (!string_arg(args, 0, "split", "pat", "", pat, error)) return false;
  json out = json::array();
  if (pat.empty()) {
    // An empty pattern matches before every character and at the end.
    out.push_back("");
    for (std::string_view c : chars_of(*s)) out.push_back(std::string(c));
    out.push_back("");
  } else {
    std::size_t start = 0;
    for (std::size_t at = s->find(pat); at != std::string::npos; at = s->find(pat, start)) {
      out.push_back(s->substr(start, at - start));
      start = at + pat.size();
    }
    // The rest after the last match is added even when it is empty, so "a,b," split at "," gives
    // "a", "b", "". Text without a match comes back as a single element.
    out.push_back(s->substr(start));
  }
  value = Value::own(std::move(out));
  return true;
}

// The parameter names must stand in the order in which the function reads its slots; f_round, for
// example, takes the method from slot 0 and the precision from slot 1. In the required mask, 3
// (binary 11) demands both parameters of `replace`, and 1 demands just the first.
constexpr FilterDef FILTERS[] = {
    {"safe", FilterKind::safety, {}, 0, f_safe},
    {"escape", FilterKind::safety, {}, 0, f_escape},
    {"e", FilterKind::safety, {}, 0, f_escape},
    {"upper", FilterKind::plain, {}, 0, f_upper},
    {"lower", FilterKind::plain, {}, 0, f_lower},
    {"capitalize", FilterKind::plain, {}, 0, f_capitalize},
    {"title", FilterKind::plain, {}, 0, f_title},
    {"trim", FilterKind::plain, {}, 0, f_trim},
    {"length", FilterKind::plain, {}, 0, f_length},
    {"default", FilterKind::default_value, {"value", ""}, 1, f_default},
    {"replace", FilterKind::plain, {"from", "to"}, 3, f_replace},
    {"join", FilterKind::plain, {"sep", ""}, 0, f_join},
    {"first", FilterKind::plain, {}, 0, f_first},
    {"last", FilterKind::plain, {}, 0, f_last},
    {"reverse", FilterKind::plain, {}, 0, f_reverse},
    {"sort", FilterKind::plain, {"attribute", ""}, 0, f_sort},
    {"truncate", FilterKind::plain, {"length", "end"}, 0, f_truncate},
    {"wordcount", FilterKind::plain, {}, 0, f_wordcount},
    {"striptags", FilterKind::plain, {}, 0, f_striptags},
    {"urlencode", FilterKind::plain, {}, 0, f_urlencode},
    {"json_encode", FilterKind::plain, {"pretty", ""}, 0, f_json_encode},
    {"round", FilterKind::plain, {"method", "precision"}, 0, f_round},
    {"int", FilterKind::plain, {"default", "base"}, 0, f_int},
    {"float", FilterKind::plain, {"default", ""}, 0, f_float},
    {"abs", FilterKind::plain, {}, 0, f_abs},
    {"slice", FilterKind::plain, {"start", "end"}, 0, f_slice},
    {"split", FilterKind::plain, {"pat", ""}, 1, f_split},
};

// ---- tests -----------------------------------------------------------------------------

bool t_string(const json& v, const std::vector<Value>&, bool& result, std::string&) {
  result = v.is_string();
  return true;
}

bool t_number(const json& v, const std::vector<Value>&, bool& result, std::string&) {
  result = v.is_number();
  return true;
}

bool parity(const json& v, std::string_view test, bool& odd, std::string& error) {
  if (v.is_number_float()) {
    // fmod keeps the sign of its first operand, so -3.0 gives -1.0 and needs fabs. 3.5 gives 1.5
    // and is not odd.
    odd = std::fabs(std::fmod(v.get<double>(), 2.0)) == 1.0;
    return true;
  }
  if (v.is_number_unsigned()) {
    odd = v.get<std::uint64_t>() % 2 == 1;
    return true;
  }
  if (v.is_number_integer()) {
    // Compared with 0 rather than 1 because -3 % 2 is -1.
    odd = v.get<std::int64_t>() % 2 != 0;
    return true;
  }
  error =
      "Test `" + std::string(test) + "` was called on `" + describe(v) + "`, which is not a number";
  return false;
}

bool t_odd(const json& v, const std::vector<Value>&, bool& result, std::string& error) {
  bool odd = false;
  if (!parity(v, "odd", odd, error)) return false;
  result = odd;
  return true;
}

bool t_even(const json& v, const std::vector<Value>&, bool& result, std::string& error) {
  bool odd = false;
  if (!parity(v, "even", odd, error)) return false;
  // A float with a fraction is neither odd nor even.
  result = !odd && !(v.is_number_float() && std::fmod(v.get<double>(), 2.0) != 0.0);
  return true;
}

bool t_starting_with(const json& v, const std::vector<Value>& args, bool& result,
                     std::string& error) {
  if (!v.is_string()) {
    error = "Test `starting_with` was called on `" + describe(v) + "`, which is not a string";
    return false;
  }
  // Relies on the caller having passed the one argument that the TESTS row asks for; the size of
  // `args` is not checked here.
  const json& prefix = args[0].get();
  if (!prefix.is_string()) {
    error = "Test `starting_with` needs a string argument, got `" + describe(prefix) + "`";
    return false;
  }
  const std::string& s = v.get_ref<const std::string&>();
  const std::string& p = prefix.get_ref<const std::string&>();
  // compare shortens its range to the end of `s`, so a prefix longer than the text simply doesn't
  // match. An empty prefix matches every string.
  result = s.compare(0, p.size(), p) == 0 && s.size() >= p.size();
  return true;
}

// The null entries are found by find_test like the others, so a caller has to check `apply` before
// calling through it.
constexpr TestDef TESTS[] = {
    {"defined", 0, nullptr},
    {"undefined", 0, nullptr},
    {"string", 0, t_string},
    {"number", 0, t_number},
    {"odd", 0, t_odd},
    {"even", 0, t_even},
    {"starting_with", 1, t_starting_with},
};

}  // namespace

// Names are matched exactly, including case, and an unknown name gives null. The pointer refers to
// a constant table, so it stays valid for the whole run and must not be freed.
const FilterDef* find_filter(std::string_view name) {
  for (const FilterDef& f : FILTERS) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

const TestDef* find_test(std::string_view name) {
  for (const TestDef& t : TESTS) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

}  // namespace quarn::templates
