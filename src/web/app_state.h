// The application state that every handler and the session check read: the backend
// socket, the URL prefix, the shared template set, the shared session set and
// whether login is required. Nothing in it changes after start-up but the content
// of the session set, which guards itself.
#pragma once

#include <memory>
#include <string>

namespace quarn::templates {
class TemplateSet;
}

namespace quarn::web {

class SessionSet;

struct AppState {
  std::string openrpc_socket;
  std::string base_path;
  std::shared_ptr<const templates::TemplateSet> templates;
  std::shared_ptr<SessionSet> sessions;
  bool auth_required = true;
};

}  // namespace quarn::web
