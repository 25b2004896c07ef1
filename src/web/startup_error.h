// The error that ends start-up. The process writes "Error: " and its diagnostic
// form to standard error and exits with status 1.
#pragma once

#include <string>

namespace quarn::web {

struct StartupError {
  std::string diagnostic;
};

}  // namespace quarn::web
