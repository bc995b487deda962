#include "record_loop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "batch_test_support.h"

namespace orbal::batch::testing {
namespace {

// The records of a sorted file as the sort keeps them in memory.
sortsol::SortedRecords InMemory(const std::string& sortedFile) {
  std::shared_ptr<char> bytes(new char[sortedFile.size() + 1], std::default_delete<char[]>());
  std::memcpy(bytes.get(), sortedFile.data(), sortedFile.size());
  std::vector<sortsol::SortedRecords::Span> records;
  for (std::size_t at = 0; at < sortedFile.size();) {
    const std::size_t end = sortedFile.find("\r\n", at);
    records.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(end - at)});
    at = end + 2;
  }
  return sortsol::SortedRecords(std::move(bytes), sortedFile.size(), std::move(records));
}

struct LoopRun {
  RecordLoopOutcome outcome;
  ConversionCounters counters;
  std::string anoHosp, report;
  long long lastDone = -1, lastTotal = -1;
};

struct ProgressView : RecorderView {
  long long done = -1, total = -1;
  void Progress(Stage, long long d, long long t) override { done = d, total = t; }
};

class RecordLoop : public ProgramDirectoryTest {
 protected:
  LoopRun Convert(const std::string& sortedPath, const sortsol::SortedRecords* records, const std::string& tag) {
    LoopRun run;
    OutputFile report;
    EXPECT_TRUE(report.Create(Dir() + tag + ".report"));
    ProgressView view;
    run.outcome = ConvertRecords(sortedPath, Dir() + tag + ".ano", report, run.counters, &view, records);
    EXPECT_TRUE(report.Close());
    run.anoHosp = ReadBytes(Dir() + tag + ".ano");
    run.report = ReadBytes(Dir() + tag + ".report");
    run.lastDone = view.done;
    run.lastTotal = view.total;
    return run;
  }
};

const std::string kGood = "1850375123456150319851H000000000000000001 0A10100010000012345000000000000000110000000";
const std::string kBadNir = "18503751234X6150319851H000000000000000002 0A10100010000012345000000000000000110000000";

// Sorted files whose lines the loop must see alike from the disk and from
// memory: blank lines, a record ending in CR, and a Ctrl-Z at the start of a
// record, inside one, or just after a CR.
TEST_F(RecordLoop, RecordsFromMemoryGiveWhatTheFileGives) {
  const std::string cases[] = {
      kGood + "\r\n\r\n   \r\n" + kBadNir + "\r\n",
      kGood + "\r\r\n" + kBadNir + "\r\n",
      kGood + "\r\n\x1a" + kBadNir + "\r\n" + kGood + "\r\n",
      kGood + "\r\n" + kBadNir.substr(0, 30) + "\x1a" + kBadNir.substr(31) + "\r\n" + kGood + "\r\n",
      kBadNir + "\r\n" + kGood + "\r\x1a\r\n",
      "",
  };
  for (const std::string& sorted : cases) {
    SCOPED_TRACE(::testing::PrintToString(sorted));
    WriteBytes(Dir() + "sorted.srt", sorted);
    const LoopRun fromFile = Convert(Dir() + "sorted.srt", nullptr, "file");
    const sortsol::SortedRecords records = InMemory(sorted);
    const LoopRun fromMemory = Convert(Dir() + "sorted.srt", &records, "memory");

    EXPECT_EQ(fromMemory.outcome.outcome, ConversionOutcome::Completed);
    EXPECT_EQ(fromMemory.outcome.outcome, fromFile.outcome.outcome);
    EXPECT_EQ(fromMemory.outcome.stoppedAtCtrlZ, fromFile.outcome.stoppedAtCtrlZ);
    EXPECT_EQ(fromMemory.counters.RecordsRead, fromFile.counters.RecordsRead);
    EXPECT_EQ(fromMemory.counters.RecordsIgnored, fromFile.counters.RecordsIgnored);
    EXPECT_EQ(fromMemory.counters.RecordsInError, fromFile.counters.RecordsInError);
    EXPECT_EQ(fromMemory.counters.Errors, fromFile.counters.Errors);
    EXPECT_EQ(fromMemory.anoHosp, fromFile.anoHosp);
    EXPECT_EQ(fromMemory.report, fromFile.report);
    EXPECT_EQ(fromMemory.lastDone, fromFile.lastDone);
    EXPECT_EQ(fromMemory.lastTotal, fromFile.lastTotal);
  }
}

}  // namespace
}  // namespace orbal::batch::testing
