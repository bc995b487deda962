// Sorting a VID-HOSP-shaped file with TSortSol, next to the system's sort
// doing the same job (sort by the stay number, one line per stay number) on
// the same file in the same run. Counters: records per second, and for the
// comparison the ratio of the two times is printed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "components/sortsol/sort_sol.h"

namespace fs = std::filesystem;

namespace {

// Passed as TSortSol's profile text with CR LF line ends; the system sort in BM_SystemSort keys
// from character 23, where Input writes the stay number.
const std::string kProfile =
    "FORCECREATEOUTPUT(TRUE)\r\n"
    "FILETYPE(DELIMITED,\"0x00\",\"0x0D,0x0A\")\r\n"
    "KEY(String,ASC,0,22,0)\r\n"
    "FILTER(DUPLICATES,KEYS)\r\n";

// Made once, on the first call, through the static's initializer; mkdtemp fills in the XXXXXX, and
// main removes the whole folder after the runs.
fs::path Folder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "sortsol-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  return folder;
}

// 85-byte records with random 10-digit stay numbers, 1% of them repeating
// an earlier one, CR LF ended.
std::string Input(long records) {
  // Reused when present, so both benchmarks read one file and its writing stays outside their
  // timed loops.
  const fs::path path = Folder() / ("in-" + std::to_string(records) + ".txt");
  if (fs::exists(path)) return path.string();
  // A fixed seed gives the same records on every run.
  std::mt19937_64 rng(42);
  std::vector<unsigned long long> stays;
  stays.reserve(static_cast<std::size_t>(records));
  std::string text;
  text.reserve(static_cast<std::size_t>(records) * 87);
  for (long i = 0; i < records; ++i) {
    char record[90];
    for (int j = 0; j < 85; ++j) record[j] = static_cast<char>('A' + rng() % 26);
    const unsigned long long stay =
        (!stays.empty() && rng() % 100 == 0) ? stays[rng() % stays.size()] : rng() % 10000000000ULL;
    stays.push_back(stay);
    // Writes 20 left-justified characters at offsets 22 to 41 and a NUL at 42, for example 123
    // then 17 spaces. The NUL is overwritten next so the record keeps 85 bytes.
    std::snprintf(record + 22, 21, "%-20llu", stay);
    record[42] = 'X';
    text.append(record, 85).append("\r\n");
  }
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

double gSortSolSeconds = 0, gSystemSortSeconds = 0;

void BM_TSortSol(benchmark::State& state) {
  const std::string input = Input(state.range(0));
  sortsol::TSortSol sorter;
  sorter.InputFile = input;
  sorter.OutputFile = (Folder() / "out.srt").string();
  sorter.Logfile = (Folder() / "log.txt").string();
  sorter.Override = true;
  sorter.Profile = kProfile;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    sorter.Execute();
    gSortSolSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (sorter.Error != 0) state.SkipWithError(sorter.ErrorMsg.c_str());
  }
  // A rate counter divided by elapsed time: with 1000000 records and 3 iterations it counts
  // 3000000 records.
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(state.range(0)) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["dropped"] = static_cast<double>(sorter.StatsRecordsFilteredLong);
}
BENCHMARK(BM_TSortSol)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SystemSort(benchmark::State& state) {
  const std::string input = Input(state.range(0));
  // LC_ALL=C compares bytes, and -u keeps one line per equal key.
  const std::string command =
      "LC_ALL=C sort -u -k1.23,1.42 '" + input + "' > '" + (Folder() / "sort.out").string() + "'";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("sort failed");
    gSystemSortSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
}
BENCHMARK(BM_SystemSort)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Printed only when both benchmarks ran, since a filter may select just one.
  if (gSortSolSeconds > 0 && gSystemSortSeconds > 0)
    std::printf("TSortSol / sort -u (last iteration each): %.3f s / %.3f s = %.2f\n", gSortSolSeconds,
                gSystemSortSeconds, gSortSolSeconds / gSystemSortSeconds);
  std::error_code ec;
  fs::remove_all(Folder(), ec);
}
