/*
 * Cuts template source into a flat token list in one forward pass. run() alternates between
 * literal text and tags: find_tag_open() finds where the text stops, then comment(), raw_or_tag()
 * or tag() consumes the tag and moves pos_ past it. A dash at a tag's start trims the text before
 * it at once, while a dash at its end is kept in trim_next_ until the next text is cut. A failure
 * adds an error token and ends the list there.
 */
#include "platform/templates/lexer.h"

namespace quarn::templates {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || is_digit(c); }

std::string_view trim_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  return text.substr(i);
}
std::string_view trim_end(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && is_space(text[n - 1])) --n;
  return text.substr(0, n);
}

class Lexer {
 public:
  explicit Lexer(std::string_view source) : src_(source) {}

  // For "a {{- x -}} b" this gives text "a", var_start, ident "x", var_end, text "b" and end. The
  // token list is moved out, so run() works once per Lexer.
  std::vector<Token> run() {
    while (true) {
      const std::size_t open = find_tag_open(pos_);
      std::string_view text = src_.substr(pos_, open == npos ? npos : open - pos_);
      if (trim_next_) text = trim_start(text);
      if (open != npos && open + 2 < src_.size() && src_[open + 2] == '-') text = trim_end(text);
      // Cleared before the tag is read, because that tag may set it again for the text after it.
      trim_next_ = false;
      if (!text.empty()) push(TokenKind::text, text, pos_);
      if (open == npos) break;
      pos_ = open;
      // The index is in range: find_tag_open() accepts a brace only when another character follows
      // it.
      const char kind = src_[open + 1];
      bool ok = kind == '#' ? comment() : kind == '{' ? tag(false) : raw_or_tag();
      if (!ok) return std::move(tokens_);
    }
    push(TokenKind::end, {}, src_.size());
    return std::move(tokens_);
  }

 private:
  static constexpr std::size_t npos = std::string_view::npos;

  // A "{" that is last in the source or is followed by anything but "{", "%" or "#" stays part of
  // the text.
  std::size_t find_tag_open(std::size_t from) const {
    for (std::size_t i = src_.find('{', from); i != npos; i = src_.find('{', i + 1)) {
      if (i + 1 < src_.size() && (src_[i + 1] == '{' || src_[i + 1] == '%' || src_[i + 1] == '#'))
        return i;
    }
    return npos;
  }

  void push(TokenKind kind, std::string_view text, std::size_t offset) {
    tokens_.push_back(Token{kind, text, offset});
  }

  bool fail(std::size_t offset, std::string_view message) {
    push(TokenKind::error, message, offset);
    return false;
  }

  bool comment() {
    // The search starts after the opener, so the "#" of "{#}" can't also serve as the closing one.
    const std::size_t close = src_.find("#}", pos_ + 2);
    if (close == npos) return fail(pos_, "unclosed comment: expected `#}`");
    trim_next_ = close > pos_ + 2 && src_[close - 1] == '-';
    pos_ = close + 2;
    return true;
  }

  // "{%" that opens a raw section ("{% raw %}", "{%- raw -%}") is handled whole here.
  bool raw_or_tag() {
    std::size_t p = pos_ + 2;
    if (p < src_.size() && src_[p] == '-') ++p;
    while (p < src_.size() && is_space(src_[p])) ++p;
    // The next character is checked so that a tag such as "{% rawdata %}" isn't taken for "raw".
    // Falling back to tag() works because pos_ still stands at the opening brace.
    if (src_.substr(p, 3) != "raw" || (p + 3 < src_.size() && is_ident_char(src_[p + 3])))
      return tag(true);
    p += 3;
    while (p < src_.size() && is_space(src_[p])) ++p;
    bool trim_inside_start = false;
    if (p < src_.size() && src_[p] == '-') {
      trim_inside_start = true;
      ++p;
    }
    if (src_.substr(p, 2) != "%}") return tag(true);
    const std::size_t content_start = p + 2;
    // Every "{%" inside is tried as the closing tag. One that isn't a complete "endraw" tag, such
    // as "{% if x %}", stays in the literal content.
    for (std::size_t q = src_.find("{%", content_start); q != npos; q = src_.find("{%", q + 1)) {
      std::size_t r = q + 2;
      const bool trim_inside_end = r < src_.size() && src_[r] == '-';
      if (trim_inside_end) ++r;
      while (r < src_.size() && is_space(src_[r])) ++r;
      if (src_.substr(r, 6) != "endraw" || (r + 6 < src_.size() && is_ident_char(src_[r + 6])))
        continue;
      r += 6;
      while (r < src_.size() && is_space(src_[r])) ++r;
      bool trim_after = false;
      if (r < src_.size() && src_[r] == '-') {
        trim_after = true;
        ++r;
      }
      if (src_.substr(r, 2) != "%}") continue;
      std::string_view content = src_.substr(content_start, q - content_start);
      if (trim_inside_start) content = trim_start(content);
      if (trim_inside_end) content = trim_end(content);
      if (!content.empty()) push(TokenKind::text, content, content_start);
      trim_next_ = trim_after;
      pos_ = r + 2;
      return true;
    }
    return fail(pos_, "unclosed `raw` section: expected `{% endraw %}`");
  }

