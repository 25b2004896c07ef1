/*
 * Builds a set of templates from files or in-memory texts and renders one of them by name. Both
 * loaders parse each source in turn and collect the results in a map that owns them and in a list
 * of plain pointers that keeps the loading order, then link once after the last source is in. The
 * first error leaves the loader and drops the half-built set. Rendering looks the name up and
 * passes the whole map on along with the page.
 */
#include "platform/templates/template_set.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "platform/sys/quoted.h"
#include "platform/sys/sys_error.h"
#include "platform/sys/utf8.h"
#include "platform/templates/ast.h"
#include "platform/templates/linker.h"
#include "platform/templates/parser.h"
#include "platform/templates/renderer.h"

namespace quarn::templates {

namespace {

// Reads a whole file as UTF-8 text.
boost::system::result<std::string, Error> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return Error::chain("Couldn't open template '" + sys::quoted(path) + "'",
                        Error::io(sys::SysError::from_errno(errno)));
  }
  std::string text;
  char buffer[16384];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal can interrupt the read before any byte arrives; that is no failure, so the read is
    // tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may overwrite errno, so the code of the failed read is saved first.
      const int code = errno;
      ::close(fd);
      return Error::chain("Failed to read template '" + sys::quoted(path) + "'",
                          Error::io(sys::SysError::from_errno(code)));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Checked on the whole text and not per chunk, because a multi-byte character may straddle two
  // reads.
  if (!sys::valid_utf8(text)) {
    return Error::chain("Failed to read template '" + sys::quoted(path) + "'",
                        Error::invalid_utf8());
  }
  return text;
}

// Stores a parsed template; a second one of the same name replaces the first.
void insert(TemplateMap& templates, std::vector<Template*>& order, std::unique_ptr<Template> tpl) {
  Template* raw = tpl.get();
  auto [it, inserted] = templates.try_emplace(tpl->name);
  if (!inserted) {
    // The new template takes over the old one's place, so loading a, b, a leaves the order as new
    // a, b. This has to precede the assignment below, which destroys the old template and would
    // leave its pointer dangling in the list.
    for (Template*& entry : order) {
      if (entry == it->second.get()) entry = raw;
    }
  } else {
    order.push_back(raw);
  }
  it->second = std::move(tpl);
}

}  // namespace

// Defaulted here and not in the header, which sees Template only as a forward declaration;
// deleting one through unique_ptr needs the full type.
TemplateSet::TemplateSet() = default;
TemplateSet::~TemplateSet() = default;
TemplateSet::TemplateSet(TemplateSet&&) noexcept = default;
TemplateSet& TemplateSet::operator=(TemplateSet&&) noexcept = default;

boost::system::result<TemplateSet, Error> TemplateSet::from_files(
    const std::vector<TemplateFile>& files) {
  TemplateSet set;
  std::vector<Template*> order;
  for (const TemplateFile& file : files) {
    auto text = read_file(file.path);
    if (!text) return text.error();
    auto tpl = parse_template(file.name, file.path, *text);
    if (!tpl) return Error::chain("Failed to parse " + sys::quoted(file.path), tpl.error());
    insert(set.templates_, order, std::move(*tpl));
  }
  if (auto error = link_templates(set.templates_, order)) return std::move(*error);
  return set;
}

boost::system::result<TemplateSet, Error> TemplateSet::from_texts(
    const std::vector<std::pair<std::string, std::string>>& texts) {
  TemplateSet set;
  std::vector<Template*> order;
  for (const auto& [name, text] : texts) {
    auto tpl = parse_template(name, "", text);
    if (!tpl) return Error::chain("Failed to parse '" + name + "'", tpl.error());
    insert(set.templates_, order, std::move(*tpl));
  }
  if (auto error = link_templates(set.templates_, order)) return std::move(*error);
  return set;
}

bool TemplateSet::contains(std::string_view name) const {
  return templates_.find(name) != templates_.end();
}

std::size_t TemplateSet::size() const { return templates_.size(); }

boost::system::result<std::string, Error> TemplateSet::render(std::string_view name,
                                                              const nlohmann::json& context) const {
  // The map's transparent comparator finds a string_view without building a string.
  auto it = templates_.find(name);
  if (it == templates_.end()) return Error::template_not_found(std::string(name));
  return render_template(templates_, *it->second, context);
}

}  // namespace quarn::templates
