// Builds the web application once at start-up: loads the page templates, asks the
// backend whether login is required, and joins the routes, the session check and
// the static files into one immutable Router.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>
#include <variant>

#include "web/startup_error.h"

namespace quarn::static_files {
class BlockingPool;
}

namespace quarn::router {
class Router;
}

namespace quarn::web {

// The directory holding templates/ and static/, fixed when the program is built.
std::string_view asset_base_dir();

// `blocking_pool` runs the static-file service's file reads; it must outlive the router.
boost::asio::awaitable<std::variant<std::shared_ptr<const router::Router>, StartupError>>
create_router(std::string openrpc_socket, std::string base_path,
              static_files::BlockingPool& blocking_pool);

}  // namespace quarn::web
