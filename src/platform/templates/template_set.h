// A set of templates, parsed and linked once, then rendered by name any number of
// times. A built set is read-only: any number of threads may render from it at once,
// each rendering into its own fresh string.
//
// The language: {{ expression }}, {% statement %}, {# comment #}, "-" inside a tag's
// braces to trim the whitespace beside it, {% raw %}…{% endraw %}; if/elif/else, for
// (with loop.index, index0, first, last and an else branch), set, set_global, include,
// extends, block with super(), macro/import with ns::name(arg=value) and self::name,
// filter sections; filters with named arguments and tests. Templates whose path (or,
// without a path, name) ends in ".html", ".htm" or ".xml" escape every value they write
// unless it is marked safe. A variable that does not exist fails the rendering; only
// `is defined`, `is undefined` and the `default` filter look at one without failing.
#pragma once

#include <boost/system/result.hpp>
#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/templates/error.h"
#include "platform/templates/template_map.h"

namespace quarn::templates {

// A file to load: the path it is opened by and the name it is stored under.
struct TemplateFile {
  std::string path;
  std::string name;
};

class TemplateSet {
 public:
  TemplateSet();  // empty
  ~TemplateSet();
  TemplateSet(TemplateSet&&) noexcept;
  TemplateSet& operator=(TemplateSet&&) noexcept;

  // Opens, reads (as UTF-8) and parses each file in order, then links the set. The first
  // failure ends loading: "Couldn't open template '\"path\"'", "Failed to read template
  // '\"path\"'", "Failed to parse \"path\"" (each with its cause), or a link failure.
  static boost::system::result<TemplateSet, Error> from_files(
      const std::vector<TemplateFile>& files);
  // Parses each (name, text) in order, then links the set; a parse failure reads
  // "Failed to parse 'name'".
  static boost::system::result<TemplateSet, Error> from_texts(
      const std::vector<std::pair<std::string, std::string>>& texts);

  bool contains(std::string_view name) const;
  std::size_t size() const;

  // "Template 'x' not found", or "Failed to render 'x'…" with the cause beneath it.
  boost::system::result<std::string, Error> render(std::string_view name,
                                                   const nlohmann::json& context) const;

 private:
  TemplateMap templates_;
};

}  // namespace quarn::templates
