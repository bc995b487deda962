// The cost of one derive next to one bare SHA-1 block compression, measured
// in the same run. Derive hashes a single block, so the compression is its
// floor; the target is a ratio of at most 1.3.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "lib/include/brume1.h"
#include "lib/src/sha1.h"

namespace {

void CompressLoop(benchmark::State& state, void (*compress)(std::uint32_t*, const std::uint8_t*)) {
  std::uint8_t block[64];
  for (int i = 0; i < 64; ++i) block[i] = static_cast<std::uint8_t>(i * 7);
  std::uint32_t h[5];
  brume::Sha1Init(h);
  for (auto _ : state) {
    compress(h, block);
    benchmark::DoNotOptimize(h);
  }
}

void BM_Sha1Compress(benchmark::State& state) {
  state.SetLabel(brume::Sha1UsingShaNi() ? "SHA extensions" : "portable");
  CompressLoop(state, brume::Sha1Compress);
}
BENCHMARK(BM_Sha1Compress)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Sha1CompressPortable(benchmark::State& state) { CompressLoop(state, brume::Sha1CompressPortable); }
BENCHMARK(BM_Sha1CompressPortable);

void BM_Derive(benchmark::State& state) {
  std::int32_t code = -1;
  ANODRUV_1("0", &code, "0", "0", "0", nullptr);
  if (code != 0) {
    state.SkipWithError("a:image did not load");
    return;
  }
  // A batch's records: different identities, each derive independent of the
  // one before.
  constexpr int kRecords = 64;
  char nirs[kRecords][14];
  for (int i = 0; i < kRecords; ++i) std::snprintf(nirs[i], sizeof nirs[i], "1%02d%010d", i, 7919 * i);
  char out[18];
  ANODRUV_1("1", &code, nirs[0], "01011990", "1", out);  // builds the key once
  int i = 0;
  for (auto _ : state) {
    ANODRUV_1("1", &code, nirs[i], "01011990", "1", out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
    i = (i + 1) & (kRecords - 1);
  }
  ANODRUV_1("2", &code, "0", "0", "0", nullptr);
}
BENCHMARK(BM_Derive)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Load(benchmark::State& state) {
  std::int32_t code = -1;
  for (auto _ : state) {
    ANODRUV_1("0", &code, "0", "0", "0", nullptr);
    benchmark::DoNotOptimize(code);
  }
  ANODRUV_1("2", &code, "0", "0", "0", nullptr);
  if (code != 0) state.SkipWithError("a:image did not load");
}
BENCHMARK(BM_Load)->Unit(benchmark::kMicrosecond);

// Keeps the median time per iteration of the repeated benchmarks for the
// ratio printed at the end.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred) {
        // CPU time: on a shared machine the wall clock also counts other
        // programs' turns.
        nanoseconds[run.run_name.function_name] = run.GetAdjustedCPUTime() *
                                                  benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                                                  benchmark::GetTimeUnitMultiplier(run.time_unit);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> nanoseconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto compress = reporter.nanoseconds.find("BM_Sha1Compress");
  const auto derive = reporter.nanoseconds.find("BM_Derive");
  if (compress != reporter.nanoseconds.end() && derive != reporter.nanoseconds.end()) {
    const double ratio = derive->second / compress->second;
    std::printf("\nCPU time: derive %.1f ns, one SHA-1 block compression %.1f ns (%s): ratio %.2f, target <= 1.30 %s\n",
                derive->second, compress->second, brume::Sha1UsingShaNi() ? "SHA extensions" : "portable", ratio,
                ratio <= 1.3 ? "met" : "NOT MET");
  }
  return 0;
}
