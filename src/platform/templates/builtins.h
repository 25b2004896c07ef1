// The built-in filters and tests, looked up by name when a template is parsed.
// Filters take their arguments by name; the parser maps each to its parameter slot,
// so a call at render time is one function call with the slots filled in. All are
// pure functions of their arguments.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/templates/value.h"

namespace quarn::templates {

inline constexpr std::size_t MAX_FILTER_PARAMS = 2;

// The argument of each parameter slot, or null when the call leaves it out.
using FilterArgs = std::array<const Value*, MAX_FILTER_PARAMS>;
// Replaces `value` by the filter's result; on failure fills `error` and returns false.
using FilterFn = bool (*)(Value& value, const FilterArgs& args, std::string& error);

enum class FilterKind {
  plain,          // the result is never marked safe
  safety,         // `safe` and `escape`: the filter marks its result safe itself
  default_value,  // `default`: answered by the renderer, which must see undefined values
};

struct FilterDef {
  std::string_view name;
  FilterKind kind;
  std::array<std::string_view, MAX_FILTER_PARAMS> params;  // "" for an unused slot
  unsigned required;                                       // bit i: parameter i must be given
  FilterFn apply;
};

// Sets `result`; on failure fills `error` and returns false.
using TestFn = bool (*)(const json& value, const std::vector<Value>& args, bool& result,
                        std::string& error);

struct TestDef {
  std::string_view name;
  std::size_t arg_count;
  TestFn apply;  // null for `defined` and `undefined`, which the renderer answers
};

const FilterDef* find_filter(std::string_view name);
const TestDef* find_test(std::string_view name);

}  // namespace quarn::templates
