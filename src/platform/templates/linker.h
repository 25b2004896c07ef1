// Links the parsed templates of a set to each other: every template's chain of
// parents (which must all be loaded and must not run in a circle), the definitions
// of its blocks along that chain, and the files its macros are imported from.
#pragma once

#include <optional>
#include <vector>

#include "platform/templates/ast.h"
#include "platform/templates/error.h"
#include "platform/templates/template_map.h"

namespace quarn::templates {

// `order` lists every template of `templates` once, in the order they were added;
// the first failure in that order is the one reported.
std::optional<Error> link_templates(const TemplateMap& templates,
                                    const std::vector<Template*>& order);

}  // namespace quarn::templates
