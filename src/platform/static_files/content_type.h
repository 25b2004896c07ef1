// The content type of a served file, chosen by the extension of its name. Pure and
// thread-safe.
#pragma once

#include <string_view>

namespace quarn::static_files {

// By the extension of the last path component, compared without regard to ASCII case;
// text types carry "; charset=utf-8". Unknown or missing: "application/octet-stream".
std::string_view content_type_for(std::string_view file_name);

}  // namespace quarn::static_files
