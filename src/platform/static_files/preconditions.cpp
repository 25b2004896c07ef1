/*
 * Turns a request's header lines into a Preconditions value, then compares that value with a
 * file's modification time. Reading only collects text; dates are parsed during evaluation, so a
 * malformed one matters only if its rule is reached. The if-range check stands apart from
 * evaluate_preconditions and decides just whether a range counts. Nothing is kept between calls.
 */
#include "platform/static_files/preconditions.h"

#include <string_view>

#include "platform/http/http_date.h"

namespace quarn::static_files {

namespace {

// Every field line of `name`, joined as one list; none when there is no such line
// or every line is empty. Values come without surrounding blanks (the parser strips
// them).
std::optional<std::string> list_header(const http::Headers& headers, std::string_view name) {
  std::optional<std::string> joined;
  for (const http::Header& header : headers) {
    if (!http::ascii_iequals(header.name, name)) continue;
    // An empty line must not set `joined`: a present if_match other than "*" fails the request.
    if (header.value.empty()) continue;
    if (joined) {
      *joined += ", ";
      *joined += header.value;
    } else {
      joined = header.value;
    }
  }
  return joined;
}

// The one field line of `name`; several lines give a value that is no date.
std::optional<std::string> single_header(const http::Headers& headers, std::string_view name) {
  std::optional<std::string> value;
  for (const http::Header& header : headers) {
    if (!http::ascii_iequals(header.name, name)) continue;
    // Present rather than nullopt: a repeated if-range must reach the date check, since
    // if_range_holds takes nullopt as true.
    if (value) return std::string();
    value = header.value;
  }
  return value;
}

std::optional<std::int64_t> date_of(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return http::parse_http_date(*value);
}

}  // namespace

Preconditions read_preconditions(const http::Headers& headers) {
  Preconditions conditions;
  conditions.if_match = list_header(headers, "if-match");
  conditions.if_unmodified_since = single_header(headers, "if-unmodified-since");
  conditions.if_none_match = list_header(headers, "if-none-match");
  conditions.if_modified_since = single_header(headers, "if-modified-since");
  conditions.if_range = single_header(headers, "if-range");
  return conditions;
}

PreconditionOutcome evaluate_preconditions(const Preconditions& conditions, std::int64_t modified) {
  if (conditions.if_match) {
    if (*conditions.if_match != "*") return PreconditionOutcome::failed;
  } else if (auto since = date_of(conditions.if_unmodified_since)) {
    // Equality passes: with a date of 1000, a file modified at 1000 goes on and one at 1001 fails.
    if (modified > *since) return PreconditionOutcome::failed;
  }
  // Reached only once the checks above pass, so failed wins over not_modified.
  if (conditions.if_none_match) {
    if (*conditions.if_none_match == "*") return PreconditionOutcome::not_modified;
  } else if (auto since = date_of(conditions.if_modified_since)) {
    if (modified <= *since) return PreconditionOutcome::not_modified;
  }
  return PreconditionOutcome::proceed;
}

bool if_range_holds(const std::optional<std::string>& if_range, std::int64_t modified,
                    std::int64_t now) {
  if (!if_range) return true;
  std::optional<std::int64_t> date = http::parse_http_date(*if_range);
  // With `modified` and the date both 1000, `now` = 1000 gives false and 1001 gives true.
  return date && *date == modified && modified < now;
}

}  // namespace quarn::static_files
