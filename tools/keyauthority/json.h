#pragma once
// A small JSON reader and writer for the authority manifest. The manifest
// holds only objects, arrays and strings (every number is a hexadecimal
// string), but the reader accepts the whole JSON grammar so that a manifest
// edited by hand with a stray number or literal gets a clear message instead
// of a parse failure. Objects keep their members in written order, so a
// manifest written back reads the same way a person laid it out. Values, and
// the text written, are Secrets: the manifest holds private keys, shares and
// the secret, and the reader cannot tell which values those are.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/keyauthority/secret.h"

namespace orbal::keys {

class JsonValue {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };

  JsonValue() = default;
  static JsonValue string(std::string_view text);
  static JsonValue array();
  static JsonValue object();

  Kind kind() const { return kind_; }
  bool isString() const { return kind_ == Kind::String; }
  bool isArray() const { return kind_ == Kind::Array; }
  bool isObject() const { return kind_ == Kind::Object; }

  // Scalars keep their source text: the string's decoded value, or the
  // literal as written for numbers and true/false/null.
  const Secret& text() const { return text_; }
  const std::vector<JsonValue>& items() const { return items_; }
  const std::vector<std::pair<std::string, JsonValue>>& members() const { return members_; }

  // Member lookup; nullptr when absent or when this is not an object.
  const JsonValue* find(std::string_view key) const;

  JsonValue& add(JsonValue item);                    // arrays
  JsonValue& set(std::string key, JsonValue value);  // objects; replaces
  JsonValue& set(std::string key, std::string_view text) { return set(std::move(key), string(text)); }

 private:
  friend class JsonParser;
  Kind kind_ = Kind::Null;
  Secret text_;
  std::vector<JsonValue> items_;
  std::vector<std::pair<std::string, JsonValue>> members_;
};

// Throws std::runtime_error naming the line and column of the first fault.
JsonValue parseJson(std::string_view text);

// Two-space indentation; arrays of strings only stay on one line, which
// keeps the coefficient pairs readable.
Secret writeJson(const JsonValue& value);

}  // namespace orbal::keys
