#include "main/run_server.h"

#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <cstdlib>
#include <exception>
#include <string>

#include "main/args.h"
#include "main/connection_host.h"
#include "main/logging.h"
#include "main/runtime.h"
#include "main/socket_files.h"
#include "main/socket_paths.h"
#include "platform/http/message.h"
#include "platform/log/log.h"
#include "platform/router/router.h"
#include "platform/sys/quoted.h"
#include "platform/sys/utf8.h"
#include "web/create_router.h"

namespace quarn::shell {

namespace {

namespace asio = boost::asio;
using Acceptor = asio::local::stream_protocol::acceptor;

// The text of an accept failure: the system error's text, whether Asio returned the
// error or threw it.
std::string accept_error_text(const boost::system::error_code& ec) {
  return sys::SysError::from_errno(ec.value()).text();
}

// Accepts connections until SIGINT; each one becomes a task of its own on a worker.
// The signal set lives for the whole serving phase, so an interrupt that arrives
// between two accepts is kept and ends the loop at once. A failed turn is logged
// and the next one begins at once: no failure of an accept ends the loop.
asio::awaitable<void> accept_loop(Runtime& runtime, Acceptor& acceptor, asio::signal_set& interrupt,
                                  std::shared_ptr<http::ConnectionHost> host) {
  bool stopping = false;
  interrupt.async_wait([&](const boost::system::error_code&, int) {
    stopping = true;
    boost::system::error_code ignored;
    acceptor.cancel(ignored);
  });
  while (!stopping) {
    std::string failure;
    try {
      // The socket is made here, on its worker, and not by Asio when the accept
      // completes: whatever its making throws is then thrown into this turn.
      http::ConnectionSocket stream(runtime.next_worker());
      auto [ec] = co_await acceptor.async_accept(stream, asio::as_tuple(asio::use_awaitable));
      if (stopping) break;
      if (!ec) {
        http::serve_connection(std::move(stream), host);  // serve_connection_task
        continue;
      }
      if (ec == asio::error::operation_aborted) continue;
      failure = accept_error_text(ec);
    } catch (const boost::system::system_error& e) {
      failure = accept_error_text(e.code());
    } catch (const std::exception& e) {
      failure = e.what();
    }
    log::error("Accept error: " + failure);
  }
  log::info("Shutting down");
}

std::string base_path_from_env() {
  const char* value = std::getenv("QUARN_REDIS_BASE_PATH");
  if (!value || !sys::valid_utf8(value)) return {};
  return value;
}

}  // namespace

asio::awaitable<std::optional<web::StartupError>> run_server(Runtime& runtime, int argc,
                                                             char** argv) {
  Args args = parse_args(argc, argv);
  init_logging(args.verbose);
  SocketPaths paths = resolve_socket_paths(args);
  const std::string& socket_path = paths.socket_path;

  if (auto error = create_socket_dir(socket_path)) co_return web::StartupError{error->diagnostic()};

  log::info("quarn_redis_ui starting");
  log::event(log::Level::info, log::APP_TARGET,
             [&] { return "  Unix socket:     " + sys::utf8_lossy(socket_path); });
  log::event(log::Level::info, log::APP_TARGET,
             [&] { return "  OpenRPC backend: " + sys::utf8_lossy(paths.openrpc_socket); });

  std::string base_path = base_path_from_env();
  // A base path must be able to stand in a `location` header.
  if (!http::is_valid_header_value(base_path))
    co_return web::StartupError{sys::quoted(
        "QUARN_REDIS_BASE_PATH holds a control character, which cannot stand in a redirect")};

  auto created = co_await web::create_router(std::move(paths.openrpc_socket), std::move(base_path),
                                             runtime.blocking_pool());
  if (auto* error = std::get_if<web::StartupError>(&created)) co_return std::move(*error);
  auto router = std::get<std::shared_ptr<const router::Router>>(std::move(created));

  remove_socket_file(socket_path);
  auto bound = bind_listener(socket_path);
  if (auto* error = std::get_if<sys::SysError>(&bound)) {
    log::event(log::Level::error, log::APP_TARGET, [&] {
      return "Failed to bind Unix socket " + sys::quoted(socket_path) + ": " + error->text();
    });
    co_return web::StartupError{sys::quoted("Socket binding failed: " + error->text())};
  }
  Acceptor acceptor(runtime.main_context());
  boost::system::error_code assign_ec;
  acceptor.assign(asio::local::stream_protocol(), std::get<int>(bound), assign_ec);
  if (assign_ec) {
    ::close(std::get<int>(bound));
    std::string text = sys::SysError::from_errno(assign_ec.value()).text();
    log::error("Failed to bind Unix socket " + sys::quoted(socket_path) + ": " + text);
    co_return web::StartupError{sys::quoted("Socket binding failed: " + text)};
  }
  // The interrupt is handled from before the ready line on, so that a client who
  // has seen the line can always stop the server cleanly.
  asio::signal_set interrupt(runtime.main_context(), SIGINT);
  log::event(log::Level::info, log::APP_TARGET, [&] {
    return "quarn_redis_ui ready - listening on: " + sys::utf8_lossy(socket_path);
  });

  co_await accept_loop(runtime, acceptor, interrupt, connection_host(std::move(router)));
  // From here on a second SIGINT has no effect: it stays blocked until the process
  // exits, also after the signal set is gone and has put back the default action.
  block_interrupt();

  remove_socket_file(socket_path);
  log::info("quarn_redis_ui stopped");
  co_return std::nullopt;
}

}  // namespace quarn::shell
