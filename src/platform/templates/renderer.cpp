/*
 * Renders a parsed template tree to text by walking its nodes and evaluating their expressions
 * against a JSON context. Work is done by mutually recursive methods that return false on failure;
 * the first error is kept with its location and unwinds the whole walk. Three pieces of state
 * steer name resolution: a stack of frames for variables, a stack of scopes for block inheritance,
 * and a pointer to the template whose code is running, used to find macros. Each is pushed or
 * switched before a body is rendered and restored afterwards, also when the body fails.
 */
#include "platform/templates/renderer.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/templates/builtins.h"
#include "platform/templates/value.h"

namespace quarn::templates {

namespace {

struct LoopInfo {
  // Zero-based; templates see it as `index0`, and plus one as `index`.
  std::size_t index = 0;
  std::size_t length = 0;
};

// One variable in a frame. The name is a view into the template tree or a string literal, so the
// templates must outlive the frame.
struct Binding {
  std::string_view name;
  Value value;                     // always in stored form
  const LoopInfo* loop = nullptr;  // set for the `loop` variable of a for loop
};

// The kind decides how far a name search and a global `set` travel: loop and include frames let a
// search pass to the frame below, a macro frame ends it, and the origin frame hands it on to the
// context.
enum class FrameKind { origin, loop, include, macro };

struct Frame {
  FrameKind kind;
  std::vector<Binding> vars;
  std::string_view ns;          // macro frames: the namespace the call used
  std::string_view macro_name;  // macro frames
};

// One template rendered with its inheritance: the page itself, or an included one.
struct Scope {
  // Stays the most derived template even while a parent's nodes are rendered, so that the layout's
  // blocks pick up the overriding definitions.
  const Template* page;  // resolves blocks
  const Template* root;  // whose top-level nodes are rendered
  struct ActiveBlock {
    const std::string* name;
    std::size_t level;  // index into the block's definitions, 0 = most derived
    const Template* owner;
  };
  // A stack, as blocks nest; the last entry is the one super() continues from.
  std::vector<ActiveBlock> blocks;
};

// A JSON number made ready for arithmetic. Only `i` is meaningful when `is_int` is set, and only
// `f` otherwise.
struct Number {
  bool is_int;
  std::int64_t i;
  double f;
};

// Returns false for anything that is not a JSON number, booleans included, and then leaves `n`
// untouched.
bool as_number(const json& v, Number& n) {
  if (v.is_number_float()) {
    n = {false, 0, v.get<double>()};
    return true;
  }
  // This test has to come before the integer one, because is_number_integer() is also true for
  // unsigned values. A value above the int64 maximum, such as 9223372036854775808, becomes a float
  // here; read as int64 it would turn negative.
  if (v.is_number_unsigned()) {
    const std::uint64_t u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      n = {true, static_cast<std::int64_t>(u), 0};
    } else {
      n = {false, 0, static_cast<double>(u)};
    }
    return true;
  }
  if (v.is_number_integer()) {
    n = {true, v.get<std::int64_t>(), 0};
    return true;
  }
  return false;
}

// Integers beyond 2^53 can lose their last digits here: 9007199254740993 becomes 9007199254740992.
// Callers therefore handle pairs of integers separately where they can.
double as_double(const Number& n) { return n.is_int ? static_cast<double>(n.i) : n.f; }

// The operator as written in a template, for error messages.
std::string_view op_text(BinaryOp op) {
  switch (op) {
    case BinaryOp::add:
      return "+";
    case BinaryOp::sub:
      return "-";
    case BinaryOp::mul:
      return "*";
    case BinaryOp::div:
      return "/";
    case BinaryOp::mod:
      return "%";
    case BinaryOp::concat:
      return "~";
    case BinaryOp::eq:
      return "==";
    case BinaryOp::ne:
      return "!=";
    case BinaryOp::lt:
      return "<";
    case BinaryOp::le:
      return "<=";
    case BinaryOp::gt:
      return ">";
    case BinaryOp::ge:
      return ">=";
    case BinaryOp::in:
      return "in";
    case BinaryOp::not_in:
      return "not in";
    case BinaryOp::and_:
      return "and";
    case BinaryOp::or_:
      return "or";
  }
  return "?";
}

// Accepts plain decimal digits only, so a sign, a space or an empty key is not taken for an array
// index.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Holds the state of a single rendering. Methods that can fail return false after recording the
// error through fail(), and callers pass the false on without adding to it.
class Renderer {
 public:
  Renderer(const TemplateMap& templates, const Template& page, const json& context)
      : templates_(templates), page_(page), context_(context) {}

