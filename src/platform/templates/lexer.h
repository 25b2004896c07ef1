// The template lexer: splits a template's text into literal text and the tokens of
// its tags. Whitespace control ("{{-", "-%}", ...) is applied here, to the text
// beside the tag; comments vanish; "{% raw %}" content comes out as literal text.
// Tokens point into the source, which must outlive them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::templates {

enum class TokenKind {
  text,       // literal text between tags
  var_start,  // {{
  var_end,    // }}
  tag_start,  // {%
  tag_end,    // %}
  ident,      // name or keyword
  integer,    // 12
  floating,   // 1.5
  string,     // "…", '…' or `…` (text holds the content without quotes)
  punct,      // + - * / % ~ | . , ( ) [ ] = == != < <= > >= ::
  end,        // end of the template
  error,      // a lexing failure; text holds the message
};

struct Token {
  TokenKind kind;
  std::string_view text;
  std::size_t offset;  // byte offset of the token in the source
};

// Always ends with an `end` or an `error` token.
std::vector<Token> lex(std::string_view source);

}  // namespace quarn::templates
