// Whether option-parser output on a stream gets terminal styling: only when the
// stream is a terminal and NO_COLOR is unset or empty. Reads the environment.
#pragma once

namespace quarn::cli {

bool stream_styled(int fd);

}  // namespace quarn::cli
