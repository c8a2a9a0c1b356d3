// The numbered dumps on generated designs of 10^3, 10^4 and 10^5 atoms: the
// timing-graph dump per edge and the LAB dump per LAB stay about constant
// across sizes, and the Verilog dump of one atom's cone of about a thousand
// atoms costs about the same on every size (figures in docs/diagnostics.md).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench_designs.h"
#include "cdb/cdb_atom_netlist.h"
#include "design/host_design.h"
#include "diag/vesk_dumps.h"
#include "diag/vesk_sub_netlist.h"
#include "place/lab_manager.h"
#include "tdb/tdb_netlist.h"
#include "tdc/tdc_accessories.h"

namespace {

namespace fs = std::filesystem;

constexpr int PERIOD_PS = 2000;

// The dumps land in a directory of their own, emptied after each benchmark.
class SCRATCH_DIRECTORY {
 public:
  SCRATCH_DIRECTORY() : m_old(fs::current_path()), m_dir(fs::temp_directory_path() / "vesk_bench_diag") {
    fs::create_directories(m_dir);
    fs::current_path(m_dir);
  }
  ~SCRATCH_DIRECTORY() {
    fs::current_path(m_old);
    fs::remove_all(m_dir);
  }

 private:
  fs::path m_old, m_dir;
};

LOADED* load(benchmark::State& state) {
  LOADED* loaded = LOADED::get(bench_generated_blif_path(static_cast<int>(state.range(0))), PERIOD_PS);
  if (!loaded) state.SkipWithError("the generated design did not load");
  return loaded;
}

// Seconds per item, from the time of one iteration.
benchmark::Counter per_item(double items) {
  return benchmark::Counter(items, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_dump_tdb_graph(benchmark::State& state) {
  if (!load(state)) return;
  SCRATCH_DIRECTORY scratch;
  for (auto _ : state) vesk_dump_tdb_graph();
  const double edges = tdc_get_accessories()->get_tdb_netlist()->get_edge_count();
  state.counters["edges"] = edges;
  state.counters["per_edge"] = per_item(edges);
}

void BM_dump_labs(benchmark::State& state) {
  LOADED* loaded = load(state);
  if (!loaded) return;
  SCRATCH_DIRECTORY scratch;
  for (auto _ : state) vesk_dump_labs(true);
  state.counters["labs"] = loaded->m_labs->num_labs();
  state.counters["per_lab"] = per_item(loaded->m_labs->num_labs());
}

// A LUT in the middle of the netlist and the first depth whose cone holds a
// thousand atoms (the whole reach of the LUT on a smaller design).
void BM_dump_verilog_cone(benchmark::State& state) {
  LOADED* loaded = load(state);
  if (!loaded) return;
  std::vector<CDB_ATOM_NODE*> luts;
  for (CDB_ATOM_NODE* atom : loaded->m_design->netlist()->nodes(CDB_TRAVERSE::FLATTEN))
    if (atom->is_lcell_comb()) luts.push_back(atom);
  CDB_ATOM_NODE* lut = luts[luts.size() / 2];
  unsigned depth = 0;
  size_t cone = 0;
  for (size_t last = 0; depth < 64; ++depth, last = cone) {
    VESK_SUB_NETLIST region;
    region.build({lut}, depth, nullptr);
    cone = region.collect_atoms().size();
    if (cone >= 1000 || (depth > 0 && cone == last)) break;
  }
  SCRATCH_DIRECTORY scratch;
  for (auto _ : state) vesk_dump_verilog(lut, depth, "bench");
  state.counters["cone_atoms"] = static_cast<double>(cone);
  state.counters["depth"] = depth;
}

}  // namespace

BENCHMARK(BM_dump_tdb_graph)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dump_labs)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dump_verilog_cone)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
