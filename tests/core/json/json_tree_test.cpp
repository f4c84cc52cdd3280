/*
 * Reads JSON text into a tree that keeps what was written, then opens tree nodes as objects with a
 * fixed set of field names. The tree accepts repeated keys and leaves refusing them to
 * `StrictObject`. Both layers attach positions to their errors.
 */
#include "core/json/json_tree.h"

#include <gtest/gtest.h>

#include "core/json/strict_object.h"

namespace quorvanta::core {
namespace {

TEST(JsonTree, KeepsNumberFormsAndMemberOrder) {
  // The value of `d` is the largest unsigned 64-bit integer, too big for a signed one, so it gets
  // its own type. `1.0` stays a Float although it is whole.
  const auto tree = read_json_tree(R"({"b": 1, "a": 1.0, "c": -3, "d": 18446744073709551615,
      "b": "again", "e": [true, null]})");
  ASSERT_TRUE(tree) << tree.error().text();
  const auto& m = tree->members;
  ASSERT_EQ(m.size(), 6u);
  EXPECT_EQ(m[0].key, "b");
  EXPECT_EQ(m[0].value.type, JsonValue::Type::Integer);
  EXPECT_EQ(m[1].value.type, JsonValue::Type::Float);
  EXPECT_EQ(m[2].value.integer, -3);
  EXPECT_EQ(m[3].value.type, JsonValue::Type::Unsigned);
  EXPECT_EQ(m[4].key, "b");  // repeats are kept for the reader to judge
  EXPECT_EQ(m[5].value.items.size(), 2u);
}

TEST(JsonTree, ReportsPositions) {
  const auto tree = read_json_tree("{\n  \"a\": 1,\n  \"b\": tru\n}");
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().position.line, 3u);
  EXPECT_NE(tree.error().text().find(" at line 3 column "), std::string::npos);

  const auto ok = read_json_tree("{\n  \"a\": 1,\n  \"b\": true\n}");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->members[1].key_position.line, 3u);
  // The object's position is the line of its closing brace, while `key_position` is the line of
  // the key.
  EXPECT_EQ(ok->position.line, 4u);
}

TEST(JsonTree, RefusesTrailingTextAndDeepNesting) {
  EXPECT_FALSE(read_json_tree("{} x"));
  EXPECT_TRUE(read_json_tree("{}  \n"));
  // Brackets are balanced in both texts, so depth alone decides: 200 levels are refused and 100
  // accepted.
  EXPECT_FALSE(read_json_tree(std::string(200, '[') + std::string(200, ']')));
  EXPECT_TRUE(read_json_tree(std::string(100, '[') + std::string(100, ']')));
}

TEST(StrictObject, RefusesUnknownRepeatedAndMissingFields) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Each text is valid JSON, so the refusal comes from `open` and not from the parser.
  const Case cases[] = {
      {R"({"a": 1, "x": 2})", "unknown field `x`, expected one of `a`, `b`"},
      {R"({"a": 1, "a": 2})", "duplicate field `a`"},
      {R"([1])", "invalid type: sequence, expected struct T"},
  };
  for (const auto& c : cases) {
    const auto tree = read_json_tree(c.text);
    ASSERT_TRUE(tree);
    const auto object = StrictObject::open(*tree, {"a", "b"}, "struct T");
    ASSERT_FALSE(object) << c.text;
    EXPECT_EQ(object.error().message, c.message);
    EXPECT_EQ(object.error().position.line, 1u);
  }
  const auto tree = read_json_tree(R"({"a": 1})");
  // `open` accepts the absent `b`; only `require` turns it into an error, while `find` returns
  // null.
  const auto object = StrictObject::open(*tree, {"a", "b"}, "struct T");
  ASSERT_TRUE(object);
  EXPECT_EQ(object->require("b").error().message, "missing field `b`");
  EXPECT_EQ((*object->require("a"))->integer, 1);
  EXPECT_EQ(object->find("b"), nullptr);
}

}  // namespace
}  // namespace quorvanta::core
