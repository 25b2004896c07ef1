/*
 * Maps a file name to a content type by cutting out its last extension, lowering it and scanning a
 * fixed table. The views returned refer to string literals, so they stay valid for the whole run.
 */
#include "platform/static_files/content_type.h"

#include <string>

namespace quarn::static_files {

namespace {

struct TypeByExtension {
  std::string_view extension;  // lower case, without the dot
  std::string_view type;
};

// Extensions here must be lower case, because only the name's side is lowered before the
// comparison.
constexpr TypeByExtension TYPES[] = {
    {"html", "text/html; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"txt", "text/plain; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"ico", "image/x-icon"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
};

constexpr std::string_view FALLBACK = "application/octet-stream";

}  // namespace

std::string_view content_type_for(std::string_view file_name) {
  std::size_t slash = file_name.rfind('/');
  // Directories go first, so the dot in `a.b/readme` is not taken for an extension.
  if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
  std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return FALLBACK;

  // A copy, since lowering needs writable characters. `x.` gives an empty extension, which matches
  // no entry and ends in FALLBACK.
  std::string extension(file_name.substr(dot + 1));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const TypeByExtension& entry : TYPES) {
    if (entry.extension == extension) return entry.type;
  }
  return FALLBACK;
}

}  // namespace quarn::static_files
