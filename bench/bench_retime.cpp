// Retiming: register collection and cost refreshes of the per-domain manager
// on generated designs of 10^3 to 10^5 atoms, with the module's parallel
// loops on and off, an incremental refresh after one edit against a full one,
// the BDD variable table, and the time per tried move of a whole run
// (figures in the closing notes of this work).
#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bdd/bdd_zbdd.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "design/host_design.h"
#include "dev/dev_description.h"
#include "dev/dev_device.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "host_test/bdd_stats.h"
#include "host_test/host_test.h"
#include "resyn/vesk_vars.h"
#include "retime/vesk_retime.h"
#include "retime/vesk_rtm_flop_mgr.h"
#include "sta/sta.h"
#include "tdc/tdc_accessories.h"
#include "timing/vesk_tdb_api.h"

namespace {

// Register banks with four layers of 4-input LUTs between them, each LUT
// reading signals near its own position in the layer before; one clock.
class RETIME_DESIGN {
 public:
  explicit RETIME_DESIGN(int target_atoms, int clock_period = 2000) {
    host_test::reset_process();
    DEV_DEVICE* device = dev_create_device(dev_default_description(DEV_FAMILY_MORROWDALE, 8));
    auto netlist = std::make_shared<CDB_ATOM_NETLIST>();
    m_netlist = netlist.get();
    auto design = std::make_unique<HOST_DESIGN>("bench", device, netlist);
    CDB_ATOM_NODE* clock_pad = pad("clk");
    CDB_ATOM_OTERM* clk = clock_pad->get_single_oterm();
    clk->set_global(true);
    design->add_clock({"clk", clk, clock_period});
    const int width = std::max(8, target_atoms / 30);
    std::vector<CDB_ATOM_OTERM*> layer;
    for (int i = 0; i < width; ++i) layer.push_back(pad("in" + std::to_string(i))->get_single_oterm());
    int atoms = width + 1;
    std::mt19937 rng(7);
    while (atoms < target_atoms) {
      layer = registers(layer, clk);
      atoms += width;
      for (int l = 0; l < 4 && atoms < target_atoms; ++l) {
        std::vector<CDB_ATOM_OTERM*> next;
        for (int i = 0; i < width; ++i) {
          CDB_ATOM_NODE* lut = m_netlist->create_node(CDB_ATOM_LCELL_COMB, "l" + std::to_string(atoms + i));
          for (int p = 0; p < 4; ++p)
            m_netlist->connect(layer[(i + rng() % 8) % layer.size()], lut->create_input_term(DB_DATAA + p));
          lut->set_lutmask(CDB_LUTMASK(4, 0x6996));
          next.push_back(lut->create_output_term(DB_COMB_OUT));
          m_luts.push_back(lut);
        }
        layer = std::move(next);
        atoms += width;
      }
    }
    layer = registers(layer, clk);
    for (size_t i = 0; i < layer.size(); ++i) {
      CDB_ATOM_NODE* out = m_netlist->create_node(CDB_ATOM_IO_PAD, "out" + std::to_string(i));
      m_netlist->connect(layer[i], out->create_input_term(DB_DATA_IN));
    }
    HOST_DESIGN* current = design.get();
    HOST_DESIGN::set_current(std::move(design));
    tdc_create_timing_netlist(*current, 2);
    vesk_create_design(VESK_PRE_APL_BLE, VESK_OPTIONS{});
    VESK_AMU::create_instance(true);
    m_domain = sta_get_wns_domains().front();
  }
  ~RETIME_DESIGN() {
    VESK_AMU::destroy_instance();
    vesk_delete_design();
    tdc_destroy_timing_netlist();
    host_test::reset_process();
  }

  VESK_TDB_API* api() const { return VESK_DESIGN::Get()->m_tdb_api.get(); }
  VESK_WNS_MAP wns() const {
    VESK_WNS_MAP map;
    api()->get_wns_map(map);
    return map;
  }
  const TDC_INCR_WNS_DOMAIN& domain() const { return m_domain; }
  const std::vector<CDB_ATOM_NODE*>& luts() const { return m_luts; }
  int atoms() const { return static_cast<int>(std::distance(m_netlist->nodes().begin(), m_netlist->nodes().end())); }

 private:
  CDB_ATOM_NODE* pad(const std::string& name) {
    CDB_ATOM_NODE* p = m_netlist->create_node(CDB_ATOM_IO_PAD, name);
    p->create_output_term(DB_COMB_OUT);
    return p;
  }
  std::vector<CDB_ATOM_OTERM*> registers(const std::vector<CDB_ATOM_OTERM*>& inputs, CDB_ATOM_OTERM* clk) {
    std::vector<CDB_ATOM_OTERM*> outs;
    for (CDB_ATOM_OTERM* input : inputs) {
      CDB_ATOM_NODE* reg = m_netlist->create_node(CDB_ATOM_FF, "r" + std::to_string(m_registers++));
      m_netlist->connect(input, reg->create_input_term(DB_DATA_IN));
      CDB_ATOM_ITERM* clock = reg->create_input_term(DB_CLOCK);
      m_netlist->connect(clk, clock);
      clock->set_global(1);
      outs.push_back(reg->create_output_term(DB_REG_OUT));
    }
    return outs;
  }

