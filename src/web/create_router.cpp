#include "web/create_router.h"

#include <nlohmann/json.hpp>

#include "platform/router/router.h"
#include "platform/static_files/static_files.h"
#include "platform/templates/template_set.h"
#include "web/app_state.h"
#include "web/backend/results.h"
#include "web/backend/rpc_client.h"
#include "web/command_console.h"
#include "web/json_api.h"
#include "web/login.h"
#include "web/mcp_bridge.h"
#include "web/page_templates.h"
#include "web/pages.h"
#include "web/raw_proxy.h"
#include "web/session.h"
#include "web/session_set.h"

namespace quarn::web {

namespace {

using boost::asio::awaitable;
using http::Request;
using http::Response;
using router::Params;

// Route handlers receive the router's shared state; it never changes after start-up.
using State = std::shared_ptr<const AppState>;

router::RouteGroup protected_routes(const State& s) {
  router::RouteGroup group;
  group.get("/", [s](Request&, const Params&) -> awaitable<Response> { co_return index_page(*s); })
      .post("/rpc", [s](Request& r, const Params&) { return rpc_proxy(*s, r); })
      .post("/rpc/{context}",
            [s](Request& r, const Params& p) { return rpc_proxy_with_context(*s, r, p); })
      .post("/mcp/{context}", [s](Request& r, const Params& p) { return mcp_bridge(*s, r, p); })
      .get("/api/info", [s](Request&, const Params&) { return api_info(*s); })
      .get("/api/databases", [s](Request&, const Params&) { return api_databases(*s); })
      .post("/api/command", [s](Request& r, const Params&) { return api_command(*s, r); })
      .post("/api/perf/batch", [s](Request& r, const Params&) { return api_perf_batch(*s, r); })
      .post("/api/perf/batch-native",
            [s](Request& r, const Params&) { return api_perf_batch_native(*s, r); });
  group.layer([s](Request& r, const router::Next& next) { return auth_middleware(*s, r, next); });
  return group;
}

router::RouteGroup public_routes(const State& s,
                                 std::shared_ptr<static_files::StaticFiles> assets) {
  router::RouteGroup group;
  group.get("/health", [](Request&, const Params&) -> awaitable<Response> { co_return health(); })
      .get("/login",
           [s](Request&, const Params&) -> awaitable<Response> { co_return login_page(*s); })
      .post("/login", [s](Request& r, const Params&) { return login_submit(*s, r); })
      .post("/logout",
            [s](Request& r, const Params&) -> awaitable<Response> { co_return logout(*s, r); })
      .get("/favicon.svg",
           [](Request&, const Params&) -> awaitable<Response> { co_return favicon(); })
      .nest_service("/assets",
                    [assets](Request& r, std::string_view rest) { return assets->serve(r, rest); });
  return group;
}

}  // namespace

std::string_view asset_base_dir() { return ASSET_BASE_DIR; }

awaitable<std::variant<std::shared_ptr<const router::Router>, StartupError>> create_router(
    std::string openrpc_socket, std::string base_path, static_files::BlockingPool& blocking_pool) {
  std::string base_dir(asset_base_dir());
  auto loaded = load_templates(base_dir + "/templates");
  if (auto* error = std::get_if<templates::Error>(&loaded))
    co_return StartupError{error->diagnostic()};

  backend::RpcResult health =
      co_await backend::rpc_call(openrpc_socket, "rpc.health", nlohmann::json::object());
  bool auth_required = !(health.ok() && backend::auth_not_required(health.value));

  auto state = std::make_shared<AppState>();
  state->openrpc_socket = std::move(openrpc_socket);
  state->base_path = std::move(base_path);
  state->templates = std::make_shared<const templates::TemplateSet>(
      std::get<templates::TemplateSet>(std::move(loaded)));
  state->sessions = std::make_shared<SessionSet>();
  state->auth_required = auth_required;

  auto assets = std::make_shared<static_files::StaticFiles>(base_dir + "/static", blocking_pool);
  router::RouteGroup routes = public_routes(state, std::move(assets));
  routes.merge(protected_routes(state));
  co_return std::make_shared<const router::Router>(std::move(routes));
}

}  // namespace quarn::web
