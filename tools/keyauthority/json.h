#pragma once
// A small JSON reader and writer for the authority manifest. The manifest
// holds only objects, arrays and strings (every number is a hexadecimal
// string), but the reader accepts the whole JSON grammar so that a manifest
// edited by hand with a stray number or literal gets a clear message instead
// of a parse failure. Objects keep their members in written order, so a
// manifest written back reads the same way a person laid it out.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbal::keys {

class JsonValue {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };

  JsonValue() = default;
  static JsonValue string(std::string text);
  static JsonValue array();
  static JsonValue object();

  Kind kind() const { return kind_; }
  bool isString() const { return kind_ == Kind::String; }
  bool isArray() const { return kind_ == Kind::Array; }
  bool isObject() const { return kind_ == Kind::Object; }

  // Scalars keep their source text: the string's decoded value, or the
  // literal as written for numbers and true/false/null.
  const std::string& text() const { return text_; }
  const std::vector<JsonValue>& items() const { return items_; }
  const std::vector<std::pair<std::string, JsonValue>>& members() const { return members_; }

  // Member lookup; nullptr when absent or when this is not an object.
  const JsonValue* find(std::string_view key) const;

  JsonValue& add(JsonValue item);                    // arrays
  JsonValue& set(std::string key, JsonValue value);  // objects; replaces
  JsonValue& set(std::string key, std::string text) { return set(std::move(key), string(std::move(text))); }

 private:
  friend class JsonParser;
  Kind kind_ = Kind::Null;
  std::string text_;
  std::vector<JsonValue> items_;
  std::vector<std::pair<std::string, JsonValue>> members_;
};

// Throws std::runtime_error naming the line and column of the first fault.
JsonValue parseJson(std::string_view text);

// Two-space indentation; arrays of strings only stay on one line, which
// keeps the coefficient pairs readable.
std::string writeJson(const JsonValue& value);

}  // namespace orbal::keys
