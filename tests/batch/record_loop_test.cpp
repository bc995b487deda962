#include "batch/record_loop.h"

#include <gtest/gtest.h>

#include "tests/batch/batch_test_support.h"

namespace orbal::batch::testing {
namespace {

// The records of a sorted file as the sort hands them over.
class Records : public sortsol::SortedStream {
 public:
  explicit Records(std::string sortedFile) : file_(std::move(sortedFile)) {}
  bool Next(std::string_view& record) override {
    if (at_ >= file_.size()) return false;
    const std::size_t end = file_.find("\r\n", at_);
    record = std::string_view(file_).substr(at_, end - at_);
    at_ = end + 2;
    return true;
  }
  std::uint64_t OutputBytes() const override { return file_.size(); }

 private:
  std::string file_;
  std::size_t at_ = 0;
};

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
  LoopRun Convert(const std::string& sortedPath, sortsol::SortedStream* records, const std::string& tag) {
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
  // With whether a Ctrl-Z left something out: its own line end does not count.
  const std::pair<std::string, bool> cases[] = {
      {kGood + "\r\n\r\n   \r\n" + kBadNir + "\r\n", false},
      {kGood + "\r\r\n" + kBadNir + "\r\n", false},
      {kGood + "\r\n\x1a" + kBadNir + "\r\n" + kGood + "\r\n", true},
      {kGood + "\r\n" + kBadNir.substr(0, 30) + "\x1a" + kBadNir.substr(31) + "\r\n" + kGood + "\r\n", true},
      {kBadNir + "\r\n" + kGood + "\r\x1a\r\n", false},
      {kBadNir + "\r\n\x1a\r\n\r\n" + kGood + "\r\n", true},
      // A line too long to be held whole from the file.
      {kGood + "\r\n" + std::string(100000, 'L') + "\r\n" + kBadNir + "\r\n", false},
      {"", false},
  };
  for (const auto& [sorted, leftOut] : cases) {
    SCOPED_TRACE(::testing::PrintToString(sorted));
    WriteBytes(Dir() + "sorted.srt", sorted);
    const LoopRun fromFile = Convert(Dir() + "sorted.srt", nullptr, "file");
    Records records(sorted);
    const LoopRun fromMemory = Convert(Dir() + "sorted.srt", &records, "memory");

    EXPECT_EQ(fromMemory.outcome.outcome, ConversionOutcome::Completed);
    EXPECT_EQ(fromMemory.outcome.outcome, fromFile.outcome.outcome);
    EXPECT_EQ(fromFile.outcome.stoppedAtCtrlZ, leftOut);
    EXPECT_EQ(fromMemory.outcome.stoppedAtCtrlZ, leftOut);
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
