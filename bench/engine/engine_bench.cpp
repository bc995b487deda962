// What one request costs next to the library's derive alone. The derive
// (SHA-1 over the identity and the key) is the floor; the engine's own work
// (checks, normalisation, two CRCs) should add at most as much again.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/CRC16.h"
#include "engine/anonym.h"
#include "lib/include/brume1.h"

namespace {

const std::string kFull =
    "1850775123456"
    "07061985"
    "2"
    "SEJ-2024-000017     "
    "cl4130  7"
    "9999999999"
    "      1250"
    "0000000000"
    "0000";
const std::string kIdentity = kFull.substr(0, 42);
const std::string kRejected = kFull + "\r\n";

void BM_Derive(benchmark::State& state) {
  std::int32_t code = 0;
  char out[18];
  for (auto _ : state) {
    ANODRUV_1("1", &code, "1850775123456", "19850607", "2", out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}

void Requests(benchmark::State& state, const std::string& request) {
  for (auto _ : state) {
    orbal::ResultLine r = orbal::ProcessRequest(request);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

// Full requests whose fields vary as a file's do: blanks around amounts,
// lower-case codes, markers and wrong values, so that no branch of the
// checks is always taken the same way.
std::vector<std::string> VariedRequests() {
  const std::vector<std::vector<std::string>> choices = {
      {"1850775123456", "2690399123456", "18507AB123456", "XXXXXXXXXXXXX", " 850775123456", "3850775123456"},
      {"07061985", "29022000", "31042001", "XXXXXXXX", "1506 001"},
      {"1", "2", "X", "3"},
      {"SEJ-2024-000017     ", "                  42", "                    "},
      {"c", "C", "7", "x", "A"},
      {"l", "A", "r", "x", "B"},
      {"41", "10", "xx", "1o"},
      {"3", "0", "4"},
      {"0", "1", "X"},
      {"  7", "7  ", "012", "1 2"},
      {"9999999999", "      1250", "1250      ", "12 34     ", "          "},
      {"      1250", "0000000000", "+123456789"},
      {"0000000000", "  42      ", "4294967296"},
      {"0000", " 1  ", "1.50"}};
  std::mt19937 random(85);
  std::vector<std::string> requests(256);
  for (std::string& request : requests)
    for (const auto& field : choices) request += field[random() % field.size()];
  return requests;
}

void BM_FullRequest(benchmark::State& state) { Requests(state, kFull); }
void BM_VariedFullRequests(benchmark::State& state) {
  const std::vector<std::string> requests = VariedRequests();
  std::size_t next = 0;
  for (auto _ : state) {
    orbal::ResultLine r = orbal::ProcessRequest(requests[next]);
    benchmark::DoNotOptimize(r);
    next = (next + 1) % requests.size();
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_IdentityOnlyRequest(benchmark::State& state) { Requests(state, kIdentity); }
void BM_LengthRejectedRequest(benchmark::State& state) { Requests(state, kRejected); }

// The CRC of a 53-byte block (a billing block's size) read from memory, by
// table and by carry-less multiplication. A request takes its check values
// from registers instead; these show what each way costs on its own.
template <void (*update)(const void*, std::uint16_t, std::uint16_t&)>
void Crc53(benchmark::State& state) {
  const std::string block = kFull.substr(0, 53);
  for (auto _ : state) {
    std::uint16_t crc = 0;
    update(block.data(), static_cast<std::uint16_t>(block.size()), crc);
    benchmark::DoNotOptimize(crc);
  }
}
void BM_Crc53Table(benchmark::State& state) { Crc53<orbal::UpdateCrc16Table>(state); }
void BM_Crc53CarryLess(benchmark::State& state) {
  if (!orbal::Crc16CarryLessAvailable()) {
    state.SkipWithError("no carry-less multiplication on this processor");
    return;
  }
  Crc53<orbal::UpdateCrc16CarryLess>(state);
}
BENCHMARK(BM_Crc53Table);
BENCHMARK(BM_Crc53CarryLess);

// Medians of five runs: one run on a busy machine can be far off.
BENCHMARK(BM_Derive)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FullRequest)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_VariedFullRequests)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_IdentityOnlyRequest)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LengthRejectedRequest)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps each benchmark's CPU time per iteration so that main can print
// ratios measured in this very run. CPU time rather than wall time: on a
// shared machine the wall clock also counts the time other processes ran.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const double ns = run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        nsPerItem[run.run_name.function_name] = ns;
      } else if (run.run_type == Run::RT_Iteration && !nsPerItem.count(run.run_name.function_name)) {
        nsPerItem[run.run_name.function_name] = ns;  // when run without repetitions
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> nsPerItem;
};

int LibraryCall(const char* op) {
  std::int32_t code = 0;
  char unused[18] = "0";
  ANODRUV_1(op, &code, "0", "0", "0", unused);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int code = LibraryCall("0"); code != 0) {
    std::fprintf(stderr, "bench_engine: the key image did not load (result %d)\n", code);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  LibraryCall("2");

  const auto& t = reporter.nsPerItem;
  if (!t.count("BM_Derive")) return 0;
  const double derive = t.at("BM_Derive");
  std::printf("\nCPU time per call. One derive: %.1f ns (%.0f per second)\n", derive, 1e9 / derive);
  for (const char* name :
       {"BM_FullRequest", "BM_VariedFullRequests", "BM_IdentityOnlyRequest", "BM_LengthRejectedRequest"}) {
    if (!t.count(name)) continue;
    std::printf("%-26s %9.1f ns  %10.0f requests/s  %5.2f x one derive\n", name, t.at(name), 1e9 / t.at(name),
                t.at(name) / derive);
  }
  if (t.count("BM_FullRequest")) {
    const double ratio = t.at("BM_FullRequest") / derive;
    std::printf("Full request / derive = %.2f (target at most 2.00): %s\n", ratio, ratio <= 2.0 ? "met" : "NOT met");
  }
  return 0;
}
