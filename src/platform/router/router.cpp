/*
 * Collects routes in a RouteGroup and freezes them into a Router that dispatches requests. While
 * the group is built, layer() wraps the handlers present at that moment, so the order of route(),
 * layer() and merge() calls decides what each layer covers. The Router constructor then takes the
 * entries over, builds their 405 answers and indexes them in Table. A request goes to a matching
 * route first, then to a nested service, then to the fallback.
 */
#include "platform/router/router.h"

#include <string>
#include <unordered_map>

namespace quarn::router {

namespace {

std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = path.find('/', start);
    // With no further slash the count is huge and substr cuts it at the end. `/a/b` gives "", "a"
    // and "b"; a trailing slash adds an empty segment, so `/a` and `/a/` differ.
    segments.push_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

bool is_param(std::string_view segment) {
  // More than two characters are required, so `{}` is literal text.
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

// The `allow` value for a set of served methods, in the order GET, HEAD, POST, others.
std::string allow_value(const std::vector<std::string>& methods) {
  auto serves = [&](std::string_view m) {
    for (const auto& x : methods)
      if (x == m) return true;
    return false;
  };
  std::string allow;
  auto add = [&](std::string_view m) {
    if (!allow.empty()) allow += ',';
    allow += m;
  };
  if (serves("GET")) add("GET");
  // GET implies HEAD because the router answers HEAD with the GET handler: GET and PUT give
  // `GET,HEAD,PUT`.
  if (serves("GET") || serves("HEAD")) add("HEAD");
  if (serves("POST")) add("POST");
  for (const auto& m : methods)
    if (m != "GET" && m != "HEAD" && m != "POST") add(m);
  return allow;
}

Handler method_not_allowed(std::string allow) {
  // The captures live in the closure, not in the coroutine frame, so the Handler must outlive the
  // awaitable it returned. In a Router the table keeps it alive.
  return [allow = std::move(allow)](Request&, const Params&) -> awaitable<Response> {
    Response response = http::empty_response(405);
    response.headers.push_back({"allow", allow});
    co_return response;
  };
}

Handler wrap_handler(const Layer& layer, Handler inner) {
  return [layer, inner = std::move(inner)](Request& request,
                                           const Params& params) -> awaitable<Response> {
    // `next` refers to this closure's `inner` and the caller's `params`, so a layer must not keep
    // it beyond its own run.
    Next next = [&inner, &params](Request& r) { return inner(r, params); };
    co_return co_await layer(request, next);
  };
}

Next wrap_next(const Layer& layer, Next inner) {
  return [layer, inner = std::move(inner)](Request& request) -> awaitable<Response> {
    co_return co_await layer(request, inner);
  };
}

awaitable<Response> not_found(Request&) { co_return http::empty_response(404); }

}  // namespace

std::string_view Params::get(std::string_view name) const {
  for (const auto& [key, value] : items_)
    if (key == name) return value;
  // Empty for an unknown name. A parameter of a matched route is not empty, because Table::match
  // refuses empty segments.
  return {};
}

RouteGroup::RouteGroup() : fallback_(not_found) {}

RouteGroup& RouteGroup::route(std::string_view method, std::string_view pattern,
                              Handler handler) {
  Entry* entry = nullptr;
  // Methods of one pattern share an entry, which lets its 405 answer list them together.
  for (auto& e : entries_)
    if (e.pattern == pattern) entry = &e;
  if (!entry) {
    Entry& e = entries_.emplace_back();
    e.pattern = std::string(pattern);
    for (std::string_view s : split_path(pattern)) {
      bool param = is_param(s);
      // `{context}` is stored as the text `context` with `param` set.
      e.segments.push_back({std::string(param ? s.substr(1, s.size() - 2) : s), param});
    }
    entry = &e;
  }
  entry->handlers.emplace_back(std::string(method), std::move(handler));
  return *this;
}

RouteGroup& RouteGroup::layer(const Layer& layer) {
  // The layer added last ends up outermost and runs first; a handler added afterwards is not
  // wrapped. The 405 answer needs the final list of methods, so its layers are only queued here.
  for (auto& entry : entries_) {
    for (auto& [method, handler] : entry.handlers) handler = wrap_handler(layer, std::move(handler));
    entry.pending_layers.push_back(layer);
  }
  fallback_ = wrap_next(layer, std::move(fallback_));
  fallback_changed_ = true;
  return *this;
}

RouteGroup& RouteGroup::nest_service(std::string_view prefix, Service service) {
  services_.emplace_back(std::string(prefix), std::move(service));
  return *this;
}

RouteGroup& RouteGroup::merge(RouteGroup other) {
  // Handlers arrive already wrapped and pending layers travel inside their entry, so layers
  // applied before the merge stay on their own group's routes.
  for (auto& entry : other.entries_) entries_.push_back(std::move(entry));
  for (auto& service : other.services_) services_.push_back(std::move(service));
  if (other.fallback_changed_) {
    fallback_ = std::move(other.fallback_);
    fallback_changed_ = true;
  }
  return *this;
}

struct Router::Table {
  using Entry = RouteGroup::Entry;
  // Keys are views of Entry::pattern and values point into `entries`, so that vector must not
  // change once the indexes are filled.
  std::unordered_map<std::string_view, const Entry*> exact;  // patterns without parameters
  std::vector<const Entry*> patterned;
  std::vector<Entry> entries;
  std::vector<std::pair<std::string, Service>> services;
  Next fallback;

