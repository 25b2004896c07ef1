/*
 * Builds the answers for the main page, the icon and the health check. For the main page it makes
 * a fresh JSON object, puts the URL prefix from the application state into it and passes it with
 * the template set to render_page, which decides between the page and a 500. The icon and health
 * answers are fixed and read no state, so they work even when no templates are loaded.
 */
#include "web/pages.h"

#include <nlohmann/json.hpp>
#include <string>

#include "platform/templates/template_set.h"
#include "web/page_templates.h"

namespace quarn::web {

namespace {

constexpr std::string_view FAVICON_SVG =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\">\n"
    "  <defs>\n"
    "    <linearGradient id=\"bg\" x1=\"0%\" y1=\"0%\" x2=\"100%\" y2=\"100%\">\n"
    "      <stop offset=\"0%\" stop-color=\"#dc3545\"/>\n"
    "      <stop offset=\"100%\" stop-color=\"#a71d2a\"/>\n"
    "    </linearGradient>\n"
    "  </defs>\n"
    "  <!-- Rounded background -->\n"
    "  <rect width=\"64\" height=\"64\" rx=\"12\" fill=\"url(#bg)\"/>\n"
    "  <!-- Database cylinder top -->\n"
    "  <ellipse cx=\"32\" cy=\"20\" rx=\"18\" ry=\"7\" fill=\"#fff\" opacity=\"0.95\"/>\n"
    "  <!-- Database cylinder body -->\n"
    "  <rect x=\"14\" y=\"20\" width=\"36\" height=\"24\" fill=\"#fff\" opacity=\"0.85\"/>\n"
    "  <!-- Database cylinder bottom -->\n"
    "  <ellipse cx=\"32\" cy=\"44\" rx=\"18\" ry=\"7\" fill=\"#fff\" opacity=\"0.75\"/>\n"
    "  <!-- Middle ring -->\n"
    "  <ellipse cx=\"32\" cy=\"32\" rx=\"18\" ry=\"7\" fill=\"none\" stroke=\"#dc3545\" "
    "stroke-width=\"1.5\" opacity=\"0.6\"/>\n"
    "  <!-- Top ellipse outline -->\n"
    "  <ellipse cx=\"32\" cy=\"20\" rx=\"18\" ry=\"7\" fill=\"none\" stroke=\"#a71d2a\" "
    "stroke-width=\"1.2\"/>\n"
    "  <!-- Side lines -->\n"
    "  <line x1=\"14\" y1=\"20\" x2=\"14\" y2=\"44\" stroke=\"#a71d2a\" stroke-width=\"1.2\"/>\n"
    "  <line x1=\"50\" y1=\"20\" x2=\"50\" y2=\"44\" stroke=\"#a71d2a\" stroke-width=\"1.2\"/>\n"
    "  <!-- Lightning bolt (speed/redis) -->\n"
    "  <polygon points=\"35,14 28,33 33,33 29,50 42,28 36,28 40,14\" fill=\"#ffc107\" "
    "stroke=\"#a71d2a\" stroke-width=\"0.5\" opacity=\"0.9\"/>\n"
    "</svg>\n";

// Pins the byte count of the icon, so an edit to the literal stops the build until this number is
// changed with it.
static_assert(FAVICON_SVG.size() == 1275);

}  // namespace

void insert_base_path(nlohmann::json& context, std::string_view base_path) {
  // An array, string or number cannot be indexed by key, and nlohmann::json would throw below, so
  // such a context is replaced by an empty object and its old content is lost.
  if (!context.is_object()) context = nlohmann::json::object();
  context["base_path"] = std::string(base_path);
}

http::Response index_page(const AppState& state) {
  nlohmann::json context = nlohmann::json::object();
  insert_base_path(context, state.base_path);
  // Without a loaded set an empty one stands in, so the null pointer is not dereferenced and
  // render_page still produces the answer.
  if (!state.templates) return render_page(templates::TemplateSet(), "index.html", context);
  return render_page(*state.templates, "index.html", context);
}

http::Response favicon() {
  http::Response response;
  response.status = 200;
  response.headers.push_back({"content-type", "image/svg+xml"});
  response.headers.push_back({"cache-control", "public, max-age=86400"});
  // The view refers to a string literal, which lives as long as the program, so it stays valid
  // however long the response is kept.
  response.static_body = FAVICON_SVG;
  return response;
}

http::Response health() { return http::json_response(200, R"({"status":"ok"})"); }

}  // namespace quarn::web
