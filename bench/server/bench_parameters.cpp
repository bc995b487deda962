// The authorised-address list read from a hand-made parameter file of
// 1,000 to 100,000 addresses, as the server reads it at each activation
// and the parameters dialog when it opens. The figure to look at is the
// fitted complexity: the time per address must not grow with the list.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/profile_file.h"
#include "server/server_parameters.h"

namespace {

std::string ListFile(int count) {
  std::string pattern = "/tmp/bench-par-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  const std::string path = pattern + "/orbal.par";
  std::ofstream out(path, std::ios::binary);
  out << "[IP Autorises]\r\nNombreIP=" << count << "\r\n";
  for (int i = 1; i <= count; ++i)
    out << "IP" << i << "=10." << (i >> 16) << '.' << ((i >> 8) & 255) << '.' << (i & 255) << "\r\n";
  return path;
}

void BM_ReadAuthorisedAddresses(benchmark::State& state) {
  const std::string path = ListFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const orbal::IniFile file(path);
    benchmark::DoNotOptimize(orbal::ReadAuthorisedAddresses(file));
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  std::remove(path.c_str());
  ::rmdir(path.substr(0, path.rfind('/')).c_str());
}
BENCHMARK(BM_ReadAuthorisedAddresses)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace

BENCHMARK_MAIN();
