// A small placed design with the modification context over it.
//
//   a, b, c, d: registers fed by pads    l1 = a & b      l2 = l1 | c (DATAC spare)     l3 = a ^ d
//   r1 <- l2 (clk)   r2 <- l3 (clk, no loads)   o1 <- r1   o2 <- l1
//
// Unplaced (OPTIONS::placed false), the LUTs and r1, r2 stay in their LAB at
// (1, 0) without a location, and a, b, c, d sit at estimated positions of
// their own: every edge between them is then an estimate that follows the
// edits.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cfg/cfg.h"
#include "design/host_design.h"
#include "design_builder.h"
#include "fitcc/fitcc_env.h"
#include "fmain/fmain_vpr_facade.h"
#include "timing/vesk_tdb_api.h"
#include "h/vesk_amu.h"
#include "tdc/tdc_accessories.h"
#include "vesk_design_digest.h"
#include "h/vesk_design.h"
#include "host_test/host_test.h"
#include "lesto/lesto_recompile.h"
#include "place/lab_manager.h"
#include "pti/pti_dem_misc.h"
#include "timing/vesk_anno.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "util/vesk_message.h"

struct VESK_AMU_FIXTURE_OPTIONS {
  bool placed = true;
  bool tainting = false;  // edits batched for timing
  bool fixup = false;     // a fast-recompile placement fix-up: delta annotation
  int strategy = 2;
};

struct VESK_AMU_FIXTURE {
  explicit VESK_AMU_FIXTURE(VESK_AMU_FIXTURE_OPTIONS options = {}) {
    clk = b.clock("clk", 2000);
    // Registers in front, so that every LUT lies on a timed path.
    a = b.reg("a", b.input("pa"), clk);
    bb = b.reg("b", b.input("pb"), clk);
    c = b.reg("c", b.input("pc"), clk);
    d = b.reg("d", b.input("pd"), clk);
    // Masks over the active-low index: bit i is the output when index bit k
    // means input k is LOW.
    l1 = b.lut("l1", {a, bb}, 0x1);  // both HIGH
    l2 = b.lut("l2", {l1, c}, 0x7);  // not both LOW
    l3 = b.lut("l3", {a, d}, 0x6);   // differ
    r1 = b.reg("r1", l2, clk);
    r2 = b.reg("r2", l3, clk);
    o1 = b.output("o1", r1);
    o2 = b.output("o2", l1);
    l2->create_input_term(DB_DATAC);  // spare
    b.place(l1, 1, 0, 0);
    b.place(r1, 1, 0, 1);
    b.place(l2, 1, 0, 6);
    b.place(l3, 1, 0, 12);
    b.place(r2, 1, 0, 13);
    if (!options.placed) {
      for (CDB_ATOM_NODE* atom : {l1, r1, l2, l3, r2}) atom->clear_location();
      const std::pair<CDB_ATOM_NODE*, std::pair<float, float>> spread[] = {
          {a, {0, 0}}, {bb, {2, 2}}, {c, {4, 0}}, {d, {3, 2}}};
      for (const auto& [atom, xy] : spread) atom->set_eplace_location(xy.first, xy.second);
    }
    design = b.make_current();
    netlist = design->netlist();
    lab_mgr = design->facade().get_lab_mgr();
    lab = lab_mgr->lab_of_atom(l1);
    lab2 = lab_mgr->add_lab(2, 1);
    tdc_create_timing_netlist(*design, 2);
    if (options.tainting) cfg_set_value("vesk_use_tdc_taint", "on");
    if (options.fixup) LESTO_RECOMPILE_OP::set_current_flows(true, true, false);
    vesk_create_design(static_cast<VESK_STRATEGY_TYPE>(options.strategy), VESK_OPTIONS{});
    api = VESK_DESIGN::Get()->m_tdb_api.get();
    VESK_AMU::create_instance(true);
    amu = VESK_AMU::Get();
  }
  ~VESK_AMU_FIXTURE() {
    VESK_AMU::destroy_instance();
    vesk_delete_design();
    tdc_destroy_timing_netlist();
    host_test::reset_process();
  }

  // Setup: WNS per domain and the worst setup slack of every terminal of
  // `atoms`; hold: the worst hold slack of every terminal. By the timing
  // interface's queries, after a commit.
  struct TIMING {
    std::string setup, hold;
    bool operator==(const TIMING&) const = default;
    friend void PrintTo(const TIMING& t, std::ostream* out) { *out << "setup:\n" << t.setup << "hold:\n" << t.hold; }
  };
  TIMING timing(const std::vector<CDB_ATOM_NODE*>& atoms) const {
    VESK_WNS_MAP wns;
    api->get_wns_map(wns);
    TIMING out;
    for (const auto& [domain, values] : wns)
      out.setup += vesk_format("domain %d: %d %d %d\n", domain[0], values[0], values[1], values[2]);
    const auto add = [&out](const CDB_ATOM_NODE* atom, const std::string& port, TDB_NODE* node, int setup) {
      if (!node) return;
      out.setup += vesk_format("%s/%s %d\n", atom->get_name().c_str(), port.c_str(), setup);
      out.hold += vesk_format("%s/%s %d\n", atom->get_name().c_str(), port.c_str(),
                              sta_get_node_worst_hold_slack(node, true));
    };
    for (const CDB_ATOM_NODE* atom : atoms) {
      for (const CDB_ATOM_ITERM* iterm : atom->iterms())
        add(atom, iterm->get_wysiwyg_port_name(), api->get_iterm_node(iterm), api->get_iterm_worst_slack(iterm));
      for (const CDB_ATOM_OTERM* oterm : atom->oterms())
        add(atom, oterm->get_wysiwyg_port_name(), api->m_tdb_netlist->get_tdb_node_from_oterm(oterm),
            api->get_oterm_worst_slack(oterm));
    }
    return out;
  }
  std::vector<CDB_ATOM_NODE*> atoms() const {
    std::vector<CDB_ATOM_NODE*> out;
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) out.push_back(atom);
    return out;
  }

  // Netlist, placement, masks, LAB slots, and per input its atom-to-cell
  // mark, its saved pin rotation and its annotation delta.
  std::string digest() const { return vesk_design_digest(*netlist, *lab_mgr, api); }
  void expect_valid() const {
    std::string why;
    EXPECT_TRUE(netlist->verify(&why)) << why;
  }
  CDB_ATOM_ITERM* in(CDB_ATOM_NODE* atom, int type) const { return atom->get_input_term_by_type(type); }
  CDB_ATOM_OTERM* out(CDB_ATOM_NODE* atom) const { return atom->get_single_oterm(); }

  struct RESET {
    RESET() { host_test::reset_process(); }
  } reset;  // before the builder: it resets the devices too
  DESIGN_BUILDER b;
  CDB_ATOM_OTERM* clk;
  CDB_ATOM_NODE *a, *bb, *c, *d, *l1, *l2, *l3, *r1, *r2, *o1, *o2;
  HOST_DESIGN* design;
  CDB_ATOM_NETLIST* netlist;
  FMAIN_LAB_MANAGER* lab_mgr;
  int lab;   // holds the placed atoms
  int lab2;  // empty, at (2, 1)
  VESK_TDB_API* api;  // the design's
  VESK_AMU* amu;
};
