// A loaded host design of a chosen family whose timing netlist reports a
// chosen number of clock domains, and stand-in algorithms of every kind that
// log their runs, so that flows can be built and run without the passes.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cdb/cdb_atom_netlist.h"
#include "core/vesk_flow.h"
#include "design/host_design.h"
#include "design_builder.h"
#include "host_test/host_test.h"
#include "sta/sta.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_netlist.h"

namespace vesk_test {

// Every algorithm run, as "<name>@<domain word 0>".
inline std::vector<std::string>& run_log() {
  static std::vector<std::string> log;
  return log;
}

class FAKE_ALGORITHM;
// Called by every stand-in run after it is logged; a test may look or throw.
inline std::function<void(const FAKE_ALGORITHM&)>& run_hook() {
  static std::function<void(const FAKE_ALGORITHM&)> hook;
  return hook;
}

class FAKE_ALGORITHM : public VESK_ALGORITHM_BASE {
 public:
  FAKE_ALGORITHM(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain, VESK_ALGORITHM_KIND kind,
                 const char* name)
      : VESK_ALGORITHM_BASE(flow, domain, name), m_kind(kind) {}
  VESK_ALGORITHM_KIND kind() const override { return m_kind; }
  bool run() override {
    std::string entry = m_name;
    entry += '@';
    entry += std::to_string(m_domain[0]);
    run_log().push_back(entry);
    if (run_hook()) run_hook()(*this);
    return true;
  }

 private:
  VESK_ALGORITHM_KIND m_kind;
};

struct FAKE_KIND {
  VESK_ALGORITHM_KIND kind;
  const char* name;
  const char* code;  // short form in the expected lists
};

inline const std::vector<FAKE_KIND>& fake_kinds() {
  using K = VESK_ALGORITHM_KIND;
  static const std::vector<FAKE_KIND> kinds = {
      {K::RETIME, "vesk_retime", "R"},
      {K::DISPATCH, "Flow Dispatch", "D"},
      {K::UNIT, "Unit Tester", "U"},
      {K::SHIFTREG, "Flow ShiftReg", "SR"},
      {K::REGPACK, "Flow RegPack", "RP"},
      {K::CONVEX_HULL, "Flow Convex Hull", "CH"},
      {K::QDUP, "Flow QDUP", "QD"},
      {K::GLOBAL_SKEW, "vesk_useful_skew_opt", "GL"},
      {K::GREEDY_SKEW, "vesk_useful_skew_opt", "GS"},
      {K::SKEW_BASED_RACAD, "vesk_useful_skew_opt", "SB"},
      {K::SDUP, "vesk_sdup", "SD"},
      {K::HOLD_PATCH, "vesk_hold_patch", "HP"},
      {K::LUT_ROT, "vesk_lut_rot", "LR"},
      {K::PR_RESYN, "vesk_pr_resyn", "RS"},
      {K::PR_RMINV, "vesk_pr_rminv", "RI"},
      {K::IRTM, "vesk_irtm", "IR"},
      {K::WIRELUT_REMOVAL, "vesk_wirelut_removal", "WR"},
  };
  return kinds;
}

// A list as "SD R0 D0 D*": the code and the domain's first word, * for all.
inline std::string list_shape(const VESK_FLOW& flow) {
  std::string out;
  for (int i = 0; i < flow.size(); ++i) {
    for (const FAKE_KIND& kind : fake_kinds())
      if (kind.kind == flow.kind_at(i)) {
        if (!out.empty()) out += ' ';
        out += kind.code;
      }
    const int word = flow.domain_at(i)[0];
    out += word == -1 ? "*" : std::to_string(word);
  }
  return out;
}

// Installs the stand-in makers for every kind and puts the table back afterwards.
class SCOPED_FAKE_ALGORITHMS {
 public:
  SCOPED_FAKE_ALGORITHMS() : m_saved(vesk_algorithm_makers()) {
    for (const FAKE_KIND& kind : fake_kinds())
      vesk_algorithm_makers()[static_cast<int>(kind.kind)] =
          [kind](VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain) {
            return std::make_unique<FAKE_ALGORITHM>(flow, domain, kind.kind, kind.name);
          };
    run_log().clear();
  }
  ~SCOPED_FAKE_ALGORITHMS() {
    vesk_algorithm_makers() = m_saved;
    run_hook() = nullptr;
  }

 private:
  std::array<VESK_ALGORITHM_MAKER, VESK_ALGORITHM_KIND_COUNT> m_saved;
};

// A host design of `family` with `clocks` clock domains: one register
// per clock on a loop of `loop_delay` ps through its own data input.
class STAGE_FIXTURE : public ::testing::Test {
 protected:
  void TearDown() override {
    sta_set_current_netlist(nullptr);
    host_test::reset_process();
  }

  void load_design(int family, int clocks, int loop_delay = 100) {
    host_test::reset_process();
    m_builder = std::make_unique<DESIGN_BUILDER>(static_cast<DEV_FAMILY_ENUM>(family));
    m_tdb = std::make_unique<TDB_NETLIST>(1);
    for (int c = 0; c < clocks; ++c) add_clocked_loop(c, loop_delay);
    sta_set_current_netlist(m_tdb.get());
  }

  DESIGN_BUILDER& builder() { return *m_builder; }
  // Makes the built design current; call after building its atoms.
  void make_current() { m_builder->make_current(); }

 private:
  TDB_NODE* node(const std::string& name, unsigned flags,
                 TDB_EDGE_FANIN_TYPE fanin = TDB_EDGE_FANIN_TYPE_DATA) {
    TDB_NODE_SPEC spec;
    spec.flags = flags;
    spec.name = name;
    spec.fanin_type = fanin;
    return m_tdb->create_node(spec, nullptr, TDB_CELL_ROLE_BURIED);
  }
  void edge(TDB_NODE* from, TDB_NODE* to, TDB_EDGE_TYPE type, int port, int delay) {
    m_tdb->create_edge(from, to, type, port)->set_4_delays({delay, delay, delay, delay}, 0);
  }
  void add_clocked_loop(int c, int loop_delay) {
    const std::string name = "clk" + std::to_string(c);
    TDB_NODE* source = node(name, tdb_node_flag::OUTPUT_PIN);
    m_tdb->add_clock(name, 1000, source);
    TDB_NODE* clk = node(name + ".clk", tdb_node_flag::INPUT_PIN, TDB_EDGE_FANIN_TYPE_CLOCK);
    TDB_NODE* d = node(name + ".d", tdb_node_flag::INPUT_PIN);
    TDB_NODE* keeper = node(name + ".keeper", tdb_node_flag::REG_KEEPER);
    TDB_NODE* q = node(name + ".q", tdb_node_flag::OUTPUT_PIN);
    edge(source, clk, TDB_EDGE_TYPE_INTERCONNECT, TDB_IC_PORT_TYPE, 50);
    edge(clk, keeper, TDB_EDGE_TYPE_CLOCK, 7, 0);
    edge(d, keeper, TDB_EDGE_TYPE_CELL, 20, 30);
    edge(keeper, q, TDB_EDGE_TYPE_CELL, 0, 50);
    edge(q, d, TDB_EDGE_TYPE_INTERCONNECT, TDB_IC_PORT_TYPE, loop_delay);
  }

  std::unique_ptr<DESIGN_BUILDER> m_builder;
  std::unique_ptr<TDB_NETLIST> m_tdb;
};

}  // namespace vesk_test
