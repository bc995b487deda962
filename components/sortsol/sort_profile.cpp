/*
 * Turns sort-profile text into SortSettings. Each CR LF-ended line is split by SplitCommand into a
 * name and comma-separated arguments, then checked against the one form accepted for that command;
 * KEY's offset and length are read by ReadCount. A flag per command catches repeats and absences,
 * so all four must appear exactly once. Any refusal returns nullopt and, when error is non-null, a
 * reason naming the line's number and text.
 */
#include "components/sortsol/sort_profile.h"

#include <charconv>
#include <vector>

namespace sortsol {
namespace {

struct Command {
  std::string_view name;
  std::vector<std::string_view> args;  // quoted arguments keep their quotes
};

// NAME(arg,arg,...): arguments split at commas outside double quotes.
std::optional<Command> SplitCommand(std::string_view line) {
  const auto open = line.find('(');
  // The name is everything before the first '(' and must be non-empty; the line must end in ')'.
  // For example, "KEY(String,ASC,0,5,20)" gives the name "KEY" and the inner text
  // "String,ASC,0,5,20".
  if (open == std::string_view::npos || open == 0 || line.back() != ')') return std::nullopt;
  Command c;
  c.name = line.substr(0, open);
  const std::string_view inner = line.substr(open + 1, line.size() - open - 2);
  bool quoted = false;
  std::size_t start = 0;
  // i reaches inner.size() so that the last argument is pushed too; an empty inner text still
  // yields one empty argument, so "X()" has the args {""}.
  for (std::size_t i = 0; i <= inner.size(); ++i) {
    if (i == inner.size() || (inner[i] == ',' && !quoted)) {
      c.args.push_back(inner.substr(start, i - start));
      start = i + 1;
    } else if (inner[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && (inner[i] == '(' || inner[i] == ')')) {
      // An unquoted parenthesis inside refuses the line, so text such as "A(B)(C)" is not read as
      // a command.
      return std::nullopt;
    }
  }
  if (quoted) return std::nullopt;
  return c;
}

bool Matches(const Command& c, std::initializer_list<std::string_view> args) {
  if (c.args.size() != args.size()) return false;
  std::size_t i = 0;
  for (const auto a : args)
    if (c.args[i++] != a) return false;
  return true;
}

std::optional<std::size_t> ReadCount(std::string_view text) {
  std::size_t value = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // ptr != end refuses trailing characters such as "12a", and the kMaxKeyField bound refuses
  // anything above 1048576.
  if (text.empty() || ec != std::errc() || ptr != end || value > kMaxKeyField) return std::nullopt;
  return value;
}

}  // namespace

std::optional<SortSettings> ParseSortProfile(std::string_view profile, std::string* error) {
  auto fail = [error](std::string why) -> std::optional<SortSettings> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  SortSettings settings;
  bool force = false, fileType = false, key = false, filter = false;
  std::size_t lineNumber = 0;
  while (!profile.empty()) {
    ++lineNumber;
    const auto end = profile.find("\r\n");
    // A final line without CR LF is refused. An empty profile skips the loop and fails the
    // completeness check below.
    if (end == std::string_view::npos)
      return fail("profile line " + std::to_string(lineNumber) + " is not ended by CR LF");
    const std::string_view line = profile.substr(0, end);
    profile.remove_prefix(end + 2);
    const auto where = "profile line " + std::to_string(lineNumber) + " \"" + std::string(line) + "\": ";

    const auto command = SplitCommand(line);
    if (!command) return fail(where + "not a command");
    bool* seen = nullptr;
    if (command->name == "FORCECREATEOUTPUT") {
      if (!Matches(*command, {"TRUE"})) return fail(where + "only FORCECREATEOUTPUT(TRUE) is supported");
      seen = &force;
    } else if (command->name == "FILETYPE") {
      if (!Matches(*command, {"DELIMITED", "\"0x00\"", "\"0x0D,0x0A\""}))
        return fail(where + "only CR LF-delimited text records are supported");
      seen = &fileType;
    } else if (command->name == "KEY") {
      const auto& a = command->args;
      if (a.size() != 5 || a[0] != "String" || a[1] != "ASC" || a[2] != "0")
        return fail(where + "only one ascending String key on the whole record is supported");
      const auto offset = ReadCount(a[3]);
      const auto length = ReadCount(a[4]);
      if (!offset || !length) return fail(where + "key offset and length must be decimal numbers");
      settings.keyOffset = *offset;
      // A length of 0 becomes kDefaultKeyLength (20), which keeps keyLength non-zero.
      settings.keyLength = *length == 0 ? kDefaultKeyLength : *length;
      seen = &key;
    } else if (command->name == "FILTER") {
      if (!Matches(*command, {"DUPLICATES", "KEYS"})) return fail(where + "only FILTER(DUPLICATES,KEYS) is supported");
      seen = &filter;
    } else {
      return fail(where + "unknown command");
    }
    // The repeat check comes after the arguments are validated, so a repeated but malformed
    // command reports its format error first.
    if (*seen) return fail(where + "command given twice");
    *seen = true;
  }
  if (!force || !fileType || !key || !filter)
    return fail("profile must hold FORCECREATEOUTPUT, FILETYPE, KEY and FILTER");
  return settings;
}

}  // namespace sortsol