  // The origin frame is pushed first and never popped: assign() relies on there being at least one
  // frame, and find_binding() reaches the context through it.
  bool run(std::string& out) {
    frames_.push_back(Frame{FrameKind::origin, {}, {}, {}});
    return render_scope(page_, out);
  }

  // Call only after run() returned false, since it dereferences the stored error and moves it out.
  Error take_error() { return std::move(*error_); }

 private:
  // ---- failures ------------------------------------------------------------------------

  // Where the rendering is: the page, the macro being rendered, and the template whose
  // code was running when that is not the page.
  std::string location() const {
    std::string where = "Failed to render '" + page_.name + "'";
    // Searches from the innermost frame and stops at the first macro, so in nested macro calls
    // only the one being executed is named.
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
      if (it->kind == FrameKind::macro) {
        where += ": error while rendering macro `" + std::string(it->ns) +
                 "::" + std::string(it->macro_name) + "`";
        break;
      }
    }
    if (!scopes_.empty()) {
      const Scope& scope = scopes_.back();
      // Inside a block, the code at work belongs to the template that defined this version of the
      // block, which may be neither the page nor the root.
      const Template* in = scope.blocks.empty() ? scope.root : scope.blocks.back().owner;
      if (in->name != page_.name) where += " (error happened in '" + in->name + "').";
    }
    return where;
  }

  // Keeps only the first error. The location is read from the live stacks, so this must be called
  // before the frame or scope in which the failure happened is popped. The constant false lets
  // callers write `return fail(...)`.
  bool fail(Error cause) {
    if (!error_) error_ = Error::chain(location(), std::move(cause));
    return false;
  }
  bool fail(std::string message) { return fail(Error::msg(std::move(message))); }

  // ---- templates, blocks and nodes --------------------------------------------------------

  bool render_scope(const Template& tpl, std::string& out) {
    // A template with parents renders the nodes of the last one in the list; its own content gets
    // in through the blocks that render_block() looks up. A template without parents is its own
    // root.
    const Template* root = tpl.parents.empty() ? &tpl : tpl.parents.back();
    // Includes come through here too, so an included template resolves blocks against its own
    // chain, and super() in it cannot reach a block of the including template.
    scopes_.push_back(Scope{&tpl, root, {}});
    const Template* saved = code_;
    // Macro namespaces are looked up in `code_`, so it has to follow the template that supplies
    // the nodes, not the page that was asked for.
    code_ = root;
    const bool ok = render_body(root->ast, out);
    code_ = saved;
    scopes_.pop_back();
    return ok;
  }

  bool render_body(const Body& body, std::string& out) {
    for (const Node& node : body) {
      if (!render_node(node, out)) return false;
    }
    return true;
  }

  bool render_node(const Node& n, std::string& out) {
    switch (n.kind) {
      case NodeKind::text:
        out += n.text;
        return true;
      case NodeKind::output:
        return render_output(*n.expr, out);
      case NodeKind::if_:
        // Conditions are evaluated in order up to the first true one, so an error in a later
        // condition does not surface.
        for (const IfBranch& branch : n.branches) {
          bool yes = false;
          if (!condition(*branch.condition, yes)) return false;
          if (yes) return render_body(branch.body, out);
        }
        return render_body(n.else_body, out);
      case NodeKind::for_:
        return render_for(n, out);
      case NodeKind::set: {
        // The value is computed before the binding changes, so `set` can use the old value of the
        // same name.
        Value v;
        if (!eval(*n.expr, v)) return false;
        assign(n.global, n.name, std::move(v));
        return true;
      }
      case NodeKind::include:
        return render_include(n, out);
      case NodeKind::block:
        return render_block(n, out);
      case NodeKind::filter_section: {
        std::string inner;
        if (!render_body(n.body, inner)) return false;
        // The section is rendered into a string of its own because the filter needs the complete
        // text. It is marked safe since escaping already took place inside.
        Value v = Value::own(std::move(inner), true);
        if (!apply_filter(*n.filter, n.filter_args, v)) return false;
        // The body was escaped as it was rendered.
        append_text(out, v.get());
        return true;
      }
    }
    return true;
  }

