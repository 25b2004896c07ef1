/*
 * Turns the token list of one template into a syntax tree by recursive descent. parse_body()
 * collects nodes and hands each tag to statement(), whose handlers call parse_body() again for
 * nested content; expressions go through one method per precedence level, starting at
 * parse_expr(). The methods return false on failure, with the first error kept in error_, and
 * callers pass the false straight up to run(). Filters and tests are looked up while parsing,
 * whereas parents, includes and imports are recorded by name. Once the tree is complete,
 * collect_blocks() indexes its blocks.
 */
#include "platform/templates/parser.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <optional>
#include <utility>

#include "platform/templates/builtins.h"
#include "platform/templates/lexer.h"

namespace quarn::templates {

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Words that expect_name() refuses as names. Tag words such as "if" or "for" are missing here, so
// they remain usable as variable names.
bool is_keyword(std::string_view word) {
  static constexpr std::string_view keywords[] = {"and",  "or",    "not",  "in",   "is",
                                                  "true", "false", "True", "False"};
  return std::find(std::begin(keywords), std::end(keywords), word) != std::end(keywords);
}

bool all_space(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  });
}

// " --> 2:5", the line, a caret under the column, then "= what".
std::string positioned(std::string_view src, std::size_t offset, std::string_view what) {
  offset = std::min(offset, src.size());
  // The search covers only what lies before the offset, so an offset on a newline still belongs to
  // the line which that newline ends.
  const std::size_t newline = src.substr(0, offset).rfind('\n');
  const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
  const std::size_t line =
      static_cast<std::size_t>(std::count(src.begin(), src.begin() + offset, '\n')) + 1;
  std::size_t column = 1;
  for (std::size_t i = line_start; i < offset; ++i) {
    // UTF-8 continuation bytes, of the form 10xxxxxx, add nothing, so the column counts
    // characters: a two-byte letter moves the caret by one.
    column += (static_cast<unsigned char>(src[i]) & 0xC0) != 0x80;
  }
  std::size_t line_end = src.find('\n', line_start);
  if (line_end == std::string_view::npos) line_end = src.size();
  std::string_view text = src.substr(line_start, line_end - line_start);
  // With "\r\n" line ends the carriage return would otherwise be printed in the middle of the
  // message.
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);

  const std::string number = std::to_string(line);
  const std::string pad(number.size(), ' ');
  std::string out;
  out += pad + "--> " + number + ":" + std::to_string(column) + "\n";
  out += pad + " |\n";
  out += number + " | " + std::string(text) + "\n";
  out += pad + " | " + std::string(column - 1, ' ') + "^---\n";
  out += pad + " |\n";
  out += pad + " = " + std::string(what);
  return out;
}

std::string describe(const Token& t) {
  switch (t.kind) {
    case TokenKind::text:
      return "text";
    case TokenKind::string:
      return "a string";
    case TokenKind::end:
      return "the end of the template";
    case TokenKind::error:
      return "an error";
    default:
      return "`" + std::string(t.text) + "`";
  }
}

// A string token's text lacks its quotes, so two bytes are added: content of 2 bytes at offset 5
// ends at 9.
std::size_t token_end(const Token& t) {
  return t.offset + t.text.size() + (t.kind == TokenKind::string ? 2 : 0);
}

// Filter arguments that were left out are null and count as height 0.
int height_of(const ExprPtr& e) { return e ? e->height : 0; }

class Parser {
 public:
  Parser(std::string_view source, Template& tpl) : src_(source), toks_(lex(source)), tpl_(tpl) {}

  std::optional<Error> run() {
    Body body;
    if (!parse_body(body, {}, nullptr, true)) return std::move(error_);
    // tpl_.blocks will hold pointers to nodes of this tree, so it goes to its final place first.
    // Changing its node lists later would leave those pointers dangling.
    tpl_.ast = std::move(body);
    if (!collect_blocks(tpl_.ast)) return std::move(error_);
    return std::nullopt;
  }

 private:
  // ---- tokens and failures -----------------------------------------------------------

  const Token& peek(std::size_t ahead = 0) const {
    // Looking past the end gives the last token again. The lexer makes that an `end` or `error`
    // token, so lookahead needs no bounds check by the callers.
    return toks_[std::min(i_ + ahead, toks_.size() - 1)];
  }
  const Token& next() {
    const Token& t = toks_[i_];
    // The last token is never passed, so repeated calls keep returning it. The returned reference
    // stays valid because toks_ doesn't change after construction.
    if (i_ + 1 < toks_.size()) ++i_;
    last_end_ = token_end(t);
    return t;
  }
  bool at_punct(std::string_view p, std::size_t ahead = 0) const {
    return peek(ahead).kind == TokenKind::punct && peek(ahead).text == p;
  }
  bool at_ident(std::string_view word, std::size_t ahead = 0) const {
    return peek(ahead).kind == TokenKind::ident && peek(ahead).text == word;
  }

