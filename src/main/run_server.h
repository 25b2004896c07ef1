// The server body: start-up in its fixed order, the accept loop until the interrupt,
// and the shutdown. Runs on the main thread.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>

#include "web/startup_error.h"

namespace quarn::shell {

class Runtime;

// Yields nothing on success, or the error that ended start-up.
boost::asio::awaitable<std::optional<web::StartupError>> run_server(Runtime& runtime, int argc,
                                                                    char** argv);

}  // namespace quarn::shell
