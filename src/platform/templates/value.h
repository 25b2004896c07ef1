// Values while rendering: a JSON value that is either borrowed (from the context, or
// from a variable's shared storage, which `keep` holds alive) or owned, plus a flag
// that marks it safe from escaping. Also the text form of values, HTML escaping and
// truthiness, shared by the renderer and the built-in filters.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quarn::templates {

using nlohmann::json;

class Value {
 public:
  Value() = default;
  static Value borrow(const json& value, std::shared_ptr<const json> keep = {}, bool safe = false);
  static Value own(json value, bool safe = false);

  const json& get() const { return ptr_ ? *ptr_ : owned_; }
  const json* operator->() const { return &get(); }
  // A part of this value (an element or member of get()), borrowed when this is.
  Value part(const json& element) const;
  // The same value in storage that outlives the expression: what variables hold.
  Value stored() &&;
  // The JSON value itself: moved out when owned, copied when borrowed.
  json take() &&;

  bool safe = false;

 private:
  const json* ptr_ = nullptr;  // null: the value is `owned_`
  std::shared_ptr<const json> keep_;
  json owned_;
};

// The text a value writes: strings as they are, numbers in JSON form, booleans as
// true/false, null as nothing, arrays as "[a, b]", objects as "[object]".
void append_text(std::string& out, const json& value);
std::string to_text(const json& value);
// Replaces & < > " ' / by &amp; &lt; &gt; &quot; &#x27; &#x2F;.
void append_escaped(std::string& out, std::string_view text);
bool truthy(const json& value);
// A value as error messages show it: its compact JSON, shortened when long.
std::string describe(const json& value);
// "a string", "a number", ...
std::string_view type_name(const json& value);

}  // namespace quarn::templates
