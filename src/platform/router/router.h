// The router: routes by exact path and method, one-segment path parameters
// ("/rpc/{context}"), layers over a group of routes (their 405 answers and the
// group's fallback included), nested services under a prefix, merging of groups,
// HEAD served by GET handlers, and 405 with an `allow` header. A built Router is
// immutable and may be called from any number of threads at once.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/message.h"

namespace quarn::router {

using boost::asio::awaitable;
using http::Request;
using http::Response;

// Raw (not percent-decoded) path parameters of a matched route.
class Params {
 public:
  void add(std::string_view name, std::string_view raw) { items_.emplace_back(name, raw); }
  std::string_view get(std::string_view name) const;

 private:
  std::vector<std::pair<std::string_view, std::string_view>> items_;
};

using Handler = std::function<awaitable<Response>(Request&, const Params&)>;
using Next = std::function<awaitable<Response>(Request&)>;
// A layer runs in front of a handler; it may answer itself or call `next`.
using Layer = std::function<awaitable<Response>(Request&, const Next& next)>;
// A nested service receives the path below its prefix ("" or "/...").
using Service = std::function<awaitable<Response>(Request&, std::string_view rest)>;

class RouteGroup {
 public:
  RouteGroup();
  RouteGroup& route(std::string_view method, std::string_view pattern, Handler handler);
  RouteGroup& get(std::string_view pattern, Handler handler) {
    return route("GET", pattern, std::move(handler));
  }
  RouteGroup& post(std::string_view pattern, Handler handler) {
    return route("POST", pattern, std::move(handler));
  }
  // Wraps every route added so far, their 405 answers, and the group's fallback.
  RouteGroup& layer(const Layer& layer);
  // Serves `prefix` itself and every path below `prefix` + "/".
  RouteGroup& nest_service(std::string_view prefix, Service service);
  // Takes every route of `other`; a fallback that `other` changed replaces this one's.
  RouteGroup& merge(RouteGroup other);

 private:
  friend class Router;
  struct Segment {
    std::string text;
    bool param = false;
  };
  struct Entry {
    std::string pattern;
    std::vector<Segment> segments;
    std::vector<std::pair<std::string, Handler>> handlers;
    Handler not_allowed;                // the 405 answer, built with the router
    std::vector<Layer> pending_layers;  // layers for `not_allowed`, innermost first
  };
  std::vector<Entry> entries_;
  std::vector<std::pair<std::string, Service>> services_;
  Next fallback_;
  bool fallback_changed_ = false;
};

class Router {
 public:
  explicit Router(RouteGroup group);
  ~Router();
  Router(Router&&) noexcept;
  // Always yields a response.
  awaitable<Response> operator()(Request& request) const;

 private:
  struct Table;
  std::unique_ptr<Table> table_;
};

}  // namespace quarn::router
