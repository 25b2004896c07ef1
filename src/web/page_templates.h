// The page templates: loading every ".html" file of the template directory (and of its
// subdirectories, one level deep) once at start-up, and rendering a page by name into
// its HTTP answer. The loaded set is read-only; any number of threads may render at once.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "platform/http/message.h"
#include "platform/templates/template_set.h"

namespace quarn::web {

// Lists `dir` in the order the file system gives, takes each entry named "*.html"
// (and each such entry of a subdirectory, as "sub/name.html"), then reads, parses and
// links them. A directory that cannot be listed gives an empty set; the first file that
// cannot be opened, read or parsed, or a failed link, is the error.
std::variant<templates::TemplateSet, templates::Error> load_templates(const std::string& dir);

// 200 text/html with the rendered page, or 500 text/plain "Template error: " and the
// error's message (without its causes).
http::Response render_page(const templates::TemplateSet& set, std::string_view name,
                           const nlohmann::json& context);

}  // namespace quarn::web
