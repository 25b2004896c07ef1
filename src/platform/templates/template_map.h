// The parsed templates of one set, by name: what the set owns and what the linker and
// the renderer look names up in.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace quarn::templates {

struct Template;
using TemplateMap = std::map<std::string, std::unique_ptr<Template>, std::less<>>;

}  // namespace quarn::templates