  const Entry* match(std::string_view path, Params& params) const {
    // A literal pattern beats one with parameters; among the latter the first match in
    // registration order wins.
    if (auto it = exact.find(path); it != exact.end()) return it->second;
    if (patterned.empty()) return nullptr;
    std::vector<std::string_view> segments = split_path(path);
    for (const Entry* entry : patterned) {
      if (entry->segments.size() != segments.size()) continue;
      // Fresh for each candidate, so captures of a failed one do not reach `params`.
      Params found;
      bool ok = true;
      for (std::size_t i = 0; ok && i < segments.size(); ++i) {
        const auto& s = entry->segments[i];
        if (s.param) {
          // An empty segment fills no parameter: `/rpc/` does not match `/rpc/{context}`.
          ok = !segments[i].empty();
          if (ok) found.add(s.text, segments[i]);
        } else {
          ok = s.text == segments[i];
        }
      }
      if (ok) {
        params = std::move(found);
        return entry;
      }
    }
    return nullptr;
  }
};

Router::Router(RouteGroup group) : table_(std::make_unique<Table>()) {
  Table& t = *table_;
  t.entries = std::move(group.entries_);
  t.services = std::move(group.services_);
  t.fallback = std::move(group.fallback_);
  for (auto& entry : t.entries) {
    std::vector<std::string> methods;
    for (const auto& [method, handler] : entry.handlers) methods.push_back(method);
    entry.not_allowed = method_not_allowed(allow_value(methods));
    // Applied in the order they were added, which gives the same nesting as around the handlers.
    for (const Layer& layer : entry.pending_layers)
      entry.not_allowed = wrap_handler(layer, std::move(entry.not_allowed));
    entry.pending_layers.clear();
    bool has_param = false;
    for (const auto& s : entry.segments) has_param |= s.param;
    if (has_param)
      t.patterned.push_back(&entry);
    else
      t.exact.emplace(entry.pattern, &entry);
  }
}

// Defined here because unique_ptr needs the complete Table to delete it.
Router::~Router() = default;
// The Table stays at its heap address, so the pointers inside it remain valid. The moved-from
// Router has no table and must not be called.
Router::Router(Router&&) noexcept = default;

awaitable<Response> Router::operator()(Request& request) const {
  const Table& t = *table_;
  std::string_view path = request.path();
  Params params;
  if (const Table::Entry* entry = t.match(path, params)) {
    const Handler* chosen = nullptr;
    const Handler* get = nullptr;
    for (const auto& [method, handler] : entry->handlers) {
      // There is no break, so a handler registered later for the same method wins.
      if (method == request.method) chosen = &handler;
      if (method == "GET") get = &handler;
    }
    if (!chosen && request.method == "HEAD") chosen = get;
    // A matched path ends here even when the method is not served; services and the fallback are
    // not tried.
    if (!chosen) chosen = &entry->not_allowed;
    co_return co_await (*chosen)(request, params);
  }
  // The first matching prefix wins. The character test keeps `/static` from taking `/statics`,
  // while `/static/a` passes on `/a`.
  for (const auto& [prefix, service] : t.services) {
    if (path.starts_with(prefix) &&
        (path.size() == prefix.size() || path[prefix.size()] == '/')) {
      co_return co_await service(request, path.substr(prefix.size()));
    }
  }
  co_return co_await t.fallback(request);
}

}  // namespace quarn::router
