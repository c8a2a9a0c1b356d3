// Cost growth of the k-way clustering: 10^2 to 10^5 distinct load locations,
// k 4 and 16, modes 2 (40 seeded starts) and 3 (then the refinement). The
// time per point should grow no faster than n log n.
#include <benchmark/benchmark.h>

#include <random>

#include "h/vesk_kcluster.h"

namespace {

void BM_kcluster(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const uint32_t k = static_cast<uint32_t>(state.range(1));
  const int mode = static_cast<int>(state.range(2));
  std::mt19937 rng(4711);
  std::uniform_real_distribution<float> coord(0.0f, 1000.0f);
  VESK_KCLUSTER::LOCATIONS points;
  for (int i = 0; i < n; ++i) points.emplace_back(coord(rng), coord(rng));
  VESK_KCLUSTER kcluster;
  std::vector<int> assignment;
  for (auto _ : state) {
    kcluster.cluster(mode, &points, &assignment, k, -1);
    benchmark::DoNotOptimize(assignment.data());
  }
  state.SetComplexityN(n);
}

BENCHMARK(BM_kcluster)
    ->ArgsProduct({{100, 1000, 10000, 100000}, {4, 16}, {2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
