/*
 * Resolves the names stored in parsed templates to pointers into the loaded set. A first pass
 * walks each template's parents and gathers its block definitions; a second resolves macro
 * imports. The results point into the map's templates, which must therefore outlive them.
 */
#include "platform/templates/linker.h"

#include <algorithm>

namespace quarn::templates {

namespace {

const Template* find(const TemplateMap& templates, std::string_view name) {
  auto it = templates.find(name);
  return it == templates.end() ? nullptr : it->second.get();
}

std::optional<Error> link_parents(const TemplateMap& templates, Template& tpl) {
  tpl.parents.clear();
  tpl.block_chain.clear();
  const Template* current = &tpl;
  while (current->parent) {
    const Template* parent = find(templates, *current->parent);
    if (!parent) return Error::missing_parent(current->name, *current->parent);
    // Stopping at the first repeat ends the walk. With a extending b and b extending a, linking a
    // collects b, then a, and reports that chain.
    const bool seen = parent == &tpl || std::find(tpl.parents.begin(), tpl.parents.end(), parent) !=
                                            tpl.parents.end();
    tpl.parents.push_back(parent);
    if (seen) {
      std::vector<std::string> chain;
      for (const Template* p : tpl.parents) chain.push_back(p->name);
      tpl.parents.clear();
      return Error::circular_extend(tpl.name, std::move(chain));
    }
    current = parent;
  }
  auto add_blocks = [&tpl](const Template& owner) {
    for (const auto& [name, node] : owner.blocks) {
      tpl.block_chain[name].push_back(BlockDef{&owner, node});
    }
  };
  // Own blocks go first, then the nearest parent's, so each chain runs from the most derived
  // definition to the base.
  add_blocks(tpl);
  for (const Template* p : tpl.parents) add_blocks(*p);
  return std::nullopt;
}

}  // namespace

std::optional<Error> link_templates(const TemplateMap& templates,
                                    const std::vector<Template*>& order) {
  // A parent failure in any template is reported before a missing import.
  for (Template* tpl : order) {
    if (auto error = link_parents(templates, *tpl)) return error;
  }
  for (Template* tpl : order) {
    tpl->namespaces.clear();
    for (const auto& [file, ns] : tpl->imports) {
      const Template* source = find(templates, file);
      if (!source) {
        return Error::msg("Template '" + tpl->name + "' imports macros from '" + file +
                          "', which doesn't exist or isn't loaded.");
      }
      tpl->namespaces[ns] = source;
    }
  }
  return std::nullopt;
}

}  // namespace quarn::templates
