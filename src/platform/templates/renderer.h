// The renderer: walks a linked template's tree over a JSON context and writes the
// output into a fresh string. Variables are strict: a name that neither the context
// nor the template defines fails the rendering. A rendering keeps all of its state
// to itself, so any number may run at once over the same templates.
#pragma once

#include <boost/system/result.hpp>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/templates/error.h"
#include "platform/templates/linker.h"

namespace quarn::templates {

// How deep macro calls and includes may nest while rendering.
inline constexpr int MAX_CALL_DEPTH = 64;

// Renders `page` (with its parents) over `context`. A failure is "Failed to render
// 'page'" with where it happened, caused by what went wrong.
boost::system::result<std::string, Error> render_template(const TemplateMap& templates,
                                                          const Template& page,
                                                          const nlohmann::json& context);

}  // namespace quarn::templates