  bool render_output(const Expr& e, std::string& out) {
    // Macro and super() output is already escaped: write it straight through.
    if (e.kind == ExprKind::macro_call) return call_macro(e, out);
    if (e.kind == ExprKind::super_call) return render_super(out);
    Value v;
    if (!eval(e, v)) return false;
    write(v, out);
    return true;
  }

  void write(const Value& v, std::string& out) const {
    const json& j = v.get();
    // The page's setting governs everything rendered for it, including the code of parents,
    // includes and macros; their own setting is not consulted.
    const bool escape = page_.autoescape && !v.safe;
    if (j.is_string()) {
      const std::string& s = j.get_ref<const std::string&>();
      if (escape) {
        append_escaped(out, s);
      } else {
        out += s;
      }
      return;
    }
    // Values other than strings are escaped as well, since the text of an array or object can
    // contain strings with markup.
    if (escape) {
      append_escaped(out, to_text(j));
    } else {
      append_text(out, j);
    }
  }

  bool render_for(const Node& n, std::string& out) {
    Value iterable;
    if (!eval(*n.expr, iterable)) return false;
    // Two variables require an object and one variable requires an array; any other pairing is an
    // error, null and strings included.
    const bool pairs = !n.key_var.empty();
    const json& c = iterable.get();
    if (pairs && !c.is_object()) {
      return fail("Tried to iterate with a key and a value over " + std::string(type_name(c)) +
                  " (`" + describe(c) + "`); only objects have keys");
    }
    if (!pairs && !c.is_array()) {
      return fail("Tried to iterate over " + std::string(type_name(c)) + " (`" + describe(c) +
                  "`); only arrays can be iterated with one variable");
    }
    // The else body runs before a loop frame exists, so `loop` is not bound by this loop and a
    // `set` there writes to the surrounding frame.
    if (c.empty()) return render_body(n.else_body, out);

    // The iterable is moved from here, so `c` must not be used below; `items` is taken afresh from
    // the held value, which stays alive for the whole loop.
    const Value held = std::move(iterable).stored();
    const json& items = held.get();
    LoopInfo info;
    info.length = items.size();
    frames_.push_back(Frame{FrameKind::loop, {}, {}, {}});
    // The frame is addressed by index because the body can push further frames, and when `frames_`
    // reallocates a reference to this one would dangle.
    const std::size_t fi = frames_.size() - 1;
    frames_[fi].vars.push_back(Binding{n.value_var, Value(), nullptr});
    // The value stays empty; lookup() computes it from `info`, which lives on this call's stack
    // and so has to outlast the frame.
    frames_[fi].vars.push_back(Binding{"loop", Value(), &info});
    if (pairs) frames_[fi].vars.push_back(Binding{n.key_var, Value(), nullptr});
    bool ok = true;
    for (auto it = items.begin(); it != items.end() && ok; ++it, ++info.index) {
      // Fetched again on each pass for the same reason. Positions 0 and 2 stay valid because
      // assign() only overwrites or appends. Names set by the body are not cleared between passes,
      // so one iteration sees what the previous one set.
      std::vector<Binding>& vars = frames_[fi].vars;
      vars[0].value = held.part(*it);
      if (pairs) vars[2].value = Value::own(it.key()).stored();
      ok = render_body(n.body, out);
    }
    frames_.pop_back();
    return ok;
  }

  // Bounds recursion at run time, which is needed because a macro or include can reach itself
  // again. Each successful call must be matched by a `--depth_`; a failed one leaves the count
  // unchanged.
  bool enter_call() {
    if (depth_ >= MAX_CALL_DEPTH) {
      return fail("Reached the limit of " + std::to_string(MAX_CALL_DEPTH) +
                  " nested macro calls and includes");
    }
    ++depth_;
    return true;
  }

  bool render_include(const Node& n, std::string& out) {
    auto it = templates_.find(n.name);
    if (it == templates_.end()) return fail(Error::template_not_found(n.name));
    if (!enter_call()) return false;
    // This frame does not end a name search, so the included template sees the variables around
    // the include. What it sets itself lands here and disappears with the frame.
    frames_.push_back(Frame{FrameKind::include, {}, {}, {}});
    const bool ok = render_scope(*it->second, out);
    frames_.pop_back();
    --depth_;
    return ok;
  }

