#include "components/sortsol/sort_sol.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace fs = std::filesystem;
using sortsol::TSortSol;

namespace {

const std::string kProfile =
    "FORCECREATEOUTPUT(TRUE)\r\n"
    "FILETYPE(DELIMITED,\"0x00\",\"0x0D,0x0A\")\r\n"
    "KEY(String,ASC,0,22,0)\r\n"
    "FILTER(DUPLICATES,KEYS)\r\n";

// A record of VID-HOSP shape: 22 bytes before the stay number, the stay
// number padded to 20, then the rest.
std::string Record(const std::string& head, const std::string& stay, const std::string& tail = "TAIL") {
  std::string r = head;
  r.resize(22, '.');
  std::string s = stay;
  s.resize(20, ' ');
  return r + s + tail;
}

class SortSolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "sortsol-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    sort_.InputFile = Path("in.txt");
    sort_.OutputFile = Path("out.srt");
    sort_.Logfile = Path("report.txt");
    sort_.Override = true;
    sort_.AppendLog = true;
    sort_.Profile = kProfile;
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Runs the sort on `input`, with the log file starting as `logBefore`.
  void Sort(const std::string& input, const std::string& logBefore = "HEAD\r\n") {
    Write(sort_.InputFile, input);
    Write(sort_.Logfile, logBefore);
    sort_.Execute();
  }

  fs::path dir_;
  TSortSol sort_;
};

TEST_F(SortSolTest, SortsByStayNumberKeepsFirstOfEachGroupAndLogsTheOthers) {
  const std::string in = Record("first-of-900", "900") + "\r\n" +   // line 1
                         Record("only-100", "100") + "\r\n" +       // line 2
                         Record("second-of-900", "900") + "\r\n" +  // line 3
                         Record("first-of-500", "500") + "\r\n" +   // line 4
                         Record("third-of-900", "900") + "\r\n" +   // line 5
                         Record("second-of-500", "500") + "\r\n";   // line 6
  Sort(in);
  ASSERT_EQ(sort_.Error, 0) << sort_.ErrorMsg;
  EXPECT_EQ(Read(sort_.OutputFile), Record("only-100", "100") + "\r\n" + Record("first-of-500", "500") + "\r\n" +
                                        Record("first-of-900", "900") + "\r\n");
  // Listed by stay number, then in input order.
  EXPECT_EQ(Read(sort_.Logfile),
            "HEAD\r\n"
            "Ligne 6 : " +
                Record("second-of-500", "500") + "\r\n" + "Ligne 3 : " + Record("second-of-900", "900") + "\r\n" +
                "Ligne 5 : " + Record("third-of-900", "900") + "\r\n");
  EXPECT_EQ(sort_.StatsRecordsProcessedLong, 6);
  EXPECT_EQ(sort_.StatsRecordsFilteredLong, 3);
  EXPECT_EQ(Read(sort_.InputFile), in) << "the input must be left unchanged";
  EXPECT_EQ(Files(), (std::vector<std::string>{"in.txt", "out.srt", "report.txt"})) << "no temporaries left";
}

TEST_F(SortSolTest, KeyComparesUnsignedBytesAndShortKeysFirst) {
  // A line holding only part of a key: its 22 leading bytes and the key bytes.
  auto k = [](const std::string& key) { return std::string(22, '-') + key; };
  const std::string nul("AB\0", 3);
  // 0xE9 (é in Windows-1252) sorts after ASCII; a key that is a prefix of
  // another sorts first, NUL included; a line too short to reach the key has
  // the empty key, and every short line after the first repeats that key.
  const std::string in = k("\xE9t\xE9") + "\n" + k("zoo") + "\n" + "short\n" + k(nul) + "\n" + k("AB!") + "\n" + "\n" +
                         std::string(22, 'x') + "\n" + k("Z") + "\n" + k("AB") + "\n";
  Sort(in);
  ASSERT_EQ(sort_.Error, 0) << sort_.ErrorMsg;
  EXPECT_EQ(Read(sort_.OutputFile), "short\r\n" + k("AB") + "\r\n" + k(nul) + "\r\n" + k("AB!") + "\r\n" + k("Z") +
                                        "\r\n" + k("zoo") + "\r\n" + k("\xE9t\xE9") + "\r\n");
  EXPECT_EQ(Read(sort_.Logfile), "HEAD\r\nLigne 6 : \r\nLigne 7 : " + std::string(22, 'x') + "\r\n");
  EXPECT_EQ(sort_.StatsRecordsFilteredLong, 2);
}

