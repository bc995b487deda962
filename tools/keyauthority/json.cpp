/*
 * Builds, looks up, parses and writes JSON values whose members are kept in insertion order.
 * JsonParser is a recursive-descent reader over one position in a borrowed text. It keeps every
 * scalar as text, refuses duplicate member names and limits nesting depth. Its failures report the
 * line and column of that position. The writer walks the same tree back out with two-space
 * indentation, putting arrays of scalars on a single line.
 */
#include "tools/keyauthority/json.h"

#include <stdexcept>

namespace orbal::keys {

JsonValue JsonValue::string(std::string_view text) {
  JsonValue v;
  v.kind_ = Kind::String;
  v.text_ = text;
  return v;
}

JsonValue JsonValue::array() {
  JsonValue v;
  v.kind_ = Kind::Array;
  return v;
}

JsonValue JsonValue::object() {
  JsonValue v;
  v.kind_ = Kind::Object;
  return v;
}

// Linear scan in written order; parseObject uses it to refuse a repeated member name.
const JsonValue* JsonValue::find(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  for (const auto& [name, value] : members_)
    if (name == key) return &value;
  return nullptr;
}

JsonValue& JsonValue::add(JsonValue item) {
  items_.push_back(std::move(item));
  return *this;
}

// An existing member is replaced where it stands, so rewriting a manifest keeps its member order;
// only new names are appended.
JsonValue& JsonValue::set(std::string key, JsonValue value) {
  for (auto& [name, existing] : members_) {
    if (name == key) {
      existing = std::move(value);
      return *this;
    }
  }
  members_.emplace_back(std::move(key), std::move(value));
  return *this;
}

class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : text_(text) {}

  JsonValue parseDocument() {
    JsonValue v = parseValue(0);
    skipSpace();
    // Anything but whitespace after the first value is an error, so "{} {}" fails at the second
    // brace.
    if (pos_ != text_.size()) fail("unexpected text after the JSON value");
    return v;
  }

 private:
  // Deep nesting only comes from a damaged or hostile file; refuse it rather
  // than exhaust the stack.
  static constexpr int kMaxDepth = 64;

  [[noreturn]] void fail(const std::string& what) const {
    int line = 1, column = 1;
    for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    throw std::runtime_error("JSON line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what);
  }

  void skipSpace() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }

  bool atEnd() const { return pos_ >= text_.size(); }

  void expect(char c) {
    skipSpace();
    if (atEnd() || text_[pos_] != c) fail(std::string("expected '") + c + "'");
    ++pos_;
  }

  JsonValue parseValue(int depth) {
    // The top value has depth 0 and each container's items one more, so 65 nested brackets parse
    // and a 66th fails.
    if (depth > kMaxDepth) fail("nesting too deep");
    skipSpace();
    if (atEnd()) fail("unexpected end of text");
    char c = text_[pos_];
    if (c == '{') return parseObject(depth);
    if (c == '[') return parseArray(depth);
    if (c == '"') return JsonValue::string(parseString());
    if (c == '-' || (c >= '0' && c <= '9')) return parseNumber();
    // A literal matches by prefix, so "trueX" reads true and the X is then refused by whatever
    // reads the next character.
    for (std::string_view word : {"true", "false", "null"}) {
      if (text_.substr(pos_, word.size()) == word) {
        pos_ += word.size();
        JsonValue v;
        v.kind_ = word == "null" ? JsonValue::Kind::Null : JsonValue::Kind::Bool;
        // Keeping the literal's text lets write() echo it unchanged.
        v.text_ = word;
        return v;
      }
    }
    fail("unexpected character");
  }

