/*
 * A non-empty NO_COLOR decides first; otherwise the answer rests on isatty for the descriptor.
 */
#include "platform/cli/terminal.h"

#include <unistd.h>

#include <cstdlib>

namespace quarn::cli {

bool stream_styled(int fd) {
  const char* no_color = std::getenv("NO_COLOR");
  if (no_color != nullptr && *no_color != '\0') return false;
  return ::isatty(fd) == 1;
}

}  // namespace quarn::cli