struct LineEndCase {
  const char* name;
  std::string input;
  std::string output;
  int processed;
};

class SortSolLineEnds : public SortSolTest, public ::testing::WithParamInterface<LineEndCase> {};

TEST_P(SortSolLineEnds, RecordsAndOutputLineEnds) {
  Sort(GetParam().input);
  ASSERT_EQ(sort_.Error, 0) << sort_.ErrorMsg;
  EXPECT_EQ(Read(sort_.OutputFile), GetParam().output);
  EXPECT_EQ(sort_.StatsRecordsProcessedLong, GetParam().processed);
  EXPECT_EQ(sort_.StatsRecordsFilteredLong, 0);
}

const std::string B = Record("", "B"), A = Record("", "A"), C = Record("", "C");

INSTANTIATE_TEST_SUITE_P(
    Cases, SortSolLineEnds,
    ::testing::Values(LineEndCase{"CrLf", B + "\r\n" + A + "\r\n", A + "\r\n" + B + "\r\n", 2},
                      LineEndCase{"LfOnly", B + "\n" + A + "\n", A + "\r\n" + B + "\r\n", 2},
                      LineEndCase{"Mixed", C + "\n" + B + "\r\n" + A + "\n", A + "\r\n" + B + "\r\n" + C + "\r\n", 3},
                      LineEndCase{"NoFinalLineEnd", B + "\r\n" + A, A + "\r\n" + B + "\r\n", 2},
                      // A CR that does not end a line is data, even at the end of the file.
                      LineEndCase{"LoneCrIsData", B + "\rX\r\n" + A + "\r", A + "\r\r\n" + B + "\rX\r\n", 2},
                      LineEndCase{"Empty", "", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SortSolTest, EmptyInputStillCreatesTheOutput) {
  Sort("");
  ASSERT_EQ(sort_.Error, 0) << sort_.ErrorMsg;
  EXPECT_TRUE(fs::exists(sort_.OutputFile));
  EXPECT_EQ(Read(sort_.Logfile), "HEAD\r\n");
}

class SortSolRefusedProfile : public SortSolTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(SortSolRefusedProfile, WritesNothing) {
  sort_.Profile = GetParam();
  Sort(B + "\r\n" + B + "\r\n");
  EXPECT_EQ(sort_.Error, sortsol::kSortBadProfile);
  EXPECT_FALSE(sort_.ErrorMsg.empty());
  EXPECT_FALSE(fs::exists(sort_.OutputFile));
  EXPECT_EQ(Read(sort_.Logfile), "HEAD\r\n");
  EXPECT_EQ(sort_.StatsRecordsProcessedLong, 0);
  EXPECT_EQ(Files(), (std::vector<std::string>{"in.txt", "report.txt"}));
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  return s.replace(s.find(from), from.size(), to);
}

INSTANTIATE_TEST_SUITE_P(Profiles, SortSolRefusedProfile,
                         ::testing::Values(std::string(), Replace(kProfile, "KEYS)\r\n", "KEYS)"),
                                           Replace(kProfile, "\r\n", "\n"),
                                           Replace(kProfile, "FILTER(DUPLICATES,KEYS)\r\n", ""),
                                           kProfile + "FILTER(DUPLICATES,KEYS)\r\n", kProfile + "\r\n",
                                           kProfile + "APPEND(TRUE)\r\n", Replace(kProfile, "TRUE", "FALSE"),
                                           Replace(kProfile, "ASC", "DESC"), Replace(kProfile, "String", "string"),
                                           Replace(kProfile, "22", "2x"), Replace(kProfile, "22", "-1"),
                                           Replace(kProfile, "0x0D,0x0A", "0x0A"),
                                           Replace(kProfile, "DUPLICATES,KEYS", "DUPLICATES,RECORDS"),
                                           Replace(kProfile, "KEY(String,ASC,0,22,0)", "KEY(String,ASC,0,22)")));

TEST_F(SortSolTest, KeyOffsetAndLengthAreReadFromTheProfile) {
  sort_.Profile = Replace(kProfile, "KEY(String,ASC,0,22,0)", "KEY(String,ASC,0,2,3)");
  Sort("xxcbaZ\nxxabcY\nxxcbaX\n");
  ASSERT_EQ(sort_.Error, 0) << sort_.ErrorMsg;
  EXPECT_EQ(Read(sort_.OutputFile), "xxabcY\r\nxxcbaZ\r\n");
  EXPECT_EQ(Read(sort_.Logfile), "HEAD\r\nLigne 3 : xxcbaX\r\n");
}

// Records with random stay numbers, about one in five repeated, some lines
// short, LF and CR LF mixed. With `farApart`, keys differ in their first
// byte and again only past their eighth, which the in-memory sort must
// still order by the whole key.
std::string RandomInput(int records, unsigned seed, bool farApart = false) {
  std::mt19937 rng(seed);
  std::string in;
  for (int i = 0; i < records; ++i) {
    const int kind = static_cast<int>(rng() % 50);
    const auto number = std::to_string(rng() % (records * 4 / 5 + 1));
    const std::string stay =
        farApart ? std::string(1, static_cast<char>('A' + rng() % 2)) + "0000000000" + number : number;
    if (kind == 0) {
      in += "short" + std::to_string(i);
    } else {
      in += Record("rec" + std::to_string(i), stay, std::string(rng() % 40, 'a' + static_cast<char>(rng() % 26)));
    }
    in += (rng() % 3 == 0) ? "\n" : "\r\n";
  }
  return in;
}

struct CtrlZCase {
  const char* name;
  std::string input;
  std::string output;
  int processed;
  bool leftOut;  // more than line ends after the Ctrl-Z
};

class SortSolCtrlZ : public SortSolTest, public ::testing::WithParamInterface<CtrlZCase> {};

// In memory, through runs on a small budget, and on an input large enough
// to be read in two halves at once.
TEST_P(SortSolCtrlZ, EndsTheInputWhereItStands) {
  const CtrlZCase& c = GetParam();
  sort_.StopAtCtrlZ = true;
  const std::string large = RandomInput(150000, 3);
  ASSERT_GT(large.size(), std::size_t{8} << 20);
  for (const std::size_t budget : {std::size_t{128} << 20, std::size_t{512}}) {
    SCOPED_TRACE(budget);
    sort_.MemoryBudget = budget;
    Sort(c.input);
    ASSERT_EQ(sort_.Error, 0) << sort_.ErrorMsg;
    EXPECT_EQ(Read(sort_.OutputFile), c.output);
    EXPECT_EQ(sort_.StatsRecordsProcessedLong, c.processed);
    EXPECT_EQ(sort_.StatsLeftAfterCtrlZ, c.leftOut);
  }
  sort_.MemoryBudget = std::size_t{128} << 20;
  Sort(large + c.input);
  ASSERT_EQ(sort_.Error, 0) << sort_.ErrorMsg;
  TSortSol whole = sort_;
  whole.StopAtCtrlZ = false;
  whole.InputFile = Path("large.txt");
  whole.OutputFile = Path("large.srt");
  Write(whole.InputFile, large + c.output);
  whole.Execute();
  EXPECT_EQ(Read(sort_.OutputFile), Read(whole.OutputFile));
  EXPECT_EQ(sort_.StatsLeftAfterCtrlZ, c.leftOut);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SortSolCtrlZ,
    ::testing::Values(CtrlZCase{"Final", B + "\r\n" + A + "\r\n\x1a", A + "\r\n" + B + "\r\n", 2, false},
                      CtrlZCase{"BeforeItsLineEnd", B + "\r\n" + A + "\x1a\r\n", A + "\r\n" + B + "\r\n", 2, false},
                      CtrlZCase{"ThenLineEndsOnly", B + "\x1a\r\n\n\r\n", B + "\r\n", 1, false},
                      // Several Ctrl-Z, as old tools padded a file: nothing follows either.
                      CtrlZCase{"Repeated", B + "\r\n" + A + "\r\n\x1a\x1a\x1a", A + "\r\n" + B + "\r\n", 2, false},
                      CtrlZCase{"RepeatedAmongLineEnds", B + "\x1a\r\n\x1a\n\x1a", B + "\r\n", 1, false},
                      CtrlZCase{"RecordsAfter", C + "\r\n\x1a" + A + "\r\n", C + "\r\n", 1, true},
                      CtrlZCase{"InsideARecord", C + "\r\n" + B.substr(0, 25) + "\x1a" + B.substr(26) + "\r\n" + A,
                                B.substr(0, 25) + "\r\n" + C + "\r\n", 2, true},
                      // Longer than the small budget's chunk.
                      CtrlZCase{"InsideALongRecord",
                                C + "\r\n" + Record("", "B", std::string(1000, 'x') + "\x1a" + "rest") + "\r\n" + A,
                                Record("", "B", std::string(1000, 'x')) + "\r\n" + C + "\r\n", 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Enough records for the in-memory sort to take its radix path.
TEST_F(SortSolTest, SortedRunsMergeToTheSameResultAsOneInMemorySort) {
  for (const bool farApart : {false, true}) {
    SCOPED_TRACE(farApart ? "keys far apart" : "decimal keys");
    const int records = 6000;
    const std::string in = RandomInput(records, 7, farApart);
    sort_.MemoryBudget = std::size_t{128} << 20;
    Sort(in);
    ASSERT_EQ(sort_.Error, 0) << sort_.ErrorMsg;
    const std::string inMemory = Read(sort_.OutputFile);
    const std::string inMemoryLog = Read(sort_.Logfile);
    const auto processed = sort_.StatsRecordsProcessedLong;
    const auto filtered = sort_.StatsRecordsFilteredLong;
    EXPECT_EQ(processed, records);
    EXPECT_GT(filtered, records / 10);

    // Independent model: a stable sort by key, then the first of each key,
    // the others logged by key and line.
    std::vector<std::pair<std::string, int>> lines;
    std::istringstream stream(in);
    int number = 0;
    for (std::string l; std::getline(stream, l);)
      lines.emplace_back(l.size() && l.back() == '\r' ? l.substr(0, l.size() - 1) : l, ++number);
    auto key = [](const std::string& l) { return l.size() > 22 ? l.substr(22, 20) : std::string(); };
    std::stable_sort(lines.begin(), lines.end(),
                     [&](const auto& a, const auto& b) { return key(a.first) < key(b.first); });
    std::string expected, expectedLog = "HEAD\r\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i == 0 || key(lines[i].first) != key(lines[i - 1].first))
        expected += lines[i].first + "\r\n";
      else
        expectedLog += "Ligne " + std::to_string(lines[i].second) + " : " + lines[i].first + "\r\n";
    }
    EXPECT_EQ(inMemory, expected);
    EXPECT_EQ(inMemoryLog, expectedLog);

    // 4 KiB makes a hundred runs, more than one merge pass can take.
    for (const std::size_t budget : {std::size_t{4096}, std::size_t{100000}}) {
      SCOPED_TRACE(budget);
      sort_.MemoryBudget = budget;
      Sort(in);
      ASSERT_EQ(sort_.Error, 0) << sort_.ErrorMsg;
      EXPECT_EQ(Read(sort_.OutputFile), inMemory);
      EXPECT_EQ(Read(sort_.Logfile), inMemoryLog);
      EXPECT_EQ(sort_.StatsRecordsProcessedLong, processed);
      EXPECT_EQ(sort_.StatsRecordsFilteredLong, filtered);
      EXPECT_EQ(Files(), (std::vector<std::string>{"in.txt", "out.srt", "report.txt"}));
    }
  }
}

// The records handed over while the output is written are the output
// file's, in order, whether or not the file waits for the disk; an input of
// many megabytes is read in two halves at once. The records of runs come
// from the last merge, after passes too when the runs are many, through a
// ring of blocks that the output fills several times over; an input with a
// line longer than the budget is not handed over.
TEST_F(SortSolTest, RecordsHandedOverAreTheOutputFileRecordForRecord) {
  const std::string longLine = Record("long", "00000000000000000001", std::string(5000, 'x')) + "\r\n";
  const std::string kRepeatedLongLine = longLine + longLine;
  struct Case {
    const char* name;
    std::string input;
    std::size_t budget;
    bool handedOver;
  };
  const Case cases[] = {
      {"LineEnds", B + "\rX\r\n" + A + "\r\n\r\n" + C + "\n" + A + "\r", std::size_t{128} << 20, true},
      {"Empty", "", std::size_t{128} << 20, true},
      {"Radix", RandomInput(6000, 5), std::size_t{128} << 20, true},
      {"ReadInHalves", RandomInput(150000, 9), std::size_t{128} << 20, true},
      {"Runs", RandomInput(6000, 5), 100000, true},
      {"RunsMergedInPasses", RandomInput(120000, 7), 150000, true},
      {"RunsAndALineLongerThanTheBudget", RandomInput(6000, 5) + std::string(150000, 'L') + "\r\n", 100000, false},
      {"ARepeatedLineLongerThanItsCopyInTheLog", RandomInput(6000, 5) + kRepeatedLongLine, std::size_t{128} << 20,
       true},
      {"RunsAndARepeatedLineLongerThanItsCopyInTheLog", RandomInput(6000, 5) + kRepeatedLongLine, 100000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sort_.MemoryBudget = c.budget;
    Sort(c.input);
    ASSERT_EQ(sort_.Error, 0) << sort_.ErrorMsg;
    const std::string output = Read(sort_.OutputFile);
    const std::string log = Read(sort_.Logfile);

    int calls = 0;
    std::string records;
    std::uint64_t bytes = 0;
    sort_.OnSorted = [&](sortsol::SortedStream& stream) {
      ++calls;
      EXPECT_GE(stream.OutputBytes(), output.size());
      for (std::string_view r; stream.Next(r);) records.append(r).append("\r\n");
      EXPECT_FALSE(fs::exists(sort_.OutputFile)) << "the output goes in place only after the hand-over";
      bytes = stream.OutputBytes();
    };
    sort_.SyncOutput = false;
    fs::remove(sort_.OutputFile);
    Sort(c.input);
    sort_.OnSorted = nullptr;
    ASSERT_EQ(sort_.Error, 0) << sort_.ErrorMsg;
    // Megabytes for some: a difference listed byte by byte would swamp the machine.
    EXPECT_TRUE(Read(sort_.OutputFile) == output);
    EXPECT_TRUE(Read(sort_.Logfile) == log);
    EXPECT_EQ(calls, c.handedOver ? 1 : 0);
    if (!c.handedOver) continue;
    EXPECT_TRUE(records == output);
    EXPECT_EQ(bytes, output.size());
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"in.txt", "out.srt", "report.txt"}));
}

// An input of many megabytes is read, split and sorted in two halves at
// once; it must sort as it does when read in chunks one after the other.
TEST_F(SortSolTest, LargeInputSortsAsWhenReadInChunks) {
  const std::string lines = RandomInput(150000, 9);
  const std::string inputs[] = {
      lines,
      RandomInput(150000, 4, true),
      lines + Record("last", "7") + "\r",  // last line without LF, ending in CR
      // No LF in the second half: one long last line.
      lines.substr(0, lines.size() / 3) + Record("long", "8") + std::string(lines.size(), 'z'),
  };
  for (const std::string& in : inputs) {
    SCOPED_TRACE(in.size());
    sort_.MemoryBudget = std::size_t{128} << 20;
    Sort(in);
    ASSERT_EQ(sort_.Error, 0) << sort_.ErrorMsg;
    const std::string output = Read(sort_.OutputFile);
    const std::string log = Read(sort_.Logfile);
    const auto processed = sort_.StatsRecordsProcessedLong;

    sort_.MemoryBudget = std::size_t{4} << 20;
    Sort(in);
    ASSERT_EQ(sort_.Error, 0) << sort_.ErrorMsg;
    // Megabytes: a difference listed byte by byte would swamp the machine.
    EXPECT_TRUE(Read(sort_.OutputFile) == output);
    EXPECT_TRUE(Read(sort_.Logfile) == log);
    EXPECT_EQ(sort_.StatsRecordsProcessedLong, processed);
  }
}

// A key longer than 20 bytes whose records share their first 20 key bytes,
// with a few records whose keys differ from the start; many records, so
// that the in-memory sort must go past its packed keys to order them.
TEST_F(SortSolTest, LongKeysAlikeInTheirFirstBytesSortByTheirLastOnes) {
  sort_.Profile = Replace(kProfile, "KEY(String,ASC,0,22,0)", "KEY(String,ASC,0,2,24)");
  std::mt19937 rng(11);
  std::vector<std::pair<std::string, int>> lines;
  std::string in;
  for (int i = 1; i <= 6000; ++i) {
    std::string line = "##" + (i % 1000 == 0 ? std::string("0") : std::string(20, 'K'));
    for (int k = 0; k < 3; ++k) line += static_cast<char>('a' + rng() % 20);
    line.append(1, '|').append(std::to_string(i));
    in.append(line).append("\r\n");
    lines.emplace_back(line, i);
  }
  Sort(in);
  ASSERT_EQ(sort_.Error, 0) << sort_.ErrorMsg;
  auto key = [](const std::string& l) { return l.substr(2, 24); };
  std::stable_sort(lines.begin(), lines.end(),
                   [&](const auto& a, const auto& b) { return key(a.first) < key(b.first); });
  std::string expected, expectedLog = "HEAD\r\n";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == 0 || key(lines[i].first) != key(lines[i - 1].first))
      expected += lines[i].first + "\r\n";
    else
      expectedLog += "Ligne " + std::to_string(lines[i].second) + " : " + lines[i].first + "\r\n";
  }
  EXPECT_EQ(Read(sort_.OutputFile), expected);
  EXPECT_EQ(Read(sort_.Logfile), expectedLog);
  EXPECT_GT(sort_.StatsRecordsFilteredLong, 1000) << "the case must hold repeated long keys";
}

// Such a line is never held whole: the output copies it from the input,
// and the log of a dropped one shows its first 4096 bytes and a mark.
TEST_F(SortSolTest, LineLongerThanTheBudgetIsSortedWholeAndLoggedCut) {
  sort_.MemoryBudget = 100;
  const std::string longLine = Record("long", "B", std::string(5000, 'L'));
  const std::string longAgain = Record("again", "B", std::string(9000, 'M') + "\r");
  Sort(Record("x", "C") + "\n" + longLine + "\r\n" + Record("y", "A") + "\n" + longAgain + "\r\n");
  ASSERT_EQ(sort_.Error, 0) << sort_.ErrorMsg;
  EXPECT_EQ(Read(sort_.OutputFile), Record("y", "A") + "\r\n" + longLine + "\r\n" + Record("x", "C") + "\r\n");
  EXPECT_EQ(Read(sort_.Logfile), "HEAD\r\nLigne 4 : " + longAgain.substr(0, 4096) + " [... 9043 octets]\r\n");
}

// A long line that fits the budget is logged cut as well, whether the sort
// dropped it in memory or while merging runs: a few huge repeated lines
// must not make a huge log.
TEST_F(SortSolTest, RepeatedLongLineWithinTheBudgetIsLoggedCut) {
  const std::string first = Record("first", "B", std::string(20000, 'L'));
  const std::string again = Record("again", "B", std::string(30000, 'M'));
  for (const std::size_t budget : {std::size_t{128} << 20, std::size_t{64} << 10}) {
    SCOPED_TRACE(budget);
    sort_.MemoryBudget = budget;
    Sort(first + "\r\n" + Record("x", "A") + "\r\n" + again + "\r\n");
    ASSERT_EQ(sort_.Error, 0) << sort_.ErrorMsg;
    EXPECT_EQ(Read(sort_.OutputFile), Record("x", "A") + "\r\n" + first + "\r\n");
    EXPECT_EQ(Read(sort_.Logfile),
              "HEAD\r\nLigne 3 : " + again.substr(0, 4096) + " [... " + std::to_string(again.size()) + " octets]\r\n");
  }
}

// An input that cannot be read twice (a pipe, a device such as /dev/zero)
// cannot have a record longer than the budget copied back: the sort
// refuses it instead of holding it.
TEST_F(SortSolTest, LineLongerThanTheBudgetFromAStreamIsRefused) {
  sort_.MemoryBudget = 4096;
  sort_.InputFile = "/dev/zero";
  Write(sort_.Logfile, "HEAD\r\n");
  sort_.Execute();
  EXPECT_EQ(sort_.Error, sortsol::kSortBadInput);
  EXPECT_NE(sort_.ErrorMsg.find("longer than the memory budget"), std::string::npos) << sort_.ErrorMsg;
  EXPECT_EQ(Files(), (std::vector<std::string>{"report.txt"}));
}

TEST_F(SortSolTest, OverrideDecidesWhetherAnExistingOutputIsReplaced) {
  Write(sort_.OutputFile, "OLD\r\n");
  sort_.Override = false;
  Sort(A + "\r\n");
  EXPECT_EQ(sort_.Error, sortsol::kSortOutputExists);
  EXPECT_EQ(Read(sort_.OutputFile), "OLD\r\n");

  sort_.Override = true;
  Sort(A + "\r\n");
  ASSERT_EQ(sort_.Error, 0) << sort_.ErrorMsg;
  EXPECT_EQ(Read(sort_.OutputFile), A + "\r\n");
}

TEST_F(SortSolTest, AppendLogFalseReplacesTheLog) {
  sort_.AppendLog = false;
  Sort(A + "\r\n" + A + "\r\n", "OLD LOG\r\n");
  ASSERT_EQ(sort_.Error, 0) << sort_.ErrorMsg;
  EXPECT_EQ(Read(sort_.Logfile), "Ligne 2 : " + A + "\r\n");
}

TEST_F(SortSolTest, DeleteInputRemovesTheInputOnlyAfterSuccess) {
  sort_.DeleteInput = true;
  Sort(B + "\r\n" + A + "\r\n");
  ASSERT_EQ(sort_.Error, 0) << sort_.ErrorMsg;
  EXPECT_FALSE(fs::exists(sort_.InputFile));
  EXPECT_EQ(Read(sort_.OutputFile), A + "\r\n" + B + "\r\n");

  // A sort onto its own input keeps the result.
  sort_.OutputFile = sort_.InputFile;
  Sort(B + "\r\n" + A + "\r\n");
  ASSERT_EQ(sort_.Error, 0) << sort_.ErrorMsg;
  EXPECT_EQ(Read(sort_.InputFile), A + "\r\n" + B + "\r\n");

  sort_.OutputFile = Path("missing-folder/out.srt");
  Sort(B + "\r\n");
  EXPECT_NE(sort_.Error, 0);
  EXPECT_TRUE(fs::exists(sort_.InputFile)) << "a failed sort must not delete its input";
}

TEST_F(SortSolTest, MissingInputFails) {
  Write(sort_.Logfile, "HEAD\r\n");
  sort_.Execute();
  EXPECT_EQ(sort_.Error, sortsol::kSortBadInput);
  EXPECT_NE(sort_.ErrorMsg.find("in.txt"), std::string::npos);
  EXPECT_FALSE(fs::exists(sort_.OutputFile));
  EXPECT_EQ(Files(), (std::vector<std::string>{"report.txt"}));
}

TEST_F(SortSolTest, UnwritableOutputFailsWithoutTouchingTheLog) {
  sort_.OutputFile = Path("missing-folder/out.srt");
  Sort(A + "\r\n" + A + "\r\n");
  EXPECT_EQ(sort_.Error, sortsol::kSortOutputFailed);
  EXPECT_EQ(Read(sort_.Logfile), "HEAD\r\n");
  EXPECT_EQ(sort_.StatsRecordsFilteredLong, 0);
}

TEST_F(SortSolTest, UnwritableLogFailsAndLeavesNoOutput) {
  sort_.Logfile = Path("missing-folder/report.txt");
  Write(sort_.InputFile, A + "\r\n" + A + "\r\n");
  sort_.Execute();
  EXPECT_EQ(sort_.Error, sortsol::kSortLogFailed);
  EXPECT_EQ(Files(), (std::vector<std::string>{"in.txt"}));
}

// A file-size limit makes write() come back short and then fail, as a full
// disk does; run in a child so that the limit stays there.
TEST_F(SortSolTest, FailedWriteLeavesNoOutputAndNoTemporaries) {
  const std::string in = RandomInput(4000, 3);
  Write(sort_.InputFile, in);
  Write(sort_.Logfile, "HEAD\r\n");
  struct Case {
    std::size_t budget;
    bool handOver;
  };
  for (const Case c : {Case{std::size_t{128} << 20, false}, Case{std::size_t{128} << 20, true}, Case{8192, true}}) {
    SCOPED_TRACE(testing::Message() << c.budget << (c.handOver ? ", records handed over" : ""));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{in.size() / 2, in.size() / 2};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      sort_.MemoryBudget = c.budget;
      sort_.SyncOutput = !c.handOver;
      if (c.handOver)
        sort_.OnSorted = [](sortsol::SortedStream& stream) {
          for (std::string_view r; stream.Next(r);) {
          }
        };
      sort_.Execute();
      std::_Exit(sort_.Error == sortsol::kSortOutputFailed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write must be reported";
    EXPECT_EQ(Files(), (std::vector<std::string>{"in.txt", "report.txt"}));
    EXPECT_EQ(Read(sort_.Logfile), "HEAD\r\n");
  }
}

// The sort reads a FIFO, so that the test knows it is in the middle of its
// work: sorted runs written, repeated records set aside, the output begun.
TEST_F(SortSolTest, SortKilledHalfwayLeavesNoFileBehind) {
  sort_.InputFile = Path("in.fifo");
  ASSERT_EQ(::mkfifo(sort_.InputFile.c_str(), 0600), 0);
  Write(sort_.Logfile, "HEAD\r\n");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sort_.MemoryBudget = 16 * 1024;
    sort_.Execute();
    std::_Exit(0);
  }
  const int fifo = ::open(sort_.InputFile.c_str(), O_WRONLY);
  ASSERT_GE(fifo, 0);
  // Returns once the sort has read all but what the pipe holds.
  const std::string in = RandomInput(20000, 11);
  EXPECT_EQ(::write(fifo, in.data(), in.size()), static_cast<ssize_t>(in.size()));
  ::kill(child, SIGKILL);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  ::close(fifo);
  EXPECT_EQ(Files(), (std::vector<std::string>{"in.fifo", "report.txt"}));
}

TEST_F(SortSolTest, FilesOfDeadProcessesGoWithTheNextSort) {
  const pid_t dead = orbal::testing::DeadProcessId();
  ASSERT_GT(dead, 0);
  const std::string living = "out.srt.sortrun-" + std::to_string(::getpid()) + "-99";
  Write(Path(living), "a run of a sort still running");
  for (const char* tag : {"sorting", "sortrun", "sortlog", "moving"})
    Write(Path("out.srt." + std::string(tag) + "-" + std::to_string(dead) + "-0"), "left by a killed sort");
  Sort(A + "\r\n");
  ASSERT_EQ(sort_.Error, 0) << sort_.ErrorMsg;
  EXPECT_EQ(Files(), (std::vector<std::string>{"in.txt", "out.srt", living, "report.txt"}));
}

}  // namespace
