// A fresh, uniquely named directory under /tmp for one test, removed with everything in it when
// the object goes away. Names are short (/tmp/qt-XXXXXX) so that Unix socket paths inside stay
// well below the 108-byte address limit. Safe to use from many test processes at once.
#pragma once

#include <string>
#include <string_view>

namespace quarn::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string file(std::string_view name) const;

 private:
  std::string path_;
};

}  // namespace quarn::test
