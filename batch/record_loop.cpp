#include "batch/record_loop.h"

#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "batch/report.h"
#include "components/sortsol/sort_io.h"
#include "engine/anonym.h"
#include "engine/library_turn.h"

namespace orbal::batch {

namespace {

// Progress is told about every this many bytes of the sorted file, so that
// a terminal or a window is not flooded on a big file.
constexpr long long kProgressStep = 4ll << 20;

// The sorted file's lines as the sort hands its records over, read the way
// LineReader reads the file: each record is one line (the file holds it
// followed by CR LF), and the first Ctrl-Z ends the text, the bytes of its
// record before it making a last line when there are any.
class SortedStreamLines {
 public:
  explicit SortedStreamLines(sortsol::SortedStream& records) : records_(records) {}

  bool Next(std::string_view& line) {
    if (finished_ || !records_.Next(line)) {
      finished_ = true;
      return false;
    }
    if (const void* z = std::memchr(line.data(), kEndOfText, line.size())) {
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(z) - line.data());
      // What follows, up to the last record, counts only if it is more
      // than line ends. The record's bytes go with the next one read.
      stoppedEarly_ = !NothingAfterEndOfText(line.substr(at + 1));
      last_.assign(line.substr(0, at));
      for (std::string_view rest; !stoppedEarly_ && records_.Next(rest);) stoppedEarly_ = !NothingAfterEndOfText(rest);
      line = last_;
      consumed_ += static_cast<long long>(line.size());
      lineLength_ = line.size();
      finished_ = true;
      return !line.empty();
    }
    consumed_ += static_cast<long long>(line.size() + 2);
    lineLength_ = line.size();
    return true;
  }
  // The sort hands over only records it held whole: none is cut.
  std::size_t LineLength() const { return lineLength_; }
  // Lets the rest go by, so that Size() is the file's exact size.
  void Close() {
    std::string_view rest;
    while (records_.Next(rest)) {
    }
  }
  bool Failed() const { return false; }
  int ErrorNumber() const { return 0; }
  long long Consumed() const { return consumed_; }
  long long Size() const { return static_cast<long long>(records_.OutputBytes()); }
  bool StoppedAtEndOfText() const { return stoppedEarly_; }

 private:
  static constexpr char kEndOfText = 0x1A;

  sortsol::SortedStream& records_;
  std::string last_;  // the record a Ctrl-Z ended
  long long consumed_ = 0;
  std::size_t lineLength_ = 0;
  bool finished_ = false;
  bool stoppedEarly_ = false;
};

// The loop over the lines of the sorted file, from either source.
template <typename Lines>
RecordLoopOutcome ConvertLines(Lines& sorted, bool opened, const std::string& sortedPath,
                               const std::string& anoHospPath, OutputFile& report, ConversionCounters& counters,
                               ConversionView* view);

}  // namespace

bool IsBlankLine(std::string_view line) {
  for (const char c : line)
    if (static_cast<unsigned char>(c) > 32) return false;
  return true;
}

RecordLoopOutcome ConvertRecords(const std::string& sortedPath, const std::string& anoHospPath, OutputFile& report,
                                 ConversionCounters& counters, ConversionView* view, sortsol::SortedStream* records) {
  if (records) {
    SortedStreamLines lines(*records);
    return ConvertLines(lines, true, sortedPath, anoHospPath, report, counters, view);
  }
  LineReader lines;
  const bool opened = lines.Open(sortedPath);
  return ConvertLines(lines, opened, sortedPath, anoHospPath, report, counters, view);
}

namespace {

template <typename Lines>
RecordLoopOutcome ConvertLines(Lines& sorted, bool opened, const std::string& sortedPath,
                               const std::string& anoHospPath, OutputFile& report, ConversionCounters& counters,
                               ConversionView* view) {
  // The file takes its name only once every record is in it: a run killed
  // halfway must not leave an ANO-HOSP file that could be exported.
  OutputFile anoHosp(std::size_t{1} << 20, OutputFile::Writing::Background);
  anoHosp.CreatePending(anoHospPath);
  WriteRecordChecksHead(report, sortedPath);

  // Reused for every record: the loop allocates nothing once warmed up.
  std::string errorText;
  errorText.reserve(1024);
  std::string entry;
  entry.reserve(256);
  long long nextProgress = kProgressStep;
  if (view) view->Progress(ConversionView::Stage::Converting, 0, sorted.Size());

  // One hold of the library for the whole loop; the server, which may
  // answer on another thread meanwhile, is let in between two records. It
  // is given back before the files are closed, which may wait on the disk.
  std::optional<LibraryTurn> turn(std::in_place);
  std::int64_t refusedAt = 0;
  if (opened) {
    PreparedLines<Lines> prepared(sorted);
    while (!anoHosp.Failed()) {
      PreparedLine* p = prepared.Next();
      if (!p) break;
      turn->GiveWay();
      ++counters.RecordsRead;
      if (p->blank) {
        ++counters.RecordsIgnored;
        continue;
      }
      PreparedRequest& request = p->request;
      if (!p->prepared) PrepareRequest(prepared.Text(*p), request);
      CompleteRequest(request);
      if (LinkageNumberRefused(request.line)) {
        refusedAt = counters.RecordsRead;
        break;
      }
      const std::string_view record = request.line.withoutNul();
      anoHosp.WriteLine(record);

      errorText.clear();
      if (BuildErrorText(record, counters.Errors, errorText)) {
        ++counters.RecordsInError;
        WriteRecordEntry(report, counters.RecordsRead, prepared.Text(*p), p->lineLength, errorText, entry);
      }
      if (view && p->consumed >= nextProgress) {
        view->Progress(ConversionView::Stage::Converting, p->consumed, sorted.Size());
        nextProgress = p->consumed + kProgressStep;
      }
    }
    prepared.Stop();
  }
  turn.reset();
  if (opened && !sorted.Failed() && refusedAt == 0)
    anoHosp.Commit();
  else
    anoHosp.Close();
  sorted.Close();
  if (view) view->Progress(ConversionView::Stage::Converting, sorted.Consumed(), sorted.Size());

  RecordLoopOutcome outcome;
  if (!opened || sorted.Failed()) {
    outcome.outcome = ConversionOutcome::ReadFailed;
    outcome.failure = ReadFailureLine(sortedPath, sorted.ErrorNumber());
  } else if (anoHosp.Failed()) {
    outcome.outcome = ConversionOutcome::WriteFailed;
    outcome.failure = WriteFailureLine(anoHospPath, anoHosp.ErrorNumber());
  } else if (refusedAt != 0) {
    outcome.outcome = ConversionOutcome::LinkageRefused;
    outcome.failure = LinkageRefusedLine(refusedAt);
  }
  if (outcome.outcome != ConversionOutcome::Completed) {
    // A truncated ANO-HOSP file looks like a finished one; it must not be
    // exported by mistake.
    std::error_code ignored;
    std::filesystem::remove(anoHospPath, ignored);
    WriteRunInterrupted(report, outcome.failure);
  } else if (sorted.StoppedAtEndOfText()) {
    outcome.stoppedAtCtrlZ = true;
    WriteSortedCtrlZWarning(report, counters.RecordsRead);
  }
  return outcome;
}

}  // namespace

}  // namespace orbal::batch
