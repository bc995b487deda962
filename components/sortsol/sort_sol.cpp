/*
 * Runs one sort from start to finish. TSortSol::Execute resets the results, checks the profile and
 * the paths, then builds a Sorter and calls Run. Run opens the input and creates a temporary
 * output. It reads and sorts the input through a DedupSink and finishes the output writer. It then
 * commits the log and only after that renames the output into place. Execute then syncs the
 * output's folder if asked, deletes the input if asked, and publishes the counts.
 */
#include "components/sortsol/sort_sol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "components/sortsol/sorter.h"

namespace sortsol {

bool Sorter::Run(SortFailure* failure, std::int64_t* processed, std::int64_t* filtered) {
  const int inputFd = ::open(p_.InputFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (inputFd < 0) {
    *failure = {kSortBadInput, Describe("cannot open input file", p_.InputFile, errno)};
    return false;
  }
  // Closes the input on every return from Run, including the early ones after ReadChunks.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closeInput{inputFd};

  // Temporaries that dead processes left beside the output are removed before this run creates its
  // own.
  for (const char* tag : {kOutputTag, kRunTag, kLogTag, kMovingTag}) RemoveFilesOfDeadProcesses(p_.OutputFile, tag);
  if (!output_.Create(p_.OutputFile, kOutputTag)) {
    *failure = {kSortOutputFailed, Describe("cannot create output file", p_.OutputFile, errno)};
    return false;
  }
  outWriter_.Attach(::dup(output_.fd()), true);
  log_ = std::make_unique<LogSpool>(p_.OutputFile);
  sink_ = std::make_unique<DedupSink>(codec_, outWriter_, *log_, inputFd, p_.InputFile);

  // ReadChunks fills in the failure itself.
  if (!ReadChunks(inputFd, failure)) return false;
  runs_.clear();
  if (!outWriter_.Finish(p_.SyncOutput)) {
    *failure = {kSortOutputFailed, Describe("cannot write output file", p_.OutputFile, outWriter_.errorNumber())};
    return false;
  }
  Stage("log");
  // The log gets the input bytes only when the whole input sat in one chunk; otherwise it gets an
  // empty view.
  const std::string_view wholeInput =
      wholeInputInChunk_ ? std::string_view(chunk_.data(), chunk_.size()) : std::string_view();
  // The log is committed before the rename, so a failed rename can roll it back and leave Logfile
  // unchanged.
  if (!p_.Logfile.empty() && !log_->Commit(p_.Logfile, p_.AppendLog, wholeInput, p_.InputFile, failure, p_.SyncOutput))
    return false;
  if (!output_.MoveTo(p_.OutputFile)) {
    *failure = {kSortOutputFailed, Describe("cannot create output file", p_.OutputFile, errno)};
    log_->Rollback();
    return false;
  }
  output_.Remove();
  log_->Close();
  *processed = sink_->processed();
  *filtered = sink_->filtered();
  return true;
}

void TSortSol::Execute() {
  // Resetting first means every early return leaves both counts at 0 and StatsLeftAfterCtrlZ
  // false.
  StatsRecordsProcessedLong = 0;
  StatsRecordsFilteredLong = 0;
  StatsLeftAfterCtrlZ = false;
  Error = kSortOk;
  ErrorMsg.clear();
  auto fail = [this](std::int32_t code, std::string message) {
    Error = code;
    ErrorMsg = std::move(message);
  };

  std::string why;
  const auto settings = ParseSortProfile(Profile, &why);
  if (!settings) return fail(kSortBadProfile, why);
  if (InputFile.empty()) return fail(kSortBadInput, "no input file");
  if (OutputFile.empty()) return fail(kSortOutputFailed, "no output file");
  struct stat outputStat {};
  // Without Override, any output that stat can see fails the run before the input is opened.
  if (!Override && ::stat(OutputFile.c_str(), &outputStat) == 0)
    return fail(kSortOutputExists, "output file \"" + OutputFile + "\" exists");

  SortFailure failure;
  std::int64_t processed = 0, filtered = 0;
  bool leftAfterCtrlZ = false;
  try {
    Sorter sorter(*this, *settings);
    if (!sorter.Run(&failure, &processed, &filtered)) return fail(failure.code, failure.message);
    leftAfterCtrlZ = sorter.leftAfterCtrlZ();
  } catch (const std::bad_alloc&) {
    return fail(kSortNoMemory, "not enough memory to sort \"" + InputFile + "\"");
  }

  // The rename is durable only once the folder's entry is.
  if (SyncOutput) orbal::SyncFolderOf(OutputFile);

  if (DeleteInput) {
    struct stat in {
    }, out{};
    // Sorting a file onto itself must not then delete the result.
    const bool same = ::stat(InputFile.c_str(), &in) == 0 && ::stat(OutputFile.c_str(), &out) == 0 &&
                      in.st_dev == out.st_dev && in.st_ino == out.st_ino;
    // If either stat fails, the files count as different and the input is unlinked.
    if (!same) ::unlink(InputFile.c_str());
  }
  // The counts are published only here, after every step has succeeded.
  StatsRecordsProcessedLong = processed;
  StatsRecordsFilteredLong = filtered;
  StatsLeftAfterCtrlZ = leftAfterCtrlZ;
}

}  // namespace sortsol