  // The items of an object or an array, after its opening bracket:
  // parseItem reads one, then a ',' or the closing bracket must follow.
  template <typename ParseItem>
  void parseItems(char close, const char* what, ParseItem parseItem) {
    ++pos_;
    skipSpace();
    // An empty container is accepted only right after the opening bracket. After a comma an item
    // is required, so [1,] fails in parseValue at the ']'.
    if (!atEnd() && text_[pos_] == close) {
      ++pos_;
      return;
    }
    for (;;) {
      parseItem();
      skipSpace();
      if (atEnd()) fail(std::string("unexpected end of text in ") + what);
      if (text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (text_[pos_] == close) {
        ++pos_;
        return;
      }
      fail(std::string("expected ',' or '") + close + "'");
    }
  }

  JsonValue parseObject(int depth) {
    JsonValue v = JsonValue::object();
    parseItems('}', "an object", [&] {
      skipSpace();
      if (atEnd() || text_[pos_] != '"') fail("expected a member name");
      std::string key(parseString().view());
      // A repeated member name is refused instead of letting one of the two values win.
      if (v.find(key)) fail("member \"" + key + "\" given twice");
      expect(':');
      v.members_.emplace_back(std::move(key), parseValue(depth + 1));
    });
    return v;
  }

  JsonValue parseArray(int depth) {
    JsonValue v = JsonValue::array();
    parseItems(']', "an array", [&] { v.items_.push_back(parseValue(depth + 1)); });
    return v;
  }

  // Only the shape is checked and the source text kept, so no value can be too large. '-' must be
  // followed by digits, and so must '.' and the exponent.
  JsonValue parseNumber() {
    std::size_t start = pos_;
    if (text_[pos_] == '-') ++pos_;
    auto digits = [&] {
      std::size_t from = pos_;
      while (!atEnd() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      if (pos_ == from) fail("malformed number");
    };
    digits();
    if (!atEnd() && text_[pos_] == '.') {
      ++pos_;
      digits();
    }
    if (!atEnd() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (!atEnd() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      digits();
    }
    JsonValue v;
    v.kind_ = JsonValue::Kind::Number;
    v.text_ = text_.substr(start, pos_ - start);
    return v;
  }

  unsigned hex4() {
    // Four characters must remain after the 'u'; each is folded in as one hex digit.
    if (pos_ + 4 > text_.size()) fail("short \\u escape");
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[pos_++];
      value <<= 4;
      if (c >= '0' && c <= '9')
        value |= unsigned(c - '0');
      else if (c >= 'a' && c <= 'f')
        value |= unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        value |= unsigned(c - 'A' + 10);
      else
        fail("bad \\u escape");
    }
    return value;
  }

  // For example, U+00E9 becomes the two bytes C3 A9.
  static void appendUtf8(Secret& out, unsigned cp) {
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18));
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }

  Secret parseString() {
    ++pos_;  // opening quote
    Secret out;
    for (;;) {
      if (atEnd()) fail("unterminated string");
      char c = text_[pos_++];
      if (c == '"') return out;
      // Raw bytes below 0x20 are refused; bytes from 0x80 up are copied unchanged without any
      // UTF-8 check.
      if (static_cast<unsigned char>(c) < 0x20) fail("control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (atEnd()) fail("unterminated string");
      char e = text_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned cp = hex4();
          if (cp >= 0xD800 && cp < 0xDC00) {
            if (text_.substr(pos_, 2) != "\\u") fail("lone surrogate in \\u escape");
            pos_ += 2;
            unsigned low = hex4();
            if (low < 0xDC00 || low >= 0xE000) fail("lone surrogate in \\u escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            fail("lone surrogate in \\u escape");
          }
          appendUtf8(out, cp);
          break;
        }
        default:
          fail("unknown escape");
      }
    }
  }

  // The parser only views the text, which must outlive it; parseJson keeps both within one call.
  std::string_view text_;
  std::size_t pos_ = 0;
};

JsonValue parseJson(std::string_view text) { return JsonParser(text).parseDocument(); }

namespace {

void writeString(Secret& out, std::string_view s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          static const char* hex = "0123456789abcdef";
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += char(c);
        }
    }
  }
  out += '"';
}

// An array goes on one line when no item is an array or object; numbers and literals qualify as
// well as strings.
bool allScalars(const JsonValue& v) {
  for (const auto& item : v.items())
    if (item.isArray() || item.isObject()) return false;
  return true;
}

void write(Secret& out, const JsonValue& v, int indent) {
  // pad is the indentation of the closing bracket; items and members go two spaces deeper at
  // indent + 1.
  std::string pad(std::size_t(indent) * 2, ' ');
  switch (v.kind()) {
    case JsonValue::Kind::String:
      writeString(out, v.text());
      return;
    case JsonValue::Kind::Null:
    case JsonValue::Kind::Bool:
    case JsonValue::Kind::Number:
      out += v.text();
      return;
    case JsonValue::Kind::Array:
      if (v.items().empty()) {
        out += "[]";
      } else if (allScalars(v)) {
        out += '[';
        for (std::size_t i = 0; i < v.items().size(); ++i) {
          if (i) out += ", ";
          write(out, v.items()[i], indent);
        }
        out += ']';
      } else {
        out += "[\n";
        for (std::size_t i = 0; i < v.items().size(); ++i) {
          out += pad + "  ";
          write(out, v.items()[i], indent + 1);
          out += i + 1 < v.items().size() ? ",\n" : "\n";
        }
        out += pad + "]";
      }
      return;
    case JsonValue::Kind::Object:
      if (v.members().empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      for (std::size_t i = 0; i < v.members().size(); ++i) {
        out += pad + "  ";
        writeString(out, v.members()[i].first);
        out += ": ";
        write(out, v.members()[i].second, indent + 1);
        out += i + 1 < v.members().size() ? ",\n" : "\n";
      }
      out += pad + "}";
      return;
  }
}

}  // namespace

// The text ends with a newline after the closing bracket.
Secret writeJson(const JsonValue& value) {
  Secret out;
  write(out, value, 0);
  out += '\n';
  return out;
}

}  // namespace orbal::keys