  bool fail_at(std::size_t offset, std::string_view what) {
    // The first error wins; one raised later can't replace it. Returning false lets callers fail
    // and leave in one statement.
    if (!error_) error_ = Error::msg(positioned(src_, offset, what));
    return false;
  }
  // "expected X, found Y" at the next token (or the lexer's own message).
  bool fail_expected(std::string_view expected) {
    const Token& t = peek();
    // A lexing failure surfaces when the parser reaches its token, so a syntax error earlier in
    // the template is reported instead.
    if (t.kind == TokenKind::error) return fail_at(t.offset, t.text);
    return fail_at(t.offset, "expected " + std::string(expected) + ", found " + describe(t));
  }
  bool expect_punct(std::string_view p) {
    if (!at_punct(p)) return fail_expected("`" + std::string(p) + "`");
    next();
    return true;
  }
  bool expect_tag_end() {
    if (peek().kind != TokenKind::tag_end) return fail_expected("`%}`");
    next();
    return true;
  }
  bool expect_name(std::string& out, std::string_view what) {
    const Token& t = peek();
    if (t.kind != TokenKind::ident || is_keyword(t.text)) return fail_expected(what);
    out = std::string(t.text);
    next();
    return true;
  }
  bool expect_string(std::string& out) {
    if (peek().kind != TokenKind::string) return fail_expected("a string");
    out = std::string(next().text);
    return true;
  }

  // Counts one level of nesting for as long as it lives.
  class Nest {
   public:
    explicit Nest(Parser& p) : p_(p) { ++p_.nesting_; }
    ~Nest() { --p_.nesting_; }
    // Kept apart from the constructor, which can't return a result. The destructor lowers the
    // count whether or not this succeeded.
    bool ok() {
      if (p_.nesting_ <= MAX_NESTING) return true;
      return p_.fail_at(p_.peek().offset, "templates may nest at most " +
                                              std::to_string(MAX_NESTING) + " levels deep");
    }

   private:
    Parser& p_;
  };

  // Nest limits recursion during parsing; this limits the depth of the finished tree. The two
  // differ for loops: a + b + c + d is parsed without deeper recursion, yet each operator pushes
  // the tree built so far one level down.
  bool check_height(const ExprPtr& e, std::size_t offset) {
    if (e->height <= MAX_NESTING) return true;
    return fail_at(offset,
                   "expressions may nest at most " + std::to_string(MAX_NESTING) + " levels deep");
  }

  // ---- statements ----------------------------------------------------------------------

  // Parses nodes into `out` until one of the tags in `ends` ("endif", ...) or the end of
  // the template (allowed only when `ends` is empty). The found tag's name is consumed
  // and stored in `found`; the rest of that tag is the caller's.
  bool parse_body(Body& out, std::initializer_list<std::string_view> ends, std::string_view* found,
                  bool top) {
    // Bodies and expressions share one counter. The template itself is level 1, so an expression
    // inside three nested `if` bodies starts out at level 4.
    Nest nest(*this);
    if (!nest.ok()) return false;
    while (true) {
      const Token& t = peek();
      switch (t.kind) {
        case TokenKind::text: {
          // Whitespace may stand before `extends`, other text may not. Comments leave no token and
          // so don't count either.
          if (!all_space(t.text)) content_seen_ = true;
          Node n;
          n.kind = NodeKind::text;
          n.text = std::string(t.text);
          out.push_back(std::move(n));
          next();
          break;
        }
        case TokenKind::var_start: {
          content_seen_ = true;
          next();
          Node n;
          n.kind = NodeKind::output;
          if (!parse_expr(n.expr)) return false;
          if (peek().kind != TokenKind::var_end) return fail_expected("`}}`");
          next();
          out.push_back(std::move(n));
          break;
        }
        case TokenKind::tag_start: {
          // Only looked at, not consumed, because statement() expects to take both the "{%" and
          // the name itself.
          const Token& kw = peek(1);
          if (kw.kind != TokenKind::ident) {
            // Steps over "{%" so that the message points at what stands in the place of the name.
            next();
            return fail_expected("a tag name");
          }
          if (std::find(ends.begin(), ends.end(), kw.text) != ends.end()) {
            next();
            *found = next().text;
            return true;
          }
          if (!statement(out, top)) return false;
          break;
        }
        case TokenKind::end:
          if (ends.size() == 0) return true;
          // The last entry of `ends` is the tag that really closes the body: with "elif", "else"
          // and "endif" the message asks for `{% endif %}`.
          return fail_expected("`{% " + std::string(*(ends.end() - 1)) + " %}`");
        case TokenKind::error:
          return fail_at(t.offset, t.text);
        default:
          return fail_expected("text or a tag");
      }
    }
  }

