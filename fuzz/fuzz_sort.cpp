// Any byte string as the file to sort, with a key place and a memory budget
// taken from its first bytes. The output must be sorted by key, hold each
// key once, and be made of input records: for each key, the first record of
// the input that has it. A small budget sends the input through temporary
// runs on disk.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "components/sortsol/sort_profile.h"
#include "components/sortsol/sort_sol.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

std::string Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/fuzz-sort-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) __builtin_trap();
    return std::string(made);
  }();
  return folder;
}

// Records end at LF; a CR just before it belongs to the line end. The last
// record may lack its LF.
std::vector<std::string> Lines(std::string_view text, bool crBelongsToEnd) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && crBelongsToEnd && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t offset = data[0] % 32;
  const std::size_t length = data[1] % 24;  // 0: the default width
  const bool smallBudget = data[2] & 1;
  const std::string_view text(reinterpret_cast<const char*>(data) + 3, size - 3);

  const std::string input = Folder() + "/input", output = Folder() + "/output", log = Folder() + "/log";
  std::ofstream(input, std::ios::binary | std::ios::trunc)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
  ::unlink(output.c_str());
  ::unlink(log.c_str());

  const std::string profile =
      "FORCECREATEOUTPUT(TRUE)\r\nFILETYPE(DELIMITED,\"0x00\",\"0x0D,0x0A\")\r\nKEY(String,ASC,0," +
      std::to_string(offset) + "," + std::to_string(length) + ")\r\nFILTER(DUPLICATES,KEYS)\r\n";
  // Inputs are small: the default budget would only cost time to set up.
  sortsol::TSortSol sort{.Override = true,
                         .InputFile = input,
                         .OutputFile = output,
                         .Logfile = log,
                         .Profile = profile,
                         .SyncOutput = false,
                         .MemoryBudget = smallBudget ? 64 + data[2] : std::size_t{1} << 16};
  sort.Execute();
  if (sort.Error == sortsol::kSortNoMemory) return 0;  // a budget below one record may be refused
  Require(sort.Error == sortsol::kSortOk);

  std::ifstream in(output, std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  Require(written.empty() || (written.size() >= 2 && written.substr(written.size() - 2) == "\r\n"));
  const std::vector<std::string> out = Lines(written, true);

  const std::size_t keyLength = length == 0 ? sortsol::kDefaultKeyLength : length;
  auto key = [&](const std::string& record) -> std::string {
    return record.size() > offset ? record.substr(offset, keyLength) : std::string();
  };
  // Where each key first occurs in the input. The last record, when no LF
  // ends it, may also come out without a final CR.
  const std::vector<std::string> records = Lines(text, true);
  std::map<std::string, std::size_t> first;
  for (std::size_t i = 0; i < records.size(); ++i) first.emplace(key(records[i]), i);
  std::string bare;
  const bool unterminated = !text.empty() && text.back() != '\n' && !records.empty() && !records.back().empty() &&
                            records.back().back() == '\r';
  if (unterminated) bare = records.back().substr(0, records.back().size() - 1);

  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::string k = key(out[i]);
    if (i > 0) Require(key(out[i - 1]) < k);  // sorted and unique: strictly ascending keys
    const auto found = first.find(k);
    if (found != first.end() && records[found->second] == out[i]) continue;
    Require(unterminated && out[i] == bare && (found == first.end() || found->second == records.size() - 1));
  }
  Require(sort.StatsRecordsProcessedLong - sort.StatsRecordsFilteredLong == static_cast<std::int64_t>(out.size()));
  return 0;
}