  // The tokens of one "{{ … }}" or "{% … %}" tag.
  bool tag(bool statement) {
    push(statement ? TokenKind::tag_start : TokenKind::var_start, src_.substr(pos_, 2), pos_);
    std::size_t p = pos_ + 2;
    // run() has already trimmed for this dash; skipping it keeps it from becoming a minus. So
    // "{{-1}}" yields 1, while "{{ -1 }}" yields a minus and 1.
    if (p < src_.size() && src_[p] == '-') ++p;
    const char closer = statement ? '%' : '}';
    while (true) {
      while (p < src_.size() && is_space(src_[p])) ++p;
      if (p >= src_.size()) {
        return fail(p, statement ? "unexpected end of template: expected `%}`"
                                 : "unexpected end of template: expected `}}`");
      }
      const char c = src_[p];
      // Tested before expression_token(), which would turn the dash of "-}}" into a minus.
      if (c == '-' && p + 2 < src_.size() && src_[p + 1] == closer && src_[p + 2] == '}') {
        push(statement ? TokenKind::tag_end : TokenKind::var_end, src_.substr(p, 3), p);
        trim_next_ = true;
        pos_ = p + 3;
        return true;
      }
      // The closer depends on the tag: in "{{ a % b }}" the percent sign is an operator, in "{% if
      // a %}" it ends the tag.
      if (c == closer && p + 1 < src_.size() && src_[p + 1] == '}') {
        push(statement ? TokenKind::tag_end : TokenKind::var_end, src_.substr(p, 2), p);
        pos_ = p + 2;
        return true;
      }
      if (!expression_token(p)) return false;
    }
  }

  // Reads one token at `p`, which must be inside the source and not on whitespace, and leaves `p`
  // just behind it. False means an error token was added.
  bool expression_token(std::size_t& p) {
    const char c = src_[p];
    const std::size_t start = p;
    if (is_ident_start(c)) {
      while (p < src_.size() && is_ident_char(src_[p])) ++p;
      push(TokenKind::ident, src_.substr(start, p - start), start);
      return true;
    }
    if (is_digit(c)) {
      while (p < src_.size() && is_digit(src_[p])) ++p;
      // After "." (an array index: a.0.1) only an integer is read.
      const bool after_dot =
          !tokens_.empty() && tokens_.back().kind == TokenKind::punct && tokens_.back().text == ".";
      // "1.5" becomes one floating token, but in "a.0.1" the "0" follows a dot and stays an
      // integer, which leaves ".1" for a further path step.
      if (!after_dot && p + 1 < src_.size() && src_[p] == '.' && is_digit(src_[p + 1])) {
        ++p;
        while (p < src_.size() && is_digit(src_[p])) ++p;
        push(TokenKind::floating, src_.substr(start, p - start), start);
      } else {
        push(TokenKind::integer, src_.substr(start, p - start), start);
      }
      return true;
    }
    if (c == '"' || c == '\'' || c == '`') {
      // There are no escapes: the string ends at the next quote of the same sort, and a backslash
      // is an ordinary character.
      const std::size_t close = src_.find(c, p + 1);
      if (close == npos) return fail(start, "unterminated string literal");
      push(TokenKind::string, src_.substr(p + 1, close - p - 1), start);
      p = close + 1;
      return true;
    }
    // Tried before the single characters, or "<=" would come out as "<" and "=".
    static constexpr std::string_view two_char[] = {"==", "!=", "<=", ">=", "::"};
    for (std::string_view op : two_char) {
      if (src_.substr(p, 2) == op) {
        push(TokenKind::punct, src_.substr(p, 2), p);
        p += 2;
        return true;
      }
    }
    static constexpr std::string_view one_char = "+-*/%~|.,()[]=<>";
    if (one_char.find(c) != npos) {
      push(TokenKind::punct, src_.substr(p, 1), p);
      ++p;
      return true;
    }
    return fail(start, "unexpected character in a tag");
  }

  std::string_view src_;
  std::size_t pos_ = 0;
  bool trim_next_ = false;
  std::vector<Token> tokens_;
};

}  // namespace

std::vector<Token> lex(std::string_view source) { return Lexer(source).run(); }

}  // namespace quarn::templates