  // Relies on parse_body() having seen "{%" and an identifier as the next two tokens. Each handler
  // takes over right after the tag's name.
  bool statement(Body& out, bool top) {
    next();  // {%
    const Token& kw = next();
    const std::string_view word = kw.text;
    // Handled before tag_seen_ is set, since parse_extends() refuses to run once any tag has been
    // seen.
    if (word == "extends") return parse_extends(top, kw.offset);
    tag_seen_ = true;
    if (word == "if") return parse_if(out);
    if (word == "for") return parse_for(out);
    if (word == "set" || word == "set_global") return parse_set(out, word == "set_global");
    if (word == "include") return parse_include(out);
    if (word == "block") return parse_block(out);
    if (word == "macro") return parse_macro(top, kw.offset);
    if (word == "import") return parse_import(top, kw.offset);
    if (word == "filter") return parse_filter_section(out);
    // The lexer turns well-formed raw sections into text, so `raw` arrives here only from a tag
    // with something else before its end, such as "{% raw x %}".
    if (word == "raw") return fail_expected("`%}` after `raw`");
    static constexpr std::string_view closers[] = {"elif",     "else",     "endif",     "endfor",
                                                   "endblock", "endmacro", "endfilter", "endraw"};
    // Reached by a closing tag that the body being parsed doesn't wait for, such as "{% endfor %}"
    // directly inside an `if`.
    if (std::find(std::begin(closers), std::end(closers), word) != std::end(closers)) {
      return fail_at(kw.offset, "unexpected `{% " + std::string(word) + " %}`");
    }
    return fail_at(kw.offset, "unknown tag `" + std::string(word) + "`");
  }

  bool parse_extends(bool top, std::size_t offset) {
    if (!top || tag_seen_ || content_seen_ || tpl_.parent) {
      return fail_at(offset, "`extends` must be the first tag of a template");
    }
    tag_seen_ = true;
    std::string parent;
    if (!expect_string(parent) || !expect_tag_end()) return false;
    tpl_.parent = std::move(parent);
    return true;
  }

  bool parse_if(Body& out) {
    Node n;
    n.kind = NodeKind::if_;
    std::string_view found;
    // One turn for `if` and one for each `elif`, as both are followed by a condition and a body.
    // "if a", "elif b", "else" gives two branches and an else_body.
    while (true) {
      IfBranch branch;
      if (!parse_expr(branch.condition) || !expect_tag_end()) return false;
      if (!parse_body(branch.body, {"elif", "else", "endif"}, &found, false)) return false;
      n.branches.push_back(std::move(branch));
      if (found != "elif") break;
    }
    if (found == "else") {
      if (!expect_tag_end()) return false;
      // After `else` only `endif` ends the body, so a later `elif` or second `else` is rejected by
      // statement() as unexpected.
      if (!parse_body(n.else_body, {"endif"}, &found, false)) return false;
    }
    if (!expect_tag_end()) return false;
    out.push_back(std::move(n));
    return true;
  }

  bool parse_for(Body& out) {
    Node n;
    n.kind = NodeKind::for_;
    if (!expect_name(n.value_var, "a loop variable")) return false;
    if (at_punct(",")) {
      next();
      // The first name is taken for the value until a comma shows otherwise: "for k, v in m" moves
      // k to key_var and reads v as the value.
      n.key_var = std::move(n.value_var);
      if (!expect_name(n.value_var, "a loop variable")) return false;
    }
    if (!at_ident("in")) return fail_expected("`in`");
    next();
    if (!parse_expr(n.expr) || !expect_tag_end()) return false;
    std::string_view found;
    if (!parse_body(n.body, {"else", "endfor"}, &found, false)) return false;
    if (found == "else") {
      if (!expect_tag_end()) return false;
      if (!parse_body(n.else_body, {"endfor"}, &found, false)) return false;
    }
    if (!expect_tag_end()) return false;
    out.push_back(std::move(n));
    return true;
  }

  bool parse_set(Body& out, bool global) {
    Node n;
    n.kind = NodeKind::set;
    n.global = global;
    // The target is a plain name: "set a.b = 1" fails at the dot, where "=" is expected.
    if (!expect_name(n.name, "a variable name") || !expect_punct("=")) return false;
    if (!parse_expr(n.expr) || !expect_tag_end()) return false;
    out.push_back(std::move(n));
    return true;
  }

  bool parse_include(Body& out) {
    Node n;
    n.kind = NodeKind::include;
    // The name must be a string literal. It is stored without checking that such a template
    // exists.
    if (!expect_string(n.name) || !expect_tag_end()) return false;
    out.push_back(std::move(n));
    return true;
  }

