// The pages and fixed resources: the main page, the site icon and the health answer,
// and the operation that hands the URL prefix to page templates. None of them calls
// the backend or keeps anything between requests.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "platform/http/message.h"
#include "web/app_state.h"

namespace quarn::web {

// Sets the context variable `base_path` to the text, replacing any value already there.
void insert_base_path(nlohmann::json& context, std::string_view base_path);

// GET /: "index.html" rendered with `base_path` as its only variable.
http::Response index_page(const AppState& state);

// GET /favicon.svg: the built-in SVG icon, cacheable for a day.
http::Response favicon();

// GET /health: {"status":"ok"}.
http::Response health();

}  // namespace quarn::web