  CDB_ATOM_NETLIST* m_netlist;
  std::vector<CDB_ATOM_NODE*> m_luts;
  TDC_INCR_WNS_DOMAIN m_domain;
  int m_registers = 0;
};

// The atoms of the manager's full queue, in order.
std::vector<const CDB_ATOM_NODE*> full_queue(const VESK_WNS_MAP& map, VESK_RTM_FLOP_MGR& mgr) {
  mgr.refresh_costs(map, 0, true, true, 0);
  std::vector<const CDB_ATOM_NODE*> order;
  for (const VESK_RTM_FLOP* flop : mgr.queue().candidates()) order.push_back(flop->m_atom);
  return order;
}

std::unique_ptr<VESK_RTM_FLOP_MGR> collected(RETIME_DESIGN& d) {
  VESK_RTM_FLOP_MGR::reset_wns_cache(true);
  auto mgr = std::make_unique<VESK_RTM_FLOP_MGR>(d.domain(), 3, 0, false);
  mgr->track_changed_flops(false);
  mgr->collect_flops(100, INT_MAX, 0);
  return mgr;
}

// The queue with the parallel loops on equals the one with them off.
bool same_queue_either_way(RETIME_DESIGN& d) {
  std::vector<const CDB_ATOM_NODE*> orders[2];
  for (int on = 0; on < 2; ++on) {
    cfg_set_value("vesk_run_multi_thread", on ? "on" : "off");
    auto mgr = collected(d);
    orders[on] = full_queue(d.wns(), *mgr);
    mgr->end_tracking();
  }
  return orders[0] == orders[1];
}

// Collection of the domain's registers (mode mt: parallel loops on).
void BM_CollectFlops(benchmark::State& state) {
  RETIME_DESIGN d(static_cast<int>(state.range(0)));
  if (!same_queue_either_way(d)) state.SkipWithError("the parallel queue differs from the serial one");
  cfg_set_value("vesk_run_multi_thread", state.range(1) ? "on" : "off");
  size_t records = 0;
  for (auto _ : state) {
    auto mgr = collected(d);
    records = mgr->flops().size();
    state.PauseTiming();
    mgr->end_tracking();
    mgr.reset();
    state.ResumeTiming();
  }
  state.counters["atoms"] = d.atoms();
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_CollectFlops)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->ArgNames({"atoms", "mt"})
    ->Unit(benchmark::kMillisecond);

// A full cost refresh of every record and the queue built from it.
void BM_FullRefresh(benchmark::State& state) {
  RETIME_DESIGN d(static_cast<int>(state.range(0)));
  if (!same_queue_either_way(d)) state.SkipWithError("the parallel queue differs from the serial one");
  cfg_set_value("vesk_run_multi_thread", state.range(1) ? "on" : "off");
  auto mgr = collected(d);
  const VESK_WNS_MAP map = d.wns();
  for (auto _ : state) benchmark::DoNotOptimize(full_queue(map, *mgr).size());
  state.counters["atoms"] = d.atoms();
  state.counters["records"] = static_cast<double>(mgr->flops().size());
}
BENCHMARK(BM_FullRefresh)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->ArgNames({"atoms", "mt"})
    ->Unit(benchmark::kMillisecond);

// One round after an edit: the refresh of the registers the edit reached
// (mode 0) against the refresh of all of them (mode 1).
void BM_RefreshAfterOneEdit(benchmark::State& state) {
  const bool full = state.range(1) != 0;
  RETIME_DESIGN d(static_cast<int>(state.range(0)));
  cfg_set_value("vesk_run_multi_thread", "on");
  auto mgr = collected(d);
  full_queue(d.wns(), *mgr);
  // The edit: a LUT in the middle reads its first input from one of two
  // drivers in turn.
  CDB_ATOM_NODE* lut = d.luts()[d.luts().size() / 2];
  CDB_ATOM_ITERM* input = lut->get_input_term_by_type(DB_DATAA);
  CDB_ATOM_OTERM* sources[2] = {input->get_source(), lut->get_input_term_by_type(DB_DATAB)->get_source()};
  int turn = 0;
  for (auto _ : state) {
    state.PauseTiming();
    turn ^= 1;
    VESK_AMU::Get()->change_iterms_source({input}, sources[turn]);
    const VESK_WNS_MAP map = d.wns();
    state.ResumeTiming();
    mgr->refresh_costs(map, 0, full, true, 0);
  }
  state.counters["atoms"] = d.atoms();
}
BENCHMARK(BM_RefreshAfterOneEdit)
    ->ArgsProduct({{100000}, {0, 1}})
    ->ArgNames({"atoms", "full"})
    ->Unit(benchmark::kMicrosecond);

// A retiming run of stage 16 with a queue of at most 64 registers: the time
// per tried move (moves tried and kept, moves per second) from 10^3 to 10^5
// atoms, which the incremental timing should keep nearly flat.
void BM_RetimeRun(benchmark::State& state) {
  double tried = 0, kept = 0, seconds = 0;
  for (auto _ : state) {
    // A clock the four LUT layers miss, so the domain is worth retiming.
    RETIME_DESIGN d(static_cast<int>(state.range(0)), 300);
    cfg_set_value("vesk_run_pre_apl_retime", "on");
    cfg_set_value("vesk_retime_max_queue_size", "64");
    // The process-wide domain cache still holds the previous design's registers.
    VESK_RTM_FLOP_MGR::reset_wns_cache(false);
    vesk_rtm_reset_cache_pending = true;
    VESK_RETIME retime(nullptr, d.domain());
    const auto start = std::chrono::steady_clock::now();
    retime.run();
    const double run = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(run);
    seconds += run;
    tried += retime.m_num_tried;
    kept += retime.m_num_succeeded;
  }
  state.counters["atoms"] = static_cast<double>(state.range(0));
  state.counters["tried"] = tried;
  state.counters["kept"] = kept;
  state.counters["moves_per_s"] = seconds > 0 ? tried / seconds : 0;
  state.counters["ms_per_move"] = tried > 0 ? 1000 * seconds / tried : 0;
}
BENCHMARK(BM_RetimeRun)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The variable table on a two-LUT cone of the generated design.
struct VARS_DESIGN {
  RETIME_DESIGN d{2000};
  CDB_ATOM_NODE* driver = nullptr;
  CDB_ATOM_NODE* load = nullptr;
  VARS_DESIGN() {
    for (CDB_ATOM_NODE* lut : d.luts()) {
      CDB_ATOM_OTERM* source = lut->get_input_term_by_type(DB_DATAA)->get_source();
      if (source->get_my_node()->is_lcell_comb()) {
        load = lut;
        driver = source->get_my_node();
        break;
      }
    }
    driver->set_lutmask(CDB_LUTMASK(4, 0x8ee8));
  }
};

void BM_VarsMaskRoundTrip(benchmark::State& state) {
  VARS_DESIGN v;
  v.load->set_lutmask(CDB_LUTMASK(6, 0x0123456789abcdefull));
  uint64_t mask = 0;
  for (auto _ : state) {
    BDD_ZBDD_MGR mgr(100, 50000, 1000, false, false);
    VESK_VARS vars(nullptr, &mgr, 0, false);
    BDD_ZBDD f;
    vars.atom_bdd(&f, v.load);
    std::vector<int> order;
    for (const VESK_VARS_ITEM* item : vars.vars()) order.push_back(item->m_index);
    mask = 0;
    vars.bdd_to_lutmask(f, order, 0, &mask, 0);
    benchmark::DoNotOptimize(mask);
  }
}
BENCHMARK(BM_VarsMaskRoundTrip)->Unit(benchmark::kMicrosecond);

// A merge's work: both LUTs' functions, the driver composed into the load,
// its support and the mask of the result.
void BM_VarsTwoLutCompose(benchmark::State& state) {
  VARS_DESIGN v;
  for (auto _ : state) {
    BDD_ZBDD_MGR mgr(100, 50000, 1000, false, false);
    VESK_VARS vars(nullptr, &mgr, 0, false);
    BDD_ZBDD f, g;
    vars.atom_bdd(&f, v.load);
    vars.atom_bdd(&g, v.driver);
    const VESK_VARS_ITEM* var = nullptr;
    for (const VESK_VARS_ITEM* item : vars.vars())
      if (item->m_source == v.driver->get_single_oterm()) var = item;
    const BDD_ZBDD h = f.Compose(var->m_index, g);
    std::vector<int> support;
    h.build_support(support);
    uint64_t mask = 0;
    vars.bdd_to_lutmask(h, support, 0, &mask, 0);
    benchmark::DoNotOptimize(mask);
  }
}
BENCHMARK(BM_VarsTwoLutCompose)->Unit(benchmark::kMicrosecond);

// 10^4 managers made and destroyed, each with a few variables and functions:
// the engine neither gains variables nor grows its node table.
void BM_ManagerCycles(benchmark::State& state) {
  { BDD_ZBDD_MGR warm(100, 50000, 1000, false, false); warm.ithvar(7); }
  const host_test::BDD_PACKAGE_STATS before = host_test::bdd_package_stats();
  for (auto _ : state) {
    for (int cycle = 0; cycle < 10000; ++cycle) {
      BDD_ZBDD_MGR mgr(100, 50000, 1000, false, false);
      BDD_ZBDD f = mgr.false_bdd();
      for (int k = 0; k < 8; ++k) f |= mgr.ithvar(k) & mgr.nithvar((k + cycle) % 8);
      benchmark::DoNotOptimize(f.id());
    }
  }
  const host_test::BDD_PACKAGE_STATS after = host_test::bdd_package_stats();
  state.counters["vars_before"] = before.engine_vars;
  state.counters["vars_after"] = after.engine_vars;
  state.counters["nodes_before"] = before.node_table;
  state.counters["nodes_after"] = after.node_table;
  if (after.engine_vars != before.engine_vars || after.node_table != before.node_table)
    state.SkipWithError("the engine grew");
}
BENCHMARK(BM_ManagerCycles)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
