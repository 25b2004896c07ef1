// The template parser: turns one template's text into its tree (ast.h). Errors come
// back as a message with the line and column and the offending line, or as "Block `x`
// is duplicated" / "Macro `x` is duplicated"; the caller adds which file failed.
#pragma once

#include <boost/system/result.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "platform/templates/ast.h"
#include "platform/templates/error.h"

namespace quarn::templates {

// How deep statements and expressions may nest (bounds the recursion of parsing
// and rendering).
inline constexpr int MAX_NESTING = 64;

boost::system::result<std::unique_ptr<Template>, Error> parse_template(std::string name,
                                                                       std::string path,
                                                                       std::string_view source);

}  // namespace quarn::templates