  bool render_block(const Node& n, std::string& out) {
    const Scope& scope = scopes_.back();
    // The lookup goes through the page's chain, not the node's own body, which is how a derived
    // template's definition replaces the one in the layout. A block that is not in the chain
    // renders its body in place, without an active block entry.
    auto it = scope.page->block_chain.find(n.name);
    if (it == scope.page->block_chain.end()) return render_body(n.body, out);
    return render_definition(it->first, it->second, 0, out);
  }

  // Renders one definition of a block. `level` counts away from the most derived one, and `defs`
  // must have an entry at that level. Both `name` and `defs` come from the page's block chain, so
  // the stored pointer remains valid while the body runs.
  bool render_definition(const std::string& name, const std::vector<BlockDef>& defs,
                         std::size_t level, std::string& out) {
    const BlockDef& def = defs[level];
    scopes_.back().blocks.push_back(Scope::ActiveBlock{&name, level, def.owner});
    const Template* saved = code_;
    // The body may call macros, and those are found through the imports of the template that wrote
    // this definition.
    code_ = def.owner;
    const bool ok = render_body(def.node->body, out);
    code_ = saved;
    scopes_.back().blocks.pop_back();
    return ok;
  }

  bool render_super(std::string& out) {
    const Scope& scope = scopes_.back();
    if (scope.blocks.empty()) return fail("Tried to use super() outside of a block");
    // Copied, because render_definition() pushes onto the same vector and may move its elements.
    const Scope::ActiveBlock active = scope.blocks.back();
    const auto& defs = scope.page->block_chain.find(*active.name)->second;
    // With three definitions, super() at level 0 renders level 1 and at level 1 renders level 2;
    // at level 2 there is nothing further (2 + 1 >= 3) and it fails.
    if (active.level + 1 >= defs.size()) {
      return fail("Tried to use super() in the top level block `" + *active.name + "`");
    }
    return render_definition(*active.name, defs, active.level + 1, out);
  }

  // ---- variables ----------------------------------------------------------------------------

  void assign(bool global, const std::string& name, Value v) {
    std::size_t fi = frames_.size() - 1;
    // A global `set` skips the enclosing loop frames and stops at the nearest include, macro or
    // origin frame, so it never leaves a macro or an included template.
    if (global) {
      while (fi > 0 && frames_[fi].kind == FrameKind::loop) --fi;
    }
    for (Binding& b : frames_[fi].vars) {
      if (b.name == name) {
        b.value = std::move(v).stored();
        // Without this, a `set` on the name `loop` would have no effect, since lookup() prefers
        // the counters over the value.
        b.loop = nullptr;
        return;
      }
    }
    frames_[fi].vars.push_back(Binding{name, std::move(v).stored(), nullptr});
  }

