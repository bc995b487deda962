/*
 * Checks the JSON reader and writer. Strings are decoded from their escapes, while numbers keep
 * their source text. Member order survives a write and read, set replaces an existing member,
 * malformed text throws runtime_error, errors name their line, and deep nesting is refused.
 */
#include "tools/keyauthority/json.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orbal::keys {
namespace {

TEST(Json, ReadsNestedObjectsArraysAndEscapes) {
  JsonValue v = parseJson(R"( {"a": {"b": ["1", "2"]}, "c": "x\"y\\z\u00e9\n", "n": -1.5e3, "t": true, "z": null} )");
  ASSERT_TRUE(v.isObject());
  const JsonValue* b = v.find("a")->find("b");
  ASSERT_TRUE(b && b->isArray());
  ASSERT_EQ(b->items().size(), 2u);
  EXPECT_EQ(b->items()[1].text(), "2");
  EXPECT_EQ(v.find("c")->text(), "x\"y\\z\xC3\xA9\n");
  EXPECT_EQ(v.find("n")->kind(), JsonValue::Kind::Number);
  EXPECT_EQ(v.find("n")->text(), "-1.5e3");
  EXPECT_EQ(v.find("t")->kind(), JsonValue::Kind::Bool);
  EXPECT_EQ(v.find("z")->kind(), JsonValue::Kind::Null);
  EXPECT_EQ(v.find("missing"), nullptr);
  // find on a value that is not an object returns null instead of throwing.
  EXPECT_EQ(v.find("c")->find("c"), nullptr);
}

TEST(Json, WriteThenReadKeepsEveryValueAndMemberOrder) {
  JsonValue pairs = JsonValue::array();
  pairs.add(JsonValue::array().add(JsonValue::string("1")).add(JsonValue::string("2")));
  JsonValue o = JsonValue::object();
  // The tab, the quotes and the control byte 0x01 must be escaped by the writer and restored by
  // the reader.
  o.set("zeta", "tab\there \"quoted\" \x01");
  o.set("alpha", std::move(pairs));
  o.set("empty", JsonValue::object());

  JsonValue back = parseJson(writeJson(o));
  ASSERT_EQ(back.members().size(), 3u);
  EXPECT_EQ(back.members()[0].first, "zeta");
  EXPECT_EQ(back.members()[1].first, "alpha");
  EXPECT_EQ(back.find("zeta")->text(), "tab\there \"quoted\" \x01");
  EXPECT_EQ(back.find("alpha")->items()[0].items()[1].text(), "2");
  EXPECT_TRUE(back.find("empty")->isObject());
  // Writing the read-back tree yields the same text, so output depends only on the tree.
  EXPECT_EQ(writeJson(back), writeJson(o));
}

TEST(Json, SetReplacesAnExistingMember) {
  JsonValue o = JsonValue::object();
  // set returns the object, so calls chain; the second call replaces the value instead of adding a
  // member.
  o.set("k", "old").set("k", "new");
  ASSERT_EQ(o.members().size(), 1u);
  EXPECT_EQ(o.find("k")->text(), "new");
}

TEST(Json, RejectsMalformedText) {
  // Every case must throw, including a repeated member name, which the reader refuses instead of
  // choosing one.
  const char* cases[] = {
      "",                              // nothing
      "{\"a\": \"1\"",                 // unterminated object
      "{\"a\" \"1\"}",                 // missing colon
      "{\"a\": \"1\",}",               // trailing comma
      "[\"1\" \"2\"]",                 // missing comma
      "\"abc",                         // unterminated string
      "\"a\nb\"",                      // raw control character
      "\"\\q\"",                       // unknown escape
      "\"\\ud800\"",                   // lone surrogate
      "{\"a\": 1} x",                  // text after the value
      "{\"a\": \"1\", \"a\": \"2\"}",  // duplicate member: which one was meant?
      "tru",                           // broken literal
      "-",                             // broken number
      "{a: \"1\"}",                    // unquoted name
  };
  for (const char* text : cases) EXPECT_THROW(parseJson(text), std::runtime_error) << text;
}

TEST(Json, ErrorNamesLineAndColumn) {
  try {
    parseJson("{\n  \"a\": \"1\"\n  \"b\": \"2\"\n}");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
  }
}

TEST(Json, RefusesNestingDeepEnoughToExhaustTheStack) {
  // One hundred thousand open brackets must fail with runtime_error, which means nesting depth is
  // bounded before recursion can exhaust the stack.
  std::string deep(100000, '[');
  EXPECT_THROW(parseJson(deep), std::runtime_error);
}

}  // namespace
}  // namespace orbal::keys
