// A placed design with real timing and the contexts of a call over it, for
// the resynthesis engine, its solution and its checks: the retiming fixture
// with helpers that place each atom as it is made.
//
//   RESYN_FIXTURE f;
//   CDB_ATOM_NODE* a = f.source("a");              // a register fed by a pad
//   CDB_ATOM_NODE* l = f.lut("l", {a, ...}, mask);  // in the next LUT slot
//   f.sink("q", l);                                 // a register load
//   f.start();                                      // Post Quench by default
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <utility>

#include "../retime/vesk_retime_fixture.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"

struct RESYN_FIXTURE : RETIME_FIXTURE {
  // The fixture's device has LAB columns at x = 1, 2 and 4, rows 0 to 2.
  explicit RESYN_FIXTURE(int period = 2000, DEV_FAMILY_ENUM family = DEV_FAMILY_MORROWDALE)
      : RETIME_FIXTURE(family, period) {}

  // A register fed by a pad, in the LAB at (1, 0).
  CDB_ATOM_NODE* source(const std::string& name) {
    CDB_ATOM_NODE* reg = b.reg(name, b.input("p_" + name), clk);
    place_register(reg, 1, 0);
    return reg;
  }
  // A LUT in the next LUT slot of the LAB at (x, y).
  CDB_ATOM_NODE* lut(const std::string& name, std::initializer_list<DESIGN_SOURCE> drivers, uint64_t mask,
                     int x = 2, int y = 0) {
    CDB_ATOM_NODE* atom = b.lut(name, drivers, mask);
    int& next = m_next_lut[{x, y}];
    b.place(atom, x, y, (next / 2) * 6 + (next % 2) * 3);
    ++next;
    return atom;
  }
  // A register load of `driver` in the LAB at (x, y).
  CDB_ATOM_NODE* sink(const std::string& name, DESIGN_SOURCE driver, int x = 4, int y = 0) {
    CDB_ATOM_NODE* reg = b.reg(name, driver, clk);
    place_register(reg, x, y);
    return reg;
  }
  void place_register(CDB_ATOM_NODE* reg, int x, int y) {
    static constexpr int FRAGS[] = {1, 2, 4, 5};
    int& next = m_next_reg[{x, y}];
    b.place(reg, x, y, (next / 4) * 6 + FRAGS[next % 4]);
    ++next;
  }
  void start(int strategy = VESK_POST_QUENCH) { RETIME_FIXTURE::start(strategy); }

  // The smallest margin of a LUT's output against `map`.
  int margin(const CDB_ATOM_NODE* lut, const VESK_WNS_MAP& map) const {
    return sta_get_min_margin(
        map, api->m_tdb_netlist->get_tdb_node_from_oterm(lut->get_output_term_by_type(DB_COMB_OUT)), true);
  }
  // The netlist, the WNS words and the worst setup and hold slack of every
  // timed input.
  std::string state() const {
    std::string out = digest();
    for (const auto& [domain, values] : wns()) out += vesk_format("wns %d %d\n", values[0], values[1]);
    for (CDB_ATOM_NODE* atom : netlist().nodes(CDB_TRAVERSE::FLATTEN))
      for (const CDB_ATOM_ITERM* iterm : atom->iterms())
        if (TDB_NODE* node = api->get_iterm_node(iterm))
          out += vesk_format("%s/%d %d %d\n", atom->get_name().c_str(), iterm->get_port_type(),
                             api->get_iterm_worst_slack(iterm), sta_get_node_worst_hold_slack(node, true));
    return out;
  }

 private:
  std::map<std::pair<int, int>, int> m_next_lut, m_next_reg;
};
