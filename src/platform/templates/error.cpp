/*
 * Builds the errors of the template engine, each made of a kind, a readable message and a debug
 * text in a structured notation. The factory functions fill in all three, and chain also attaches
 * a cause, so errors can form a list. diagnostic renders that list by calling itself on each
 * cause.
 */
#include "platform/templates/error.h"

#include <utility>

#include "platform/sys/quoted.h"

namespace quarn::templates {

Error Error::msg(std::string message) {
  // Has to come before the return, which moves `message` away.
  std::string debug = "Msg(" + sys::quoted(message) + ")";
  return Error(Kind::msg, std::move(message), std::move(debug));
}

Error Error::chain(std::string message, Error cause) {
  Error error = msg(std::move(message));
  // The cause is held as shared and const, so copies of an error can refer to the same one.
  error.cause_ = std::make_shared<const Error>(std::move(cause));
  return error;
}

Error Error::template_not_found(std::string name) {
  std::string debug = "TemplateNotFound(" + sys::quoted(name) + ")";
  return Error(Kind::template_not_found, "Template '" + name + "' not found", std::move(debug));
}

Error Error::missing_parent(std::string current, std::string parent) {
  std::string message = "Template '" + current + "' is inheriting from '" + parent +
                        "', which doesn't exist or isn't loaded.";
  std::string debug = "MissingParent { current: " + sys::quoted(current) +
                      ", parent: " + sys::quoted(parent) + " }";
  return Error(Kind::missing_parent, std::move(message), std::move(debug));
}

Error Error::circular_extend(std::string name, std::vector<std::string> chain) {
  std::string list = "[";
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (i > 0) list += ", ";
    list += sys::quoted(chain[i]);
  }
  list += "]";
  std::string message =
      "Circular extend detected for template '" + name + "'. Inheritance chain: `" + list + "`";
  std::string debug =
      "CircularExtend { tpl: " + sys::quoted(name) + ", inheritance_chain: " + list + " }";
  return Error(Kind::circular_extend, std::move(message), std::move(debug));
}

Error Error::io(const sys::SysError& error) {
  return Error(Kind::io, error.text(), error.diagnostic());
}

Error Error::invalid_utf8() {
  return Error(Kind::io, "stream did not contain valid UTF-8",
               "Error { kind: InvalidData, message: \"stream did not contain valid UTF-8\" }");
}

std::string Error::diagnostic() const {
  // For this kind the debug text is already complete and gets no wrapper. Other kinds nest: debug
  // texts A caused by B give `Error { kind: A, source: Some(Error { kind: B, source: None }) }`.
  if (kind_ == Kind::io) return debug_;
  std::string out = "Error { kind: " + debug_ + ", source: ";
  if (cause_) {
    out += "Some(" + cause_->diagnostic() + ")";
  } else {
    out += "None";
  }
  out += " }";
  return out;
}

}  // namespace quarn::templates