  // Searches from the innermost frame outwards. `search_context` becomes true only if the search
  // got as far as the origin frame; a macro ends it earlier, so a macro body sees its parameters
  // and own variables but neither the caller's variables nor the context.
  const Binding* find_binding(std::string_view name, bool& search_context) const {
    search_context = false;
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
      for (const Binding& b : it->vars) {
        if (b.name == name) return &b;
      }
      if (it->kind == FrameKind::macro) return nullptr;
      if (it->kind == FrameKind::origin) break;
    }
    search_context = true;
    return nullptr;
  }

  // The whole `loop` variable as an object, for uses such as printing it or `loop["index"]`. In
  // the first of three passes it holds index 1, index0 0, first true and last false.
  static json loop_object(const LoopInfo& info) {
    return json{{"index", info.index + 1},
                {"index0", info.index},
                {"first", info.index == 0},
                {"last", info.index + 1 == info.length}};
  }

  // Resolves a variable path. With `probe`, a missing name or step is no failure:
  // `found` tells whether the value exists.
  bool lookup(const Expr& e, Value& out, bool probe, bool& found) {
    found = false;
    bool search_context;
    const Binding* b = find_binding(e.name, search_context);
    Value cur;
    std::size_t step = 0;
    if (b && b->loop) {
      // A plain `loop.index` is answered straight from the counters, without building the object.
      // Step 0 is used up by that, so the walk below continues at step 1.
      if (!e.path.empty() && e.path[0].index == nullptr) {
        const std::string& key = e.path[0].key;
        const LoopInfo& info = *b->loop;
        if (key == "index")
          cur = Value::own(info.index + 1);
        else if (key == "index0")
          cur = Value::own(info.index);
        else if (key == "first")
          cur = Value::own(info.index == 0);
        else if (key == "last")
          cur = Value::own(info.index + 1 == info.length);
        else
          return missing(e, probe);
        step = 1;
      } else {
        cur = Value::own(loop_object(*b->loop));
      }
    } else if (b) {
      cur = b->value;
    } else if (search_context && context_.is_object()) {
      auto it = context_.find(e.name);
      if (it == context_.end()) return missing(e, probe);
      cur = Value::borrow(*it);
    } else {
      return missing(e, probe);
    }
    for (; step < e.path.size(); ++step) {
      const PathStep& s = e.path[step];
      const json& c = cur.get();
      const json* next = nullptr;
      if (!s.index) {
        if (c.is_object()) {
          auto it = c.find(s.key);
          if (it != c.end()) next = &*it;
        } else if (c.is_array() && all_digits(s.key)) {
          const std::size_t i = std::strtoull(s.key.c_str(), nullptr, 10);
          // Nineteen digits still fit in 64 bits, while longer keys might not; those count as
          // missing.
          if (i < c.size() && s.key.size() < 20) next = &c[i];
        }
      } else {
        Value key;
        // A failure inside the index expression is a real error even with `probe`: `a[b]` fails
        // when `b` does not exist, whatever test or default surrounds it.
        if (!eval(*s.index, key)) return false;
        const json& k = key.get();
        if (c.is_object() && k.is_string()) {
          auto it = c.find(k.get_ref<const std::string&>());
          if (it != c.end()) next = &*it;
        } else if (c.is_array() && (k.is_number_integer() || k.is_number_unsigned())) {
          // Negative indexes are turned away before the conversion to unsigned, which would
          // otherwise wrap them to huge values. They count as missing and do not count from the
          // end.
          if (k.is_number_unsigned() || k.get<std::int64_t>() >= 0) {
            const std::uint64_t i = k.get<std::uint64_t>();
            if (i < c.size()) next = &c[static_cast<std::size_t>(i)];
          }
        }
      }
      if (!next) return missing(e, probe);
      cur = cur.part(*next);
    }
    found = true;
    out = std::move(cur);
    return true;
  }

  // Returning true for a probe means "no error"; the caller learns of the absence through `found`,
  // which is still false.
  bool missing(const Expr& e, bool probe) {
    if (probe) return true;
    return fail("Variable `" + e.text + "` not found in context while rendering '" + page_.name +
                "'");
  }

  // ---- expressions ----------------------------------------------------------------------------

  bool condition(const Expr& e, bool& out) {
    Value v;
    if (!eval(e, v)) return false;
    out = truthy(v.get());
    return true;
  }

  bool eval(const Expr& e, Value& out) {
    switch (e.kind) {
      case ExprKind::literal:
        // Borrowed from the tree, so the templates must stay alive as long as the value is in use.
        out = Value::borrow(e.literal);
        return true;
      case ExprKind::variable: {
        bool found = false;
        return lookup(e, out, false, found);
      }
      case ExprKind::array: {
        json items = json::array();
        for (const ExprPtr& item : e.items) {
          Value v;
          if (!eval(*item, v)) return false;
          items.push_back(std::move(v).take());
        }
        out = Value::own(std::move(items));
        return true;
      }
      case ExprKind::negate:
        return negate(e, out);
      case ExprKind::logical_not: {
        bool yes = false;
        if (!condition(*e.lhs, yes)) return false;
        out = Value::own(!yes);
        return true;
      }
      case ExprKind::binary:
        return binary(e, out);
      case ExprKind::filter:
        return filter(e, out);
      case ExprKind::test:
        return test(e, out);
      case ExprKind::macro_call: {
        // Within a larger expression the macro's text has to be collected first. It is marked safe
        // because write() already escaped its parts.
        std::string text;
        if (!call_macro(e, text)) return false;
        out = Value::own(std::move(text), true);
        return true;
      }
      case ExprKind::super_call: {
        std::string text;
        if (!render_super(text)) return false;
        out = Value::own(std::move(text), true);
        return true;
      }
    }
    return true;
  }

  bool negate(const Expr& e, Value& out) {
    Value v;
    if (!eval(*e.lhs, v)) return false;
    Number n;
    if (!as_number(v.get(), n)) {
      return fail("Tried to negate `" + describe(v.get()) + "`, which is not a number");
    }
    // The smallest int64 has no positive counterpart, so negating it goes through a float instead
    // of overflowing.
    if (n.is_int && n.i != std::numeric_limits<std::int64_t>::min()) {
      out = Value::own(-n.i);
    } else {
      out = Value::own(-as_double(n));
    }
    return true;
  }

  bool binary(const Expr& e, Value& out) {
    // These are handled before both sides are evaluated, so that the right side can be skipped.
    // The result is a boolean, not one of the operands.
    if (e.op == BinaryOp::and_ || e.op == BinaryOp::or_) {
      bool left = false;
      if (!condition(*e.lhs, left)) return false;
      // The left side decides if it is true for `or` or false for `and`. For `and` with a false
      // left side, false == false holds, so false is returned and an error on the right cannot
      // occur.
      if (left == (e.op == BinaryOp::or_)) {
        out = Value::own(left);
        return true;
      }
      bool right = false;
      if (!condition(*e.rhs, right)) return false;
      out = Value::own(right);
      return true;
    }
    Value l, r;
    if (!eval(*e.lhs, l) || !eval(*e.rhs, r)) return false;
    const json& a = l.get();
    const json& b = r.get();
    switch (e.op) {
      case BinaryOp::concat: {
        std::string text = to_text(a);
        append_text(text, b);
        // The result is built without the safe mark, so joining a macro's output to something else
        // gets it escaped again when autoescape is on.
        out = Value::own(std::move(text));
        return true;
      }
      case BinaryOp::eq:
        // Unlike the ordering operators, equality accepts any mix of types: 1 == 1.0 is true, and
        // 1 == "1" is simply false.
        out = Value::own(a == b);
        return true;
      case BinaryOp::ne:
        out = Value::own(a != b);
        return true;
      case BinaryOp::lt:
      case BinaryOp::le:
      case BinaryOp::gt:
      case BinaryOp::ge:
        return compare(e.op, a, b, out);
      case BinaryOp::in:
      case BinaryOp::not_in: {
        bool contained = false;
        // The right operand is the container, hence the swapped order.
        if (!contains(b, a, contained)) return false;
        // For `not in`, an absent item gives false == false, which is true.
        out = Value::own(contained == (e.op == BinaryOp::in));
        return true;
      }
      default:
        return arithmetic(e.op, a, b, out);
    }
  }

  bool compare(BinaryOp op, const json& a, const json& b, Value& out) {
    int order;  // -1, 0, 1
    Number x, y;
    if (as_number(a, x) && as_number(b, y)) {
      // Two integers are compared exactly; going through doubles would make large neighbouring
      // values look equal.
      if (x.is_int && y.is_int) {
        order = x.i < y.i ? -1 : x.i > y.i ? 1 : 0;
      } else {
        const double p = as_double(x), q = as_double(y);
        // NaN has no order, so each of the four operators gives false, `<=` and `>=` included.
        if (std::isnan(p) || std::isnan(q)) {
          out = Value::own(false);
          return true;
        }
        order = p < q ? -1 : p > q ? 1 : 0;
      }
    } else if (a.is_string() && b.is_string()) {
      // Strings are ordered by their bytes, not by the rules of a language, so "Z" comes before
      // "a".
      const int c = a.get_ref<const std::string&>().compare(b.get_ref<const std::string&>());
      order = c < 0 ? -1 : c > 0 ? 1 : 0;
    } else {
      return fail("Comparison `" + std::string(op_text(op)) +
                  "` needs two numbers or two strings, got `" + describe(a) + "` and `" +
                  describe(b) + "`");
    }
    bool result = false;
    switch (op) {
      case BinaryOp::lt:
        result = order < 0;
        break;
      case BinaryOp::le:
        result = order <= 0;
        break;
      case BinaryOp::gt:
        result = order > 0;
        break;
      default:
        result = order >= 0;
        break;
    }
    out = Value::own(result);
    return true;
  }

  bool contains(const json& container, const json& item, bool& result) {
    // An array is searched for an equal element, a string for a substring, and an object for a
    // key, not for a value.
    if (container.is_array()) {
      result = false;
      for (const json& element : container) {
        if (element == item) {
          result = true;
          break;
        }
      }
      return true;
    }
    if ((container.is_string() || container.is_object()) && item.is_string()) {
      const std::string& key = item.get_ref<const std::string&>();
      result = container.is_string()
                   ? container.get_ref<const std::string&>().find(key) != std::string::npos
                   : container.contains(key);
      return true;
    }
    return fail(
        "Operator `in` needs an array, an object or a string on its right (and a string "
        "on its left for the last two), got `" +
        describe(item) + "` and `" + describe(container) + "`");
  }

  bool arithmetic(BinaryOp op, const json& a, const json& b, Value& out) {
    Number x, y;
    if (!as_number(a, x) || !as_number(b, y)) {
      return fail("Math operation `" + std::string(op_text(op)) + "` needs two numbers, got `" +
                  describe(a) + "` and `" + describe(b) + "`");
    }
    if (op == BinaryOp::div || op == BinaryOp::mod) {
      // Checked for both number kinds before any division, since an integer `%` by zero is
      // undefined behaviour. The float test also catches -0.0.
      if ((y.is_int && y.i == 0) || (!y.is_int && y.f == 0.0)) {
        return fail("Tried to divide `" + describe(a) + "` by zero");
      }
    }
    if (x.is_int && y.is_int) {
      std::int64_t r;
      bool overflow = false;
      switch (op) {
        case BinaryOp::add:
          // An integer result that does not fit is computed again as a float below:
          // 9223372036854775807 + 1 gives 9223372036854775808.0.
          overflow = __builtin_add_overflow(x.i, y.i, &r);
          break;
        case BinaryOp::sub:
          overflow = __builtin_sub_overflow(x.i, y.i, &r);
          break;
        case BinaryOp::mul:
          overflow = __builtin_mul_overflow(x.i, y.i, &r);
          break;
        case BinaryOp::mod:
          // The remainder by -1 is 0 for any integer, and the shortcut avoids the undefined case
          // of the smallest int64 % -1. Otherwise the sign follows the left operand: -7 % 3 is -1.
          r = y.i == -1 ? 0 : x.i % y.i;
          break;
        default:
          // Not an actual overflow: the flag sends division on to the float code, so 7 / 2 is 3.5
          // and 6 / 2 is 3.0. `r` is unset here and must not be read.
          overflow = true;
          break;  // division always gives a float
      }
      if (!overflow) {
        out = Value::own(r);
        return true;
      }
    }
    const double p = as_double(x), q = as_double(y);
    double r = 0;
    switch (op) {
      case BinaryOp::add:
        r = p + q;
        break;
      case BinaryOp::sub:
        r = p - q;
        break;
      case BinaryOp::mul:
        r = p * q;
        break;
      case BinaryOp::div:
        r = p / q;
        break;
      default:
        // Reached for `%` when at least one side is a float, as in 7.5 % 2, which is 1.5.
        r = std::fmod(p, q);
        break;
    }
    out = Value::own(r);
    return true;
  }

  // Evaluates the arguments and changes `v` in place. `arg_exprs` needs at least MAX_FILTER_PARAMS
  // entries, with null for each argument that was left out; those stay null in `args`.
  bool apply_filter(const FilterDef& filter, const std::vector<ExprPtr>& arg_exprs, Value& v) {
    Value values[MAX_FILTER_PARAMS];
    FilterArgs args{};
    for (std::size_t i = 0; i < MAX_FILTER_PARAMS; ++i) {
      if (!arg_exprs[i]) continue;
      if (!eval(*arg_exprs[i], values[i])) return false;
      args[i] = &values[i];
    }
    std::string error;
    if (!filter.apply(v, args, error)) return fail(std::move(error));
    // A plain filter may have produced new markup from text that was safe, so its result is
    // escaped again on output. Other kinds keep the mark the value has after the filter ran.
    if (filter.kind == FilterKind::plain) v.safe = false;
    return true;
  }

  bool filter(const Expr& e, Value& out) {
    // Must come before the general path, where evaluating a missing variable would already fail.
    if (e.filter->kind == FilterKind::default_value) {
      // The default replaces a value that does not exist; it is evaluated only then.
      if (e.lhs->kind == ExprKind::variable) {
        bool found = false;
        if (!lookup(*e.lhs, out, true, found)) return false;
        // Only absence triggers the default, so a variable that exists but holds null is kept.
        if (found) return true;
        return eval(*e.items[0], out);
      }
      // An expression other than a plain variable counts as existing, so its own errors are
      // reported and the default is not used.
      return eval(*e.lhs, out);
    }
    if (!eval(*e.lhs, out)) return false;
    return apply_filter(*e.filter, e.items, out);
  }

  // Evaluates `is` tests. Those without an `apply` function ask about existence and need the
  // probing lookup; the rest get evaluated values.
  bool test(const Expr& e, Value& out) {
    bool result = false;
    if (!e.test->apply) {  // defined / undefined
      bool found = true;
      if (e.lhs->kind == ExprKind::variable) {
        Value ignored;
        if (!lookup(*e.lhs, ignored, true, found)) return false;
      } else {
        Value ignored;
        // Anything but a variable counts as defined, yet it is still evaluated so that errors in
        // it are reported.
        if (!eval(*e.lhs, ignored)) return false;
      }
      result = e.test->name == "defined" ? found : !found;
    } else {
      Value v;
      if (!eval(*e.lhs, v)) return false;
      std::vector<Value> args(e.items.size());
      for (std::size_t i = 0; i < e.items.size(); ++i) {
        if (!eval(*e.items[i], args[i])) return false;
      }
      std::string error;
      if (!e.test->apply(v.get(), args, result, error)) return fail(std::move(error));
    }
    // Flips the result for a negated test: for a missing variable, `is not defined` computes false
    // != true, which is true.
    out = Value::own(result != e.negated);
    return true;
  }

  // ---- macros -----------------------------------------------------------------------------------

  bool call_macro(const Expr& e, std::string& out) {
    const Template* source = code_;
    // `self` means the template whose code is running, which inside an imported macro is the
    // imported template and not the page.
    if (e.ns != "self") {
      auto it = code_->namespaces.find(e.ns);
      if (it == code_->namespaces.end()) {
        return fail("Macro namespace `" + e.ns + "` was not found in template `" + code_->name +
                    "`. Have you maybe forgotten to import it, or misspelled it?");
      }
      source = it->second;
    }
    auto found = source->macros.find(e.name);
    if (found == source->macros.end()) {
      return fail("Macro `" + e.name + "` not found in template `" + source->name + "`");
    }
    const MacroDef& macro = found->second;
    std::vector<Binding> vars(macro.params.size());
    std::vector<bool> given(macro.params.size(), false);
    // Parameters are matched by a linear search on their names. If a name occurs twice, both
    // values are evaluated and the later one stays.
    for (const NamedArg& arg : e.args) {
      std::size_t i = 0;
      while (i < macro.params.size() && macro.params[i].name != arg.name) ++i;
      if (i == macro.params.size()) {
        return fail("Macro `" + e.ns + "::" + e.name + "` has no argument called `" + arg.name +
                    "`");
      }
      Value v;
      if (!eval(*arg.value, v)) return false;
      vars[i] = Binding{macro.params[i].name, std::move(v).stored(), nullptr};
      given[i] = true;
    }
    for (std::size_t i = 0; i < macro.params.size(); ++i) {
      if (given[i]) continue;
      // A null default marks a required parameter.
      if (!macro.params[i].default_value) {
        return fail("Macro `" + e.ns + "::" + e.name + "` is missing the argument `" +
                    macro.params[i].name + "`");
      }
      vars[i] =
          Binding{macro.params[i].name, Value::borrow(*macro.params[i].default_value), nullptr};
    }
    // Comes after the arguments, so a macro called within an argument has finished by now and does
    // not add to this call's depth.
    if (!enter_call()) return false;
    // From here until the pop, find_binding() stops at this frame and error locations name this
    // macro.
    frames_.push_back(Frame{FrameKind::macro, std::move(vars), e.ns, e.name});
    const Template* saved = code_;
    code_ = source;
    const bool ok = render_body(macro.body, out);
    code_ = saved;
    frames_.pop_back();
    --depth_;
    return ok;
  }

  // The three references are not copies; the caller must keep the objects alive and unchanged
  // while rendering.
  const TemplateMap& templates_;
  const Template& page_;
  const json& context_;
  const Template* code_ = nullptr;  // the template whose nodes are being rendered
  std::vector<Frame> frames_;
  std::vector<Scope> scopes_;
  // Counts macro calls and includes in progress, but not blocks or super().
  int depth_ = 0;
  std::optional<Error> error_;
};

}  // namespace

// Uses a fresh Renderer per call, so no state carries over between renderings.
boost::system::result<std::string, Error> render_template(const TemplateMap& templates,
                                                          const Template& page,
                                                          const nlohmann::json& context) {
  Renderer renderer(templates, page, context);
  std::string out;
  // On failure, `out` may hold text produced before the error; it is dropped and only the error is
  // returned.
  if (!renderer.run(out)) return renderer.take_error();
  return out;
}

}  // namespace quarn::templates
