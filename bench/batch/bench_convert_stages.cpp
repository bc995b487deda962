// Where a conversion's time goes: runs RunConversion on the file given, as
// orbal-cli convert does, and prints for each stage of the run its wall
// time, the process's user and system time and its page faults over that
// stage (every thread counts: the sort's helpers, the writers and the record
// loop overlap), then the whole run and its peak resident memory.
//
// Usage: bench_convert_stages VID-HOSP-FILE
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "batch/conversion.h"
#include "engine/key_operations.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Mark {
  Clock::time_point wall;
  rusage usage;
};

Mark Now() {
  Mark m{Clock::now(), {}};
  ::getrusage(RUSAGE_SELF, &m.usage);
  return m;
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

struct Totals {
  double wall = 0, user = 0, system = 0;
  long minorFaults = 0, majorFaults = 0;
  int entered = 0;
  void Add(const Mark& from, const Mark& to) {
    wall += std::chrono::duration<double>(to.wall - from.wall).count();
    user += Seconds(to.usage.ru_utime) - Seconds(from.usage.ru_utime);
    system += Seconds(to.usage.ru_stime) - Seconds(from.usage.ru_stime);
    minorFaults += to.usage.ru_minflt - from.usage.ru_minflt;
    majorFaults += to.usage.ru_majflt - from.usage.ru_majflt;
  }
};

class QuietView : public orbal::batch::ConversionView {
 public:
  void SetBusy(bool) override {}
  void Progress(Stage, long long, long long) override {}
  void ShowError(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  void OpenReport(const std::string&) override {}
};

void Print(const char* name, const Totals& t) {
  std::printf("%-8s %8.3f %8.3f %8.3f %10ld %6ld %6d\n", name, t.wall, t.user, t.system, t.minorFaults, t.majorFaults,
              t.entered);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_convert_stages VID-HOSP-FILE\n");
    return 2;
  }
  if (const std::int32_t loaded = orbal::LoadKey(); loaded != 0) {
    std::fprintf(stderr, "bench_convert_stages: %s\n", orbal::LoadFailureMessage(loaded));
    return 1;
  }
  // Stages in the order first entered; "setup" is what comes before the first.
  std::vector<std::string> order{"setup"};
  std::map<std::string, Totals> stages;
  std::string current = "setup";
  Mark last = Now();
  const Mark start = last;
  auto enter = [&](const std::string& stage) {
    const Mark now = Now();
    stages[current].Add(last, now);
    last = now;
    if (!stages.count(stage)) order.push_back(stage);
    current = stage;
    ++stages[current].entered;
  };
  stages[current].entered = 1;

  orbal::batch::ConversionSettings settings;
  settings.onStage = [&](const char* stage) { enter(stage); };
  QuietView view;
  const orbal::batch::ConversionResult result = orbal::batch::RunConversion(argv[1], view, settings);
  enter("end");
  orbal::WipeKey();

  Totals whole;
  whole.Add(start, last);
  whole.entered = 1;
  std::printf("%-8s %8s %8s %8s %10s %6s %6s\n", "stage", "wall s", "user s", "sys s", "minflt", "majflt", "times");
  for (const std::string& name : order)
    if (name != "end") Print(name.c_str(), stages[name]);
  Print("total", whole);
  std::printf("peak resident memory: %.1f MiB\n", static_cast<double>(last.usage.ru_maxrss) / 1024.0);
  std::printf("records read %d, in error %d, lines of the input %lld, duplicates dropped %lld, outcome %d\n",
              result.counters.RecordsRead, result.counters.RecordsInError, static_cast<long long>(result.sortProcessed),
              static_cast<long long>(result.sortFiltered), static_cast<int>(result.outcome));
  return result.outcome == orbal::batch::ConversionOutcome::Completed ? 0 : 1;
}