  bool parse_block(Body& out) {
    const std::size_t offset = peek().offset;
    if (in_macro_) return fail_at(offset, "blocks cannot be defined inside macros");
    Node n;
    n.kind = NodeKind::block;
    if (!expect_name(n.name, "a block name") || !expect_tag_end()) return false;
    std::string_view found;
    // Passing false for `top` keeps macros, imports and `extends` out of the block, while further
    // blocks may be nested in it.
    if (!parse_body(n.body, {"endblock"}, &found, false)) return false;
    if (!end_name(n.name, "endblock")) return false;
    out.push_back(std::move(n));
    return true;
  }

  // The optional name after "endblock" / "endmacro", which must repeat the opening one.
  bool end_name(const std::string& name, std::string_view closer) {
    if (peek().kind == TokenKind::ident) {
      if (peek().text != name) {
        return fail_at(peek().offset, "expected `{% " + std::string(closer) + " " + name +
                                          " %}`, found `" + std::string(peek().text) + "`");
      }
      next();
    }
    return expect_tag_end();
  }

  bool parse_macro(bool top, std::size_t offset) {
    if (!top || in_macro_) {
      return fail_at(offset, "macros can only be defined at the top level of a template");
    }
    MacroDef m;
    if (!expect_name(m.name, "a macro name") || !expect_punct("(")) return false;
    // The list may be empty or end with a comma: "()" and "(a, b,)" both pass, but "(,)" fails for
    // want of a name.
    while (!at_punct(")")) {
      MacroParam param;
      const std::size_t at = peek().offset;
      if (!expect_name(param.name, "an argument name")) return false;
      for (const MacroParam& p : m.params) {
        if (p.name == param.name) return fail_at(at, "argument `" + param.name + "` is repeated");
      }
      if (at_punct("=")) {
        next();
        const std::size_t value_at = peek().offset;
        ExprPtr value;
        if (!parse_expr(value)) return false;
        // Decided on the parsed result, so -1 and [1, 2] qualify because negate() and
        // parse_array() fold them into literals. 1 + 2 stays a binary node and is refused.
        if (value->kind != ExprKind::literal) {
          return fail_at(value_at, "the default value of a macro argument must be a literal");
        }
        param.default_value = std::move(value->literal);
      }
      m.params.push_back(std::move(param));
      if (!at_punct(",")) break;
      next();
    }
    if (!expect_punct(")") || !expect_tag_end()) return false;
    in_macro_ = true;
    std::string_view found;
    const bool ok = parse_body(m.body, {"endmacro"}, &found, false);
    // Reset before the result is examined, so it is cleared on failure too. A plain flag is enough
    // because macros can't be nested.
    in_macro_ = false;
    if (!ok || !end_name(m.name, "endmacro")) return false;
    if (tpl_.macros.count(m.name)) {
      if (!error_) error_ = Error::msg("Macro `" + m.name + "` is duplicated");
      return false;
    }
    // Copied out first, so that the key doesn't depend on `m`, which is moved in the same call.
    std::string name = m.name;
    tpl_.macros.emplace(std::move(name), std::move(m));
    return true;
  }

  bool parse_import(bool top, std::size_t offset) {
    if (!top || in_macro_) return fail_at(offset, "imports must be at the top level of a template");
    std::string file, ns;
    if (!expect_string(file)) return false;
    if (!at_ident("as")) return fail_expected("`as`");
    next();
    const std::size_t at = peek().offset;
    if (!expect_name(ns, "a namespace")) return false;
    if (ns == "self") return fail_at(at, "`self` is the namespace of the template itself");
    if (!expect_tag_end()) return false;
    // Just the pair of names is recorded; the linker later finds the file, which therefore needn't
    // be loaded yet.
    tpl_.imports.emplace_back(std::move(file), std::move(ns));
    return true;
  }

  bool parse_filter_section(Body& out) {
    Node n;
    n.kind = NodeKind::filter_section;
    const std::size_t at = peek().offset;
    if (!expect_name(n.name, "a filter name")) return false;
    n.filter = find_filter(n.name);
    if (!n.filter) return fail_at(at, "unknown filter `" + n.name + "`");
    // Called even when no parentheses follow, because it also checks that required arguments are
    // present.
    if (!filter_args(*n.filter, at, n.filter_args) || !expect_tag_end()) return false;
    std::string_view found;
    if (!parse_body(n.body, {"endfilter"}, &found, false)) return false;
    // Unlike `endblock` and `endmacro`, `endfilter` takes no name.
    if (!expect_tag_end()) return false;
    out.push_back(std::move(n));
    return true;
  }

  // ---- expressions -----------------------------------------------------------------------

