/*
 * Exercises a template engine as a whole, from source text to output or error text. run() builds a
 * TemplateSet from named texts, renders one page against a JSON context and flattens the outcome
 * into a single string, so that output and error chains are compared the same way. one() and
 * check_cases() reduce this to a single template per row. Some failures arise when the set is
 * built, such as parse errors, missing parents and circles, and others only while rendering; run()
 * reports both kinds alike, and DiagnosticForm calls from_texts directly to look at the first
 * kind.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/templates/template_set.h"

namespace quarn::templates {
namespace {

using Texts = std::vector<std::pair<std::string, std::string>>;

// Renders `page` from a set built of `texts`; the output, or "ERROR: " + the message,
// then " <- " + each cause's message.
std::string run(const Texts& texts, const std::string& page, const nlohmann::json& context) {
  auto set = TemplateSet::from_texts(texts);
  std::optional<Error> error;
  std::string output;
  if (!set) {
    error = set.error();
  } else if (auto rendered = set->render(page, context)) {
    output = *rendered;
  } else {
    // rendered exists only inside this if chain, so the error is copied out before it goes.
    error = rendered.error();
  }
  if (!error) return output;
  std::string text = "ERROR: " + error->message();
  // Walks from the outermost error inwards, so the general message comes first and the root cause
  // last.
  for (const Error* cause = error->cause(); cause; cause = cause->cause()) {
    text += " <- " + cause->message();
  }
  return text;
}

std::string one(const std::string& text, const nlohmann::json& context = nlohmann::json::object(),
                const std::string& name = "t.html") {
  return run({{name, text}}, name, context);
}

struct Case {
  const char* text;
  const char* context;  // JSON
  const char* expected;
};

void check_cases(const std::vector<Case>& cases, const std::string& name = "t.html") {
  for (const Case& c : cases) {
    // parse throws on bad JSON, so a mistyped context fails the test instead of rendering with
    // nothing.
    EXPECT_EQ(one(c.text, nlohmann::json::parse(c.context), name), c.expected) << c.text;
  }
}

// Escaping is applied at output unless the value carries a safe mark. The mark survives set, but
// upper drops it, so safe | upper is escaped again. Escaping explicitly and then marking the
// result safe gives one round of escaping, not two.
TEST(TemplateEngine, EscapesTheSixCharactersInHtmlTemplates) {
  check_cases({
      {"{{ x }}", R"({"x":"a&b<c>d\"e'f/g"})", "a&amp;b&lt;c&gt;d&quot;e&#x27;f&#x2F;g"},
      {"{{ x | safe }}", R"({"x":"<b>/</b>"})", "<b>/</b>"},
      {"{{ x | escape }}", R"({"x":"<&>"})", "&lt;&amp;&gt;"},
      {"{{ x | e | safe }}", R"({"x":"<"})", "&lt;"},
      {"{{ x | safe | upper }}", R"({"x":"<b>"})", "&lt;B&gt;"},
      {"<p title=\"{{ x }}\">", R"({"x":"é ü \u00a0"})", "<p title=\"é ü \u00a0\">"},
      {"{{ n }} {{ list }}", R"({"n":-1.5,"list":["<",1]})", "-1.5 [&lt;, 1]"},
      {"{% set v = x | safe %}{{ v }}", R"({"x":"<i>"})", "<i>"},
      {"{{ \"<\" ~ x }}", R"({"x":">"})", "&lt;&gt;"},
  });
  for (const char* name : {"t.htm", "t.xml"}) {
    EXPECT_EQ(one("{{ x }}", {{"x", "<"}}, name), "&lt;");
  }
  // The ending is matched with its dot and in lower case: neither "t.HTML" nor plain "html" turns
  // escaping on.
  for (const char* name : {"t.txt", "t.HTML", "html"}) {
    EXPECT_EQ(one("{{ x }}", {{"x", "<&>"}}, name), "<&>");
  }
}

// A missing variable is an error rather than empty text, even in a bare if. The ways round it are
// default, is defined, and an "and" whose left side is already false, since the right side is then
// not evaluated. Null and the empty string count as present: default leaves "" alone and null
// prints as nothing.
TEST(TemplateEngine, VariablesAreStrict) {
  check_cases({
      {"{{ missing }}", "{}",
       "ERROR: Failed to render 't.html' <- Variable `missing` not found in context while "
       "rendering 't.html'"},
      {"{{ user.name }}", R"({"user":{}})",
       "ERROR: Failed to render 't.html' <- Variable `user.name` not found in context while "
       "rendering 't.html'"},
      {"{% if missing %}x{% endif %}", "{}",
       "ERROR: Failed to render 't.html' <- Variable `missing` not found in context while "
       "rendering 't.html'"},
      {"{{ items[5] }}", R"({"items":[1]})",
       "ERROR: Failed to render 't.html' <- Variable `items[5]` not found in context while "
       "rendering 't.html'"},
      {"{{ missing | default(value=\"x\") }}|{{ here | default(value=\"x\") }}", R"({"here":""})",
       "x|"},
      {"{{ a.b.c | default(value=1) }}", R"({"a":{"b":"s"}})", "1"},
      {"{% if missing is defined %}yes{% else %}no{% endif %}"
       "{% if here is defined %}yes{% endif %}{% if gone is undefined %}!{% endif %}",
       R"({"here":null})", "noyes!"},
      {"{% if missing is defined and missing %}x{% endif %}ok", "{}", "ok"},
      {"{{ a.0.b }} {{ a[0][\"b\"] }} {{ a[i].b }}", R"({"a":[{"b":7}],"i":0})", "7 7 7"},
      {"{{ x }}", R"({"x":null})", ""},
  });
}

// A block resolves to the override nearest the rendered page, and super() steps one level towards
// the base. For page.html the title runs Page/, then Mid/, then Base. Text outside blocks in a
// template that extends another is dropped, which is why "ignored" is absent from the output.
TEST(TemplateEngine, Inheritance) {
  const Texts texts = {
      {"base.html",
       "<title>{% block title %}Base{% endblock %}</title>"
       "{% block body %}<main>{% block inner %}in{% endblock inner %}</main>{% endblock %}"},
      {"mid.html",
       "{% extends \"base.html\" %}{% block title %}Mid/{{ super() }}{% endblock %}"
       "{% block inner %}mid-{{ super() }}{% endblock %}ignored"},
      {"page.html",
       "{# first #}\n{% extends \"mid.html\" %}"
       "{% block title %}Page/{{ super() }}{% endblock %}"},
      {"other.html", "{% extends \"base.html\" %}{% block body %}plain{% endblock %}"},
  };
  // The empty braces build a null JSON value and not an empty object, so a null context has to
  // work as one without variables.
  EXPECT_EQ(run(texts, "page.html", {}), "<title>Page/Mid/Base</title><main>mid-in</main>");
  EXPECT_EQ(run(texts, "other.html", {}), "<title>Base</title>plain");
  EXPECT_EQ(run(texts, "base.html", {}), "<title>Base</title><main>in</main>");
}

// An included template reads the caller's variables, loop among them, but a variable set in it is
// gone once the surrounding for has ended.
TEST(TemplateEngine, IncludeSeesTheCurrentVariables) {
  const Texts texts = {
      {"partials/nav.html", "[{{ item }}:{{ loop.index }}{% set local = 1 %}]"},
      {"page.html",
       "{% for item in items %}{% include \"partials/nav.html\" %}{% endfor %}"
       "{% if local is defined %}leak{% endif %}"},
      {"broken.html", "{% include \"nope.html\" %}"},
  };
  EXPECT_EQ(run(texts, "page.html", {{"items", {"a", "b"}}}), "[a:1][b:2]");
  // The name of an included template is checked while rendering: page.html renders from this same
  // set although broken.html names a template that does not exist.
  EXPECT_EQ(run(texts, "broken.html", {}),
            "ERROR: Failed to render 'broken.html' <- Template 'nope.html' not found");
}

// self means the file that defines the macro, so twice() finds card() in macros.html even when
// called from page.html. With n = 2 it gives card with the default body and then card with body 2.
TEST(TemplateEngine, MacrosAcrossFiles) {
  const Texts texts = {
      {"macros.html",
       "{% macro card(title, body=\"none\") %}<b>{{ title }}</b>{{ body }}{% endmacro card %}"
       "{% macro twice(x) %}{{ self::card(title=x) }}{{ self::card(title=x, body=x) }}"
       "{% endmacro %}"
       "{% macro peek() %}{{ page_var }}{% endmacro %}"},
      {"page.html",
       "{% import \"macros.html\" as m %}{{ m::card(title=\"<T>\") }}|{{ m::twice(x=n) }}|"
       "{% set c = m::card(title=\"a\") %}{{ c }}|{{ m::card(title=1) | upper }}"},
      {"peek.html", "{% import \"macros.html\" as m %}{{ m::peek() }}"},
      {"bad_arg.html", "{% import \"macros.html\" as m %}{{ m::card(titel=1) }}"},
      {"no_arg.html", "{% import \"macros.html\" as m %}{{ m::card() }}"},
      {"no_macro.html", "{% import \"macros.html\" as m %}{{ m::nothing() }}"},
      {"no_ns.html", "{{ x::card() }}"},
  };
  // Macro output is already marked safe and is not escaped a second time, even after set. upper
  // works on the unescaped text and loses the mark, so the tags come out escaped in the last part.
  EXPECT_EQ(run(texts, "page.html", {{"n", 2}}),
            "<b>&lt;T&gt;</b>none|<b>2</b>none<b>2</b>2|<b>a</b>none|"
            "&lt;B&gt;1&lt;&#x2F;B&gt;NONE");
  // Macros see their arguments only.
  EXPECT_EQ(run(texts, "peek.html", {{"page_var", 1}}),
            "ERROR: Failed to render 'peek.html': error while rendering macro `m::peek` <- "
            "Variable `page_var` not found in context while rendering 'peek.html'");
  EXPECT_EQ(run(texts, "bad_arg.html", {}),
            "ERROR: Failed to render 'bad_arg.html' <- Macro `m::card` has no argument called "
            "`titel`");
  EXPECT_EQ(run(texts, "no_arg.html", {}),
            "ERROR: Failed to render 'no_arg.html' <- Macro `m::card` is missing the argument "
            "`title`");
  EXPECT_EQ(run(texts, "no_macro.html", {}),
            "ERROR: Failed to render 'no_macro.html' <- Macro `nothing` not found in template "
            "`macros.html`");
  EXPECT_EQ(run(texts, "no_ns.html", {}),
            "ERROR: Failed to render 'no_ns.html' <- Macro namespace `x` was not found in "
            "template `no_ns.html`. Have you maybe forgotten to import it, or misspelled it?");
}

// loop belongs to the innermost for and comes back when an inner loop ends, as the number after
// each slash shows. Maps are visited in key order, so b, a in the source gives a, b. A variable
// from set is gone after the loop, while one from set_global remains.
TEST(TemplateEngine, Loops) {
  check_cases({
      {"{% for x in xs %}{{ loop.index }}{{ loop.index0 }}{{ x }}"
       "{% if loop.first %}F{% endif %}{% if loop.last %}L{% endif %};{% endfor %}",
       R"({"xs":["a","b","c"]})", "10aF;21b;32cL;"},
      {"{% for x in xs %}{{ x }}{% else %}empty{% endfor %}", R"({"xs":[]})", "empty"},
      {"{% for k, v in m %}{{ k }}={{ v }},{% endfor %}", R"({"m":{"b":2,"a":1}})", "a=1,b=2,"},
      {"{% for row in rows %}{% for c in row %}{{ loop.index }}{{ c }}{% endfor %}"
       "/{{ loop.index }} {% endfor %}",
       R"({"rows":[["x","y"],["z"]]})", "1x2y/1 1z/2 "},
      {"{% for x in xs | reverse %}{{ x }}{% endfor %}", R"({"xs":[1,2,3]})", "321"},
      {"{% for x in [1, 2] %}{% set y = x %}{% set_global last = x %}{% endfor %}"
       "{{ last }}{% if y is defined %}leak{% endif %}",
       "{}", "2"},
      {"{% for x in s %}{% endfor %}", R"({"s":"abc"})",
       "ERROR: Failed to render 't.html' <- Tried to iterate over a string (`\"abc\"`); only "
       "arrays can be iterated with one variable"},
  });
}

// Rendered as t.txt so that quotes and the like stay unescaped in the results. Lengths count
// characters, not bytes: the padded héllo has two spaces, five letters, a space and a line break,
// hence 9. title starts a new word after a hyphen but not after an apostrophe, split keeps empty
// parts so "a,b,,c" has 4, and round answers with a float even for whole results.
TEST(TemplateEngine, Filters) {
  check_cases(
      {
          {"{{ s | upper }} {{ s | lower }} {{ s | capitalize }} {{ s | title }}",
           R"({"s":"hello wORLD-x o'neil"})",
           "HELLO WORLD-X O'NEIL hello world-x o'neil Hello world-x o'neil Hello World-X O'neil"},
          {"[{{ s | trim }}] {{ s | length }} {{ [1, 2] | length }} {{ m | length }}",
           R"({"s":"  héllo \n","m":{"a":1}})", "[héllo] 9 2 1"},
          {"{{ s | replace(from=\"a\", to=\"o\") }} {{ xs | join(sep=\", \") }}",
           R"({"s":"banana","xs":[1,"b",true]})", "bonono 1, b, true"},
          {"{{ xs | first }} {{ xs | last }} {{ [] | first }}| {{ xs | reverse | join }} "
           "{{ \"abc\" | reverse }}",
           R"({"xs":[3,1,2]})", "3 2 | 213 cba"},
          {"{{ xs | sort | join(sep=\",\") }} {{ people | sort(attribute=\"age\") | first }}",
           R"({"xs":[3,1.5,2],"people":[{"age":30,"n":"a"},{"age":20,"n":"b"}]})",
           "1.5,2,3 [object]"},
          {"{{ s | truncate(length=5) }} {{ s | truncate(length=5, end=\"..\") }} "
           "{{ s | truncate }}",
           R"({"s":"hello world"})", "hello… hello.. hello world"},
          {"{{ s | wordcount }} {{ h | striptags }}",
           R"({"s":" one two\tthree ","h":"<p>a <!-- x --><b>b</b></p>"})", "3 a b"},
          {"{{ s | urlencode }}", R"({"s":"a b/c?d=é&~"})", "a%20b/c%3Fd%3D%C3%A9%26~"},
          {"{{ v | json_encode | safe }} {{ v | json_encode(pretty=true) | safe }}",
           R"({"v":{"b":[1,2],"a":"x"}})",
           "{\"a\":\"x\",\"b\":[1,2]} {\n  \"a\": \"x\",\n  \"b\": [\n    1,\n    2\n  ]\n}"},
          {"{{ 2.5 | round }} {{ 2.45 | round(precision=1) }} {{ 2.1 | round(method=\"ceil\") }} "
           "{{ 2.9 | round(method=\"floor\") }}",
           "{}", "3.0 2.5 3.0 2.0"},
          {"{{ \"42\" | int }} {{ \"x\" | int(default=7) }} {{ 3.9 | int }} "
           "{{ \"ff\" | int(base=16) }} {{ \"1.5\" | float }} {{ 2 | float }}",
           "{}", "42 7 3 255 1.5 2.0"},
          {"{{ -3 | abs }} {{ n | abs }} {{ xs | slice(start=1) | join }} "
           "{{ xs | slice(end=-1) | join }} {{ s | split(pat=\",\") | length }}",
           R"({"n":-2.5,"xs":[1,2,3],"s":"a,b,,c"})", "3 2.5 23 12 4"},
          {"{{ x | length }}", R"({"x":5})",
           "ERROR: Failed to render 't.txt' <- Filter `length` was called on an incorrect value: "
           "got `5` but expected an array, an object or a string"},
          {"{{ x | upper }}", R"({"x":[1]})",
           "ERROR: Failed to render 't.txt' <- Filter `upper` was called on an incorrect value: "
           "got `[1]` but expected a string"},
      },
      "t.txt");
}

// Division gives a float for 7 / 2, and dividing by zero is an error rather than infinity. The
// logical operators yield a boolean, so "false or 0" prints false. The largest signed 64-bit
// integer plus 1 turns into a float instead of wrapping.
TEST(TemplateEngine, TestsAndOperators) {
  check_cases({
      {"{{ 1 + 2 * 3 }} {{ (1 + 2) * 3 }} {{ 7 / 2 }} {{ 7 % 3 }} {{ -x + 1 }} {{ 1.5 + 1 }}",
       R"({"x":4})", "7 9 3.5 1 -3 2.5"},
      {"{{ \"a\" ~ 1 ~ true }} {{ 1 == 1.0 }} {{ \"b\" > \"a\" }} {{ 2 <= 1 }} {{ 1 != 2 }}", "{}",
       "a1true true true false true"},
      {"{{ \"b\" in \"abc\" }} {{ 2 in [1, 2] }} {{ \"k\" in m }} {{ 3 not in [3] }}",
       R"({"m":{"k":0}})", "true true true false"},
      {"{{ true and not false }} {{ false or 0 }} {{ not (1 > 2) }}", "{}", "true false true"},
      {"{{ s is string }} {{ n is number }} {{ n is odd }} {{ n is even }} {{ n is not odd }} "
       "{{ s is starting_with(\"he\") }} {{ s is starting_with(\"lo\") }}",
       R"({"s":"hello","n":3})", "true true true false false true false"},
      {"{% if n > 5 %}big{% elif n > 2 %}mid{% else %}small{% endif %}", R"({"n":3})", "mid"},
      {"{{ 1 / 0 }}", "{}", "ERROR: Failed to render 't.html' <- Tried to divide `1` by zero"},
      {"{{ \"a\" + 1 }}", "{}",
       "ERROR: Failed to render 't.html' <- Math operation `+` needs two numbers, got `\"a\"` "
       "and `1`"},
      {"{{ 9223372036854775807 + 1 }}", "{}", "9.223372036854776e+18"},
  });
}

// A dash inside a delimiter trims all whitespace on its side, line breaks included. In the list
// row the break before for and endfor goes, while the one after for stays in the body and
// separates the items. raw copies its content unparsed, so the incomplete if inside it is no
// error. A filter section works on text that is already escaped, hence the upper-case entities.
TEST(TemplateEngine, WhitespaceControlRawCommentsAndFilterSections) {
  check_cases({
      {"a  {{- x -}}  b", R"({"x":1})", "a1b"},
      {"<ul>\n  {%- for x in xs %}\n  <li>{{ x }}</li>\n  {%- endfor %}\n</ul>", R"({"xs":[1,2]})",
       "<ul>\n  <li>1</li>\n  <li>2</li>\n</ul>"},
      {"a {#- note -#} b{# {{ x }} #}", "{}", "ab"},
      {"{% raw %}{{ x }}{% if %}{% endraw %}", "{}", "{{ x }}{% if %}"},
      {"x {%- raw -%} {{ y }} {%- endraw -%} z", "{}", "x{{ y }}z"},
      {"{% filter upper %}a{{ x }}b{% endfilter %}", R"({"x":"<c>"})", "A&LT;C&GT;B"},
      {"{% set a = 1 %}{% set a = a + 1 %}{{ a }}", "{}", "2"},
  });
}

// The message names the page asked for, and adds the file in which the failing code stands when
// that is an ancestor. A macro failure names the macro instead.
TEST(TemplateEngine, WhereRenderingFailedIsNamed) {
  const Texts texts = {
      {"base.html", "{% block a %}{% endblock %}{% block b %}{{ in_base }}{% endblock %}"},
      {"outside.html", "{{ top }}{% block c %}{% endblock %}"},
      {"child.html", "{% extends \"base.html\" %}{% block a %}{{ in_child }}{% endblock %}"},
      {"child2.html", "{% extends \"outside.html\" %}"},
      {"macros.html", "{% macro m() %}{{ in_macro }}{% endmacro %}"},
      {"calls.html", "{% import \"macros.html\" as ms %}{{ ms::m() }}"},
  };
  EXPECT_EQ(run(texts, "child.html", {{"in_base", 1}}),
            "ERROR: Failed to render 'child.html' <- Variable `in_child` not found in context "
            "while rendering 'child.html'");
  EXPECT_EQ(run(texts, "child.html", {{"in_child", 1}}),
            "ERROR: Failed to render 'child.html' (error happened in 'base.html'). <- Variable "
            "`in_base` not found in context while rendering 'child.html'");
  // The failing text lies outside any block, so it belongs to the parent although child2.html adds
  // nothing of its own.
  EXPECT_EQ(run(texts, "child2.html", {}),
            "ERROR: Failed to render 'child2.html' (error happened in 'outside.html'). <- "
            "Variable `top` not found in context while rendering 'child2.html'");
  EXPECT_EQ(run(texts, "calls.html", {}),
            "ERROR: Failed to render 'calls.html': error while rendering macro `ms::m` <- "
            "Variable `in_macro` not found in context while rendering 'calls.html'");
}

TEST(TemplateEngine, ParseErrors) {
  EXPECT_EQ(one("<p>\n  {{ a + }}</p>"),
            "ERROR: Failed to parse 't.html' <-  --> 2:10\n"
            "  |\n"
            "2 |   {{ a + }}</p>\n"
            "  |          ^---\n"
            "  |\n"
            "  = expected a value, found `}}`");
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"{% block a %}{% endblock %}{% block a %}{% endblock %}", "Block `a` is duplicated"},
      {"{% macro m() %}{% endmacro %}{% macro m(x) %}{% endmacro %}", "Macro `m` is duplicated"},
      {"{{ x | nope }}", "unknown filter `nope`"},
      {"{{ x is nope }}", "unknown test `nope`"},
      {"{{ x | replace(to=\"a\") }}", "Filter `replace` expected an arg called `from`"},
      {"{% if x %}", "expected `{% endif %}`, found the end of the template"},
      {"{% endif %}", "unexpected `{% endif %}`"},
      {"{% frobnicate %}", "unknown tag `frobnicate`"},
      {"x{% extends \"b.html\" %}", "`extends` must be the first tag of a template"},
      {"{% block a %}{% macro m() %}{% endmacro %}{% endblock %}",
       "macros can only be defined at the top level of a template"},
      {"{% block a %}{% endblock b %}", "expected `{% endblock a %}`, found `b`"},
      {"{{ \"abc }}", "unterminated string literal"},
      {"{{ x", "unexpected end of template: expected `}}`"},
      {"{# x", "unclosed comment: expected `#}`"},
      {"{% raw %}x", "unclosed `raw` section: expected `{% endraw %}`"},
      {"{{ a ! b }}", "unexpected character in a tag"},
      {"{{ 99999999999999999999 }}", "integer literal is too large"},
  };
  for (const auto& [text, message] : cases) {
    const std::string out = one(text);
    const std::string expected_end = message;
    // rfind with position 0 can match only at the start, so this is a prefix test. The source
    // excerpt in the middle is not compared.
    EXPECT_EQ(out.rfind("ERROR: Failed to parse 't.html' <- ", 0), 0u) << text << "\n" << out;
    // The size check has to come first: without it a short output would make the unsigned
    // subtraction wrap and compare throw out_of_range.
    EXPECT_TRUE(out.size() >= expected_end.size() &&
                out.compare(out.size() - expected_end.size(), std::string::npos, expected_end) == 0)
        << text << "\n"
        << out;
  }
}

TEST(TemplateEngine, LinkErrors) {
  EXPECT_EQ(run({{"index.html", "{% extends \"base.html\" %}"}}, "index.html", {}),
            "ERROR: Template 'index.html' is inheriting from 'base.html', which doesn't exist or "
            "isn't loaded.");
  // The chain starts with the first parent and not with the template itself, and ends with the
  // name that closes the circle.
  EXPECT_EQ(run({{"a.html", "{% extends \"b.html\" %}"}, {"b.html", "{% extends \"a.html\" %}"}},
                "a.html", {}),
            "ERROR: Circular extend detected for template 'a.html'. Inheritance chain: "
            "`[\"b.html\", \"a.html\"]`");
  EXPECT_EQ(run({{"a.html", "{% extends \"a.html\" %}"}}, "a.html", {}),
            "ERROR: Circular extend detected for template 'a.html'. Inheritance chain: "
            "`[\"a.html\"]`");
  // A circle that the first template only leads into is found too.
  EXPECT_EQ(run({{"a.html", "{% extends \"b.html\" %}"},
                 {"b.html", "{% extends \"c.html\" %}"},
                 {"c.html", "{% extends \"b.html\" %}"}},
                "a.html", {}),
            "ERROR: Circular extend detected for template 'a.html'. Inheritance chain: "
            "`[\"b.html\", \"c.html\", \"b.html\"]`");
  EXPECT_EQ(run({{"index.html", "{% import \"macros.html\" as m %}"}}, "index.html", {}),
            "ERROR: Template 'index.html' imports macros from 'macros.html', which doesn't exist "
            "or isn't loaded.");
  EXPECT_EQ(run({{"index.html", "x"}}, "login.html", {}), "ERROR: Template 'login.html' not found");
}

// diagnostic() nests each cause as source and escapes line breaks in messages. A missing parent or
// a circle has a kind of its own with named fields, while a parse error is a plain Msg.
TEST(TemplateEngine, DiagnosticForm) {
  auto set = TemplateSet::from_texts({{"t.html", "{% if %}"}});
  // ASSERT stops here if the set was built after all, since there would be no error to read below.
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().diagnostic(),
            "Error { kind: Msg(\"Failed to parse 't.html'\"), source: Some(Error { kind: Msg(\" "
            "--> 1:7\\n  |\\n1 | {% if %}\\n  |       ^---\\n  |\\n  = expected a value, found "
            "`%}`\"), source: None }) }");
  auto missing = TemplateSet::from_texts({{"i.html", "{% extends \"b.html\" %}"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().diagnostic(),
            "Error { kind: MissingParent { current: \"i.html\", parent: \"b.html\" }, source: None "
            "}");
  auto circle = TemplateSet::from_texts({{"a", "{% extends \"a\" %}"}});
  ASSERT_FALSE(circle);
  EXPECT_EQ(circle.error().diagnostic(),
            "Error { kind: CircularExtend { tpl: \"a\", inheritance_chain: [\"a\"] }, source: None "
            "}");
}

// Parentheses, operator chains, and macro calls with includes each run into a limit of 64 levels.
// The last two inputs refer to themselves without a stopping condition, so the limit is what ends
// them.
TEST(TemplateEngine, NestingIsBounded) {
  const std::string deep = "{{ " + std::string(200, '(') + "1" + std::string(200, ')') + " }}";
  EXPECT_NE(one(deep).find("templates may nest at most 64 levels deep"), std::string::npos);
  std::string chain = "{{ 1";
  // No brackets are needed to get deep: every + takes the sum before it as its left operand, so
  // 100 additions nest 100 levels.
  for (int i = 0; i < 100; ++i) chain += " + 1";
  EXPECT_NE(one(chain + " }}").find("expressions may nest at most 64 levels deep"),
            std::string::npos);
  EXPECT_EQ(one("{% macro r(n) %}{{ self::r(n=n + 1) }}{% endmacro %}{{ self::r(n=0) }}"),
            "ERROR: Failed to render 't.html': error while rendering macro `self::r` <- Reached "
            "the limit of 64 nested macro calls and includes");
  EXPECT_EQ(run({{"a.html", "{% include \"a.html\" %}"}}, "a.html", {}),
            "ERROR: Failed to render 'a.html' <- Reached the limit of 64 nested macro calls and "
            "includes");
}

}  // namespace
}  // namespace quarn::templates
