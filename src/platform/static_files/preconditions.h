// The conditional request headers of a file request, judged against the file's
// modification time, its only validator (the service sends `last-modified` and no
// entity tag). Pure and thread-safe; times are whole seconds since the Unix epoch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/http/message.h"

namespace quarn::static_files {

// The headers as the client sent them. A list header (if-match, if-none-match) sent
// in several field lines is joined as one list; a date header sent more than once
// is not a date.
struct Preconditions {
  std::optional<std::string> if_match;
  std::optional<std::string> if_unmodified_since;
  std::optional<std::string> if_none_match;
  std::optional<std::string> if_modified_since;
  std::optional<std::string> if_range;
};

Preconditions read_preconditions(const http::Headers& headers);

enum class PreconditionOutcome { proceed, not_modified, failed };

// For a GET or HEAD of an existing file, in the order of RFC 9110 13.2.2:
//  1. if-match: only "*" matches (there is no entity tag); else failed (412);
//  2. without if-match, if-unmodified-since: failed when the file is newer than
//     the date; ignored when it is not one date;
//  3. if-none-match: "*" gives not_modified (304); a list of tags matches nothing;
//  4. without if-none-match, if-modified-since: not_modified when the file is not
//     newer than the date; ignored when it is not one date.
PreconditionOutcome evaluate_preconditions(const Preconditions& conditions, std::int64_t modified);

// Whether a `range` header may be served as a range: true without `if-range`, and
// for an if-range date that is exactly the file's modification time while that time
// lies in an earlier second than `now` (within the current second the file may
// still change unseen, so the date is no strong validator then). An entity tag, or
// anything else, never matches: the whole file is sent.
bool if_range_holds(const std::optional<std::string>& if_range, std::int64_t modified,
                    std::int64_t now);

}  // namespace quarn::static_files
