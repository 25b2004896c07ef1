#include "web/page_templates.h"

#include <dirent.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "platform/sys/path.h"
#include "platform/sys/utf8.h"

namespace quarn::web {

namespace {

// The name's extension (the text after its last ".", unless that "." begins the name)
// is "html" exactly.
bool has_html_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "html";
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry names of a directory in listing order, without "." and "..". A directory
// that cannot be opened has none; an error while reading ends the list.
std::vector<std::string> list_directory(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* entry = ::readdir(d)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

// The (path, name) pairs to load, in order. Paths and names that are not valid UTF-8
// carry U+FFFD in place of each invalid sequence.
std::vector<templates::TemplateFile> template_files(const std::string& dir) {
  std::vector<templates::TemplateFile> files;
  for (const std::string& name : list_directory(dir)) {
    const std::string path = sys::path_join(dir, name);
    if (has_html_extension(name)) files.push_back({sys::utf8_lossy(path), sys::utf8_lossy(name)});
    if (!is_directory(path)) continue;
    for (const std::string& inner : list_directory(path)) {
      if (!has_html_extension(inner)) continue;
      files.push_back(
          {sys::utf8_lossy(sys::path_join(path, inner)), sys::utf8_lossy(name + "/" + inner)});
    }
  }
  return files;
}

}  // namespace

std::variant<templates::TemplateSet, templates::Error> load_templates(const std::string& dir) {
  const std::vector<templates::TemplateFile> files = template_files(dir);
  if (files.empty()) return templates::TemplateSet();
  auto set = templates::TemplateSet::from_files(files);
  if (!set) return set.error();
  return std::move(*set);
}

http::Response render_page(const templates::TemplateSet& set, std::string_view name,
                           const nlohmann::json& context) {
  auto page = set.render(name, context);
  if (!page) return http::text_response(500, "Template error: " + page.error().message());
  return http::html_response(200, std::move(*page));
}

}  // namespace quarn::web
