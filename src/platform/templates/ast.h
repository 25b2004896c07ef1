// The parsed form of a template: expressions, statement nodes, macros, blocks and the
// links that the template set fills in after every template is parsed. A Template is
// immutable once its set is built, so any number of renderings may read it at once.
#pragma once

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace quarn::templates {

struct FilterDef;
struct TestDef;
struct Expr;
struct Node;
struct Template;
using ExprPtr = std::unique_ptr<Expr>;
using Body = std::vector<Node>;

enum class ExprKind {
  literal,      // `literal`
  variable,     // `name` followed by `path`; `text` is the expression as written
  array,        // `items`
  negate,       // -lhs
  logical_not,  // not lhs
  binary,       // lhs op rhs
  filter,       // lhs | filter(args): `filter`, `items` holds one slot per parameter
  test,         // lhs is [not] test(items): `test`, `negated`
  macro_call,   // ns::name(args): `ns`, `name`, `args`
  super_call,   // super()
};

enum class BinaryOp {
  add,
  sub,
  mul,
  div,
  mod,
  concat,
  eq,
  ne,
  lt,
  le,
  gt,
  ge,
  in,
  not_in,
  and_,
  or_
};

struct PathStep {
  std::string key;  // .key (also .0 on arrays)
  ExprPtr index;    // [index] when set
};

struct NamedArg {
  std::string name;
  ExprPtr value;
};

struct Expr {
  ExprKind kind = ExprKind::literal;
  int height = 1;  // levels of the expression tree below and including this one
  nlohmann::json literal;
  std::string name;
  std::string ns;
  std::string text;
  std::vector<PathStep> path;
  BinaryOp op = BinaryOp::add;
  ExprPtr lhs;
  ExprPtr rhs;
  std::vector<ExprPtr> items;
  std::vector<NamedArg> args;
  const FilterDef* filter = nullptr;
  const TestDef* test = nullptr;
  bool negated = false;
};

enum class NodeKind { text, output, if_, for_, set, include, block, filter_section };

struct IfBranch {
  ExprPtr condition;
  Body body;
};

struct Node {
  NodeKind kind = NodeKind::text;
  std::string text;                // text
  ExprPtr expr;                    // output, set value, for iterable
  std::vector<IfBranch> branches;  // if / elif
  Body body;                       // for, block, filter section
  Body else_body;                  // if, for
  std::string name;                // set target, include target, block name, filter name
  std::string key_var;             // for k, v: the key; empty for a single variable
  std::string value_var;           // for: the (value) variable
  bool global = false;             // set_global
  const FilterDef* filter = nullptr;
  std::vector<ExprPtr> filter_args;  // one slot per parameter of `filter`
};

struct MacroParam {
  std::string name;
  std::optional<nlohmann::json> default_value;
};

struct MacroDef {
  std::string name;
  std::vector<MacroParam> params;
  Body body;
};

// One definition of a block in an inheritance chain.
struct BlockDef {
  const Template* owner;
  const Node* node;
};

struct Template {
  std::string name;
  std::string path;         // the file it was read from; empty for text added directly
  bool autoescape = false;  // name or path ends in ".html", ".htm" or ".xml"
  Body ast;
  std::optional<std::string> parent;                       // extends
  std::map<std::string, const Node*, std::less<>> blocks;  // every block of this file
  std::map<std::string, MacroDef, std::less<>> macros;
  std::vector<std::pair<std::string, std::string>> imports;  // (template name, namespace)

  // Filled in when the set is linked.
  std::vector<const Template*> parents;  // nearest first; the last is the root layout
  // For each block name, its definitions from this template up to the root.
  std::map<std::string, std::vector<BlockDef>, std::less<>> block_chain;
  std::map<std::string, const Template*, std::less<>> namespaces;  // import namespace -> file
};

}  // namespace quarn::templates
