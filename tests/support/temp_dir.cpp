#include "support/temp_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace quarn::test {
namespace {

// Gives the owner full rights on every directory below `root`, so that a test which took rights
// away (to provoke a permission error) does not leave its directory behind.
void grant_owner_rights(const std::filesystem::path& root) {
  std::error_code ec;
  ::chmod(root.c_str(), S_IRWXU);
  std::filesystem::recursive_directory_iterator it(
      root, std::filesystem::directory_options::skip_permission_denied, ec);
  for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), S_IRWXU);
  }
}

}  // namespace

TempDir::TempDir() {
  char name[] = "/tmp/qt-XXXXXX";
  if (::mkdtemp(name) == nullptr) {
    throw std::runtime_error(std::string("cannot create a temporary directory: ") +
                             std::strerror(errno));
  }
  path_ = name;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  if (ec) {
    grant_owner_rights(path_);
    std::filesystem::remove_all(path_, ec);
  }
}

std::string TempDir::file(std::string_view name) const {
  std::string result = path_;
  result += '/';
  result += name;
  return result;
}

}  // namespace quarn::test
