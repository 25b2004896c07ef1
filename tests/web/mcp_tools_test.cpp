// Tool descriptions made from discovery documents: each case gives the document's
// `methods` array and the exact tools array the bridge lists for it.
#include "web/mcp_tools.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace quarn::web {
namespace {

// What tools/list does with a `methods` array: every tool in order, the rest dropped.
std::string tools_for(const std::string& methods_text) {
  // Starting from an explicit array makes the text "[]" when nothing is kept; a default JSON value
  // would print as "null".
  nlohmann::json tools = nlohmann::json::array();
  for (const nlohmann::json& method : nlohmann::json::parse(methods_text)) {
    // An empty optional means that the entry cannot become a tool; it is skipped without affecting
    // its neighbours.
    if (auto tool = method_to_tool(method)) tools.push_back(std::move(*tool));
  }
  // dump() writes no spaces and nlohmann::json sorts object keys, so equal tools always give equal
  // text and the cases can compare strings.
  return tools.dump();
}

// The schema expected when no parameter is usable: both members are present but empty. The keys
// are in sorted order, as dump() writes them.
constexpr const char* EMPTY_SCHEMA = R"({"properties":{},"required":[],"type":"object"})";

// A tool without parameters.
std::string plain_tool(const std::string& name, const std::string& description) {
  // Both texts are pasted in without JSON escaping, so pass only text that needs none. The members
  // must stay in the order description, inputSchema, name to match the sorted output.
  return R"({"description":")" + description + R"(","inputSchema":)" + EMPTY_SCHEMA +
         R"(,"name":")" + name + R"("})";
}

// `methods` is the input as JSON text and `tools` the exact compact output; `label` is printed
// when the two differ.
struct ToolCase {
  const char* label;
  std::string methods;
  std::string tools;
};

TEST(McpToolsTest, DiscoveryDocumentsGiveExactTools) {
  // Object members come out sorted by byte value while arrays keep their order. Parameters b, a
  // and Z therefore give the properties Z, a, b, but "required" stays b, a. For the same reason a
  // repeated parameter x leaves one property, holding the last schema, yet appears twice in
  // "required". A summary that is present but null or a number gives an empty description and does
  // not fall back to the description member.
  const ToolCase cases[] = {
      {"unusable entries are dropped, the others kept in order",
       R"([{"name":"a.one"},{"summary":"no name"},{"name":7},"text",null,[],{"name":null},
           {"name":"b.two"}])",
       "[" + plain_tool("a.one", "") + "," + plain_tool("b.two", "") + "]"},
      {"duplicate method names give two tools",
       R"([{"name":"x","summary":"first"},{"name":"x","summary":"second"}])",
       "[" + plain_tool("x", "first") + "," + plain_tool("x", "second") + "]"},
      {"summary wins over description, even when empty or not text",
       R"([{"name":"e","summary":"","description":"d"},
           {"name":"n","summary":null,"description":"d"},{"name":"k","summary":5,"description":"d"},
           {"name":"s","summary":"S","description":"d"},
           {"name":"d","description":"only"},{"name":"o","description":{"a":1}}])",
       "[" + plain_tool("e", "") + "," + plain_tool("n", "") + "," + plain_tool("k", "") + "," +
           plain_tool("s", "S") + "," + plain_tool("d", "only") + "," + plain_tool("o", "") + "]"},
      {"params that are not an array give an empty schema",
       R"([{"name":"p","params":{"name":"x"}},{"name":"q","params":"x"},
           {"name":"r","params":null}])",
       "[" + plain_tool("p", "") + "," + plain_tool("q", "") + "," + plain_tool("r", "") + "]"},
      {"empty method name and empty parameter name", R"([{"name":"","params":[{"name":""}]}])",
       R"([{"description":"","inputSchema":{"properties":{"":{"type":"string"}},"required":[],)"
       R"("type":"object"},"name":""}])"},
      {"missing schema defaults to string, null schema stays null, nested schemas copied whole",
       R"([{"name":"m","params":[{"name":"plain"},{"name":"nul","schema":null},
           {"name":"deep","schema":{"type":"object","properties":{"z":{"type":"integer"},
            "a":{"enum":[3,"x",null,{"q":1,"b":2}]}},"$ref":"#/x"}}]}])",
       R"([{"description":"","inputSchema":{"properties":{"deep":{"$ref":"#/x","properties":{"a":)"
       R"({"enum":[3,"x",null,{"b":2,"q":1}]},"z":{"type":"integer"}},"type":"object"},"nul":null,)"
       R"("plain":{"type":"string"}},"required":[],"type":"object"},"name":"m"}])"},
      {"properties sorted by name, required in entry order",
       R"([{"name":"m","params":[{"name":"b","required":true},{"name":"a","required":true},
           {"name":"Z"}]}])",
       R"([{"description":"","inputSchema":{"properties":{"Z":{"type":"string"},"a":{"type":)"
       R"("string"},"b":{"type":"string"}},"required":["b","a"],"type":"object"},"name":"m"}])"},
      {"a repeated parameter name: last schema wins, required names kept twice",
       R"([{"name":"m","params":[{"name":"x","schema":{"type":"integer"},"required":true},
           {"name":"x","schema":{"type":"boolean"},"required":true}]}])",
       R"([{"description":"","inputSchema":{"properties":{"x":{"type":"boolean"}},)"
       R"("required":["x","x"],"type":"object"},"name":"m"}])"},
      {"only the boolean true marks a parameter required",
       R"([{"name":"m","params":[{"name":"s","required":"true"},{"name":"one","required":1},
           {"name":"f","required":false},{"name":"n","required":null}]}])",
       R"([{"description":"","inputSchema":{"properties":{"f":{"type":"string"},"n":{"type":)"
       R"("string"},"one":{"type":"string"},"s":{"type":"string"}},"required":[],)"
       R"("type":"object"},"name":"m"}])"},
      {"required names that are not text are listed without a property; no name adds nothing",
       R"([{"name":"m","params":[{"name":7,"required":true},{"required":true},
           {"name":null,"required":true},{"name":["a"],"required":true},"text",null,
           {"name":"ok","required":true}]}])",
       R"([{"description":"","inputSchema":{"properties":{"ok":{"type":"string"}},)"
       R"("required":[7,null,["a"],"ok"],"type":"object"},"name":"m"}])"},
  };
  // EXPECT lets the remaining cases run after a mismatch, so one run shows all the rules that
  // broke.
  for (const ToolCase& c : cases) EXPECT_EQ(tools_for(c.methods), c.tools) << c.label;
}

// Properties and required names are worked out by separate functions with different demands on the
// name, so one entry can be listed as required without having a property.
TEST(McpToolsTest, ParameterRulesDifferOnNonTextNames) {
  const nlohmann::json entry = nlohmann::json::parse(R"({"name":7,"required":true})");
  EXPECT_FALSE(param_to_property(entry).has_value());
  ASSERT_TRUE(required_param_name(entry).has_value());
  // The name is returned as the JSON value it was: the number 7, not the text "7".
  EXPECT_EQ(*required_param_name(entry), nlohmann::json(7));

  // A schema is taken over without checking its shape, so even the array [1], which is not a JSON
  // Schema, comes back unchanged.
  auto property = param_to_property(nlohmann::json::parse(R"({"name":"a","schema":[1]})"));
  // Ends the test when there is no property, because the lines below dereference the optional.
  ASSERT_TRUE(property.has_value());
  EXPECT_EQ(property->first, "a");
  EXPECT_EQ(property->second.dump(), "[1]");
}

}  // namespace
}  // namespace quarn::web