  static ExprPtr make(ExprKind kind) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    return e;
  }

  // Wraps the tree built so far as the left operand of a new node, which makes operators group to
  // the left: a - b - c becomes a - b first, then (a - b) - c.
  bool binary(ExprPtr& lhs, BinaryOp op, ExprPtr rhs, std::size_t offset) {
    auto e = make(ExprKind::binary);
    e->op = op;
    // Computed before the moves below, which leave both operands null.
    e->height = 1 + std::max(height_of(lhs), height_of(rhs));
    e->lhs = std::move(lhs);
    e->rhs = std::move(rhs);
    lhs = std::move(e);
    return check_height(lhs, offset);
  }

  // From loosest to tightest: or, and, not, comparisons with `in` and `is`, ~, + and -, * / and %,
  // then unary minus and filters. So "not a == b or c" means (not (a == b)) or c, and in "a + b |
  // f" the filter applies to b alone.
  bool parse_expr(ExprPtr& out) { return parse_or(out); }

  bool parse_or(ExprPtr& out) {
    if (!parse_and(out)) return false;
    while (at_ident("or")) {
      const std::size_t at = next().offset;
      ExprPtr rhs;
      if (!parse_and(rhs) || !binary(out, BinaryOp::or_, std::move(rhs), at)) return false;
    }
    return true;
  }

  bool parse_and(ExprPtr& out) {
    if (!parse_not(out)) return false;
    while (at_ident("and")) {
      const std::size_t at = next().offset;
      ExprPtr rhs;
      if (!parse_not(rhs) || !binary(out, BinaryOp::and_, std::move(rhs), at)) return false;
    }
    return true;
  }

  // The operand is a whole comparison, so "not a in b" negates "a in b". Repeated `not` recurses,
  // hence the Nest.
  bool parse_not(ExprPtr& out) {
    if (!at_ident("not")) return parse_comparison(out);
    const std::size_t at = next().offset;
    Nest nest(*this);
    if (!nest.ok()) return false;
    ExprPtr operand;
    if (!parse_not(operand)) return false;
    out = make(ExprKind::logical_not);
    out->height = 1 + operand->height;
    out->lhs = std::move(operand);
    return check_height(out, at);
  }

  // Comparisons may be chained and group to the left: a < b < c compares the result of a < b with
  // c.
  bool parse_comparison(ExprPtr& out) {
    if (!parse_concat(out)) return false;
    while (true) {
      const Token& t = peek();
      std::optional<BinaryOp> op;
      if (t.kind == TokenKind::punct) {
        if (t.text == "==")
          op = BinaryOp::eq;
        else if (t.text == "!=")
          op = BinaryOp::ne;
        else if (t.text == "<")
          op = BinaryOp::lt;
        else if (t.text == "<=")
          op = BinaryOp::le;
        else if (t.text == ">")
          op = BinaryOp::gt;
        else if (t.text == ">=")
          op = BinaryOp::ge;
      } else if (at_ident("in")) {
        op = BinaryOp::in;
      } else if (at_ident("not") && at_ident("in", 1)) {
        // Takes only the `not`; the shared next() below then takes `in`. The second word was
        // checked first, since a `not` without `in` is no operator at this place.
        next();
        op = BinaryOp::not_in;
      } else if (at_ident("is")) {
        // The test has replaced `out`, so the loop goes on with its result as the left side of
        // whatever follows.
        if (!parse_test(out)) return false;
        continue;
      }
      // A token that is no comparison is left unread for the caller, which knows whether it may
      // stand there.
      if (!op) return true;
      const std::size_t at = next().offset;
      ExprPtr rhs;
      if (!parse_concat(rhs) || !binary(out, *op, std::move(rhs), at)) return false;
    }
  }

  bool parse_test(ExprPtr& out) {
    const std::size_t at = next().offset;  // is
    auto e = make(ExprKind::test);
    if (at_ident("not")) {
      next();
      // Kept as a flag on the test itself, so "x is not t" needs no separate logical_not node.
      e->negated = true;
    }
    const std::size_t name_at = peek().offset;
    if (peek().kind != TokenKind::ident) return fail_expected("a test name");
    e->name = std::string(next().text);
    e->test = find_test(e->name);
    if (!e->test) return fail_at(name_at, "unknown test `" + e->name + "`");
    int height = height_of(out);
    if (at_punct("(")) {
      next();
      Nest nest(*this);
      if (!nest.ok()) return false;
      while (!at_punct(")")) {
        ExprPtr arg;
        if (!parse_expr(arg)) return false;
        height = std::max(height, arg->height);
        e->items.push_back(std::move(arg));
        if (!at_punct(",")) break;
        next();
      }
      if (!expect_punct(")")) return false;
    }
    // Checked after the optional parentheses, so "x is t" and "x is t()" are alike: both pass for
    // a test without arguments and fail for one that needs some.
    if (e->items.size() != e->test->arg_count) {
      return fail_at(name_at, "test `" + e->name + "` takes " + std::to_string(e->test->arg_count) +
                                  " argument" + (e->test->arg_count == 1 ? "" : "s"));
    }
    e->height = 1 + height;
    e->lhs = std::move(out);
    out = std::move(e);
    return check_height(out, at);
  }

  // Looser than arithmetic: a ~ b + 1 joins a with the sum b + 1.
  bool parse_concat(ExprPtr& out) {
    if (!parse_additive(out)) return false;
    while (at_punct("~")) {
      const std::size_t at = next().offset;
      ExprPtr rhs;
      if (!parse_additive(rhs) || !binary(out, BinaryOp::concat, std::move(rhs), at)) return false;
    }
    return true;
  }

  bool parse_additive(ExprPtr& out) {
    if (!parse_multiplicative(out)) return false;
    while (at_punct("+") || at_punct("-")) {
      const BinaryOp op = peek().text == "+" ? BinaryOp::add : BinaryOp::sub;
      const std::size_t at = next().offset;
      ExprPtr rhs;
      if (!parse_multiplicative(rhs) || !binary(out, op, std::move(rhs), at)) return false;
    }
    return true;
  }

  bool parse_multiplicative(ExprPtr& out) {
    if (!parse_unary(out)) return false;
    while (at_punct("*") || at_punct("/") || at_punct("%")) {
      const BinaryOp op = peek().text == "*"   ? BinaryOp::mul
                          : peek().text == "/" ? BinaryOp::div
                                               : BinaryOp::mod;
      const std::size_t at = next().offset;
      ExprPtr rhs;
      if (!parse_unary(rhs) || !binary(out, op, std::move(rhs), at)) return false;
    }
    return true;
  }

  // Unary minus binds tighter than filters: -x | abs is abs(-x).
  bool parse_unary(ExprPtr& out, bool with_filters = true) {
    if (!at_punct("-")) {
      if (!parse_primary(out)) return false;
    } else {
      const std::size_t at = next().offset;
      Nest nest(*this);
      if (!nest.ok()) return false;
      ExprPtr operand;
      // The operand leaves filters alone. For "-x | abs" the inner call stops at "|", the minus is
      // applied to x, and parse_filters() below then wraps the negated value.
      if (!parse_unary(operand, false)) return false;
      if (!negate(operand, out) || !check_height(out, at)) return false;
    }
    return !with_filters || parse_filters(out);
  }

  // -operand; a negative number literal is folded into the literal.
  bool negate(ExprPtr& operand, ExprPtr& out) {
    if (operand->kind == ExprKind::literal && operand->literal.is_number()) {
      json& v = operand->literal;
      if (v.is_number_float()) {
        v = -v.get<double>();
        out = std::move(operand);
        return true;
      }
      // is_number_integer() is also true for unsigned values, hence the second test.
      // parse_primary() stores literals as signed 64-bit integers, so they pass it.
      if (v.is_number_integer() && !v.is_number_unsigned()) {
        const std::int64_t i = v.get<std::int64_t>();
        // The negative of the lowest 64-bit value doesn't fit the type, so that value would get a
        // negate node instead.
        if (i != std::numeric_limits<std::int64_t>::min()) {
          v = -i;
          out = std::move(operand);
          return true;
        }
      }
    }
    out = make(ExprKind::negate);
    out->height = 1 + operand->height;
    out->lhs = std::move(operand);
    return true;
  }

  // Each filter wraps the result so far: x | a | b applies a to x, then b to that.
  bool parse_filters(ExprPtr& out) {
    while (at_punct("|")) {
      const std::size_t at = next().offset;
      const std::size_t name_at = peek().offset;
      if (peek().kind != TokenKind::ident) return fail_expected("a filter name");
      auto e = make(ExprKind::filter);
      e->name = std::string(next().text);
      e->filter = find_filter(e->name);
      if (!e->filter) return fail_at(name_at, "unknown filter `" + e->name + "`");
      if (!filter_args(*e->filter, name_at, e->items)) return false;
      int height = height_of(out);
      // Slots of arguments that weren't given are null, which is why height_of() is used here.
      for (const ExprPtr& arg : e->items) height = std::max(height, height_of(arg));
      e->height = 1 + height;
      e->lhs = std::move(out);
      out = std::move(e);
      if (!check_height(out, at)) return false;
    }
    return true;
  }

  // "(name=value, ...)" after a filter name, mapped to the filter's parameter slots.
  bool filter_args(const FilterDef& filter, std::size_t name_at, std::vector<ExprPtr>& slots) {
    slots.clear();
    // One slot for each possible parameter, whatever was written. Arguments can thus be found by
    // position, and null means not given.
    slots.resize(MAX_FILTER_PARAMS);
    if (at_punct("(")) {
      std::vector<NamedArg> args;
      if (!named_args(args)) return false;
      for (NamedArg& arg : args) {
        std::size_t slot = 0;
        while (slot < MAX_FILTER_PARAMS &&
               (filter.params[slot].empty() || filter.params[slot] != arg.name)) {
          ++slot;
        }
        if (slot == MAX_FILTER_PARAMS) {
          return fail_at(name_at, "filter `" + std::string(filter.name) +
                                      "` has no argument called `" + arg.name + "`");
        }
        // named_args() has refused repeated names, so a later argument can't overwrite an earlier
        // one with the same name.
        slots[slot] = std::move(arg.value);
      }
    }
    for (std::size_t slot = 0; slot < MAX_FILTER_PARAMS; ++slot) {
      // Bit n of `required` stands for slot n: a value of 5, binary 101, demands slots 0 and 2.
      if ((filter.required & (1u << slot)) && !slots[slot]) {
        return fail_at(name_at, "Filter `" + std::string(filter.name) +
                                    "` expected an arg called `" +
                                    std::string(filter.params[slot]) + "`");
      }
    }
    return true;
  }

  // Shared by filters and macro calls. Arguments must be named, as f(1) fails where a name is
  // expected; whether the names fit is left to the caller.
  bool named_args(std::vector<NamedArg>& args) {
    if (!expect_punct("(")) return false;
    Nest nest(*this);
    if (!nest.ok()) return false;
    while (!at_punct(")")) {
      NamedArg arg;
      const std::size_t at = peek().offset;
      if (!expect_name(arg.name, "an argument name")) return false;
      for (const NamedArg& a : args) {
        if (a.name == arg.name) return fail_at(at, "argument `" + arg.name + "` is repeated");
      }
      if (!expect_punct("=")) return false;
      if (!parse_expr(arg.value)) return false;
      args.push_back(std::move(arg));
      if (!at_punct(",")) break;
      next();
    }
    return expect_punct(")");
  }

  bool parse_primary(ExprPtr& out) {
    const Token& t = peek();
    switch (t.kind) {
      case TokenKind::integer: {
        std::int64_t value = 0;
        auto [end, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), value);
        // The text holds digits only, so the range is what can fail. The largest accepted value is
        // 9223372036854775807.
        if (ec != std::errc()) return fail_at(t.offset, "integer literal is too large");
        next();
        out = make(ExprKind::literal);
        out->literal = value;
        return true;
      }
      case TokenKind::floating: {
        double value = 0;
        auto [end, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), value);
        if (ec != std::errc()) return fail_at(t.offset, "number literal is out of range");
        next();
        out = make(ExprKind::literal);
        out->literal = value;
        return true;
      }
      case TokenKind::string:
        out = make(ExprKind::literal);
        out->literal = std::string(next().text);
        return true;
      case TokenKind::ident:
        return parse_name(out);
      case TokenKind::punct:
        if (t.text == "(") {
          next();
          Nest nest(*this);
          // Parentheses leave no node behind: they shape the tree just by starting again at the
          // loosest operator, yet still count as a nesting level.
          if (!nest.ok() || !parse_expr(out)) return false;
          return expect_punct(")");
        }
        if (t.text == "[") return parse_array(out);
        return fail_expected("a value");
      default:
        // An `error` token also lands here, and fail_expected() then reports the lexer's message
        // in place of this one.
        return fail_expected("a value");
    }
  }

  bool parse_array(ExprPtr& out) {
    const std::size_t at = next().offset;  // [
    Nest nest(*this);
    if (!nest.ok()) return false;
    auto e = make(ExprKind::array);
    bool constant = true;
    int height = 0;
    while (!at_punct("]")) {
      ExprPtr item;
      if (!parse_expr(item)) return false;
      // Inner arrays are folded first, so [1, [2, 3]] becomes one literal, and so does an empty
      // array. A single variable among the items keeps the array node.
      constant = constant && item->kind == ExprKind::literal;
      height = std::max(height, item->height);
      e->items.push_back(std::move(item));
      if (!at_punct(",")) break;
      next();
    }
    if (!expect_punct("]")) return false;
    if (constant) {
      // An array of literals is itself a literal.
      out = make(ExprKind::literal);
      out->literal = json::array();
      for (ExprPtr& item : e->items) out->literal.push_back(std::move(item->literal));
      return true;
    }
    e->height = 1 + height;
    out = std::move(e);
    return check_height(out, at);
  }

  bool parse_name(ExprPtr& out) {
    const Token& t = next();
    const std::string_view word = t.text;
    if (word == "true" || word == "True" || word == "false" || word == "False") {
      out = make(ExprKind::literal);
      out->literal = word == "true" || word == "True";
      return true;
    }
    // Catches the operator words where a value should stand, as in "a + and".
    if (is_keyword(word))
      return fail_at(t.offset, "expected a value, found `" + std::string(word) + "`");
    if (word == "super") {
      // The parentheses are required, so `super` can't be used as a variable.
      if (!expect_punct("(") || !expect_punct(")")) return false;
      out = make(ExprKind::super_call);
      return true;
    }
    if (at_punct("::")) {
      next();
      auto e = make(ExprKind::macro_call);
      // The namespace isn't resolved here, so a call to one that was never imported still parses.
      e->ns = std::string(word);
      if (!expect_name(e->name, "a macro name") || !named_args(e->args)) return false;
      int height = 0;
      for (const NamedArg& arg : e->args) height = std::max(height, arg.value->height);
      e->height = 1 + height;
      out = std::move(e);
      return check_height(out, t.offset);
    }
    auto e = make(ExprKind::variable);
    e->name = std::string(word);
    int height = 0;
    while (true) {
      if (at_punct(".")) {
        next();
        const Token& key = peek();
        // Keywords aren't excluded, so a.in is a valid path. An integer is stored as text as well:
        // a.0.1 has the keys "0" and "1".
        if (key.kind != TokenKind::ident && key.kind != TokenKind::integer) {
          return fail_expected("an attribute name");
        }
        PathStep step;
        step.key = std::string(next().text);
        e->path.push_back(std::move(step));
      } else if (at_punct("[")) {
        next();
        Nest nest(*this);
        if (!nest.ok()) return false;
        PathStep step;
        // A bracket step fills `index` and leaves `key` empty; a dot step does the opposite.
        if (!parse_expr(step.index) || !expect_punct("]")) return false;
        height = std::max(height, step.index->height);
        e->path.push_back(std::move(step));
      } else {
        break;
      }
    }
    // The path as written, up to the last consumed token; a token merely peeked at doesn't move
    // last_end_. In "{{ a.b | f }}" the name starts at 3 and the path ends at 6, which gives
    // "a.b".
    e->text = std::string(src_.substr(t.offset, last_end_ - t.offset));
    e->height = 1 + height;
    out = std::move(e);
    return check_height(out, t.offset);
  }

  // ---- blocks ------------------------------------------------------------------------------

  bool collect_blocks(const Body& body) {
    // Visits every nested body, so blocks inside conditions, loops, filter sections and other
    // blocks are found as well. Macro bodies aren't part of this tree, but they can't contain
    // blocks.
    for (const Node& n : body) {
      if (n.kind == NodeKind::block) {
        // emplace() keeps an existing entry and reports false. A name must therefore be unique in
        // the whole template, even across branches of the same `if`.
        if (!tpl_.blocks.emplace(n.name, &n).second) {
          error_ = Error::msg("Block `" + n.name + "` is duplicated");
          return false;
        }
      }
      for (const IfBranch& b : n.branches) {
        if (!collect_blocks(b.body)) return false;
      }
      if (!collect_blocks(n.body) || !collect_blocks(n.else_body)) return false;
    }
    return true;
  }

  std::string_view src_;
  std::vector<Token> toks_;
  std::size_t i_ = 0;
  // End offset of the last token that next() returned, in bytes.
  std::size_t last_end_ = 0;
  Template& tpl_;
  std::optional<Error> error_;
  // Levels now open, raised and lowered by Nest alone.
  int nesting_ = 0;
  bool in_macro_ = false;
  // Together with content_seen_ this tells whether `extends` would still be the first thing in the
  // template. Neither is ever reset.
  bool tag_seen_ = false;
  bool content_seen_ = false;
};

}  // namespace

boost::system::result<std::unique_ptr<Template>, Error> parse_template(std::string name,
                                                                       std::string path,
                                                                       std::string_view source) {
  auto tpl = std::make_unique<Template>();
  tpl->name = std::move(name);
  tpl->path = std::move(path);
  // The path decides when there is one: a template named "page.html" with the path "/t/page.txt"
  // isn't escaped. The comparison is case-sensitive, so ".HTML" doesn't count.
  const std::string& key = tpl->path.empty() ? tpl->name : tpl->path;
  tpl->autoescape = ends_with(key, ".html") || ends_with(key, ".htm") || ends_with(key, ".xml");
  // The parser copies the strings it puts into the tree, so `source` is needed only during this
  // call. On failure the half-filled template is destroyed and the caller gets just the error.
  if (std::optional<Error> error = Parser(source, *tpl).run()) return std::move(*error);
  return tpl;
}

}  // namespace quarn::templates
