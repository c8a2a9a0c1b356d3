// The move and duplicate generators' fixture: a small placed design whose
// estimates are exact (family-50 delays, one clock of 400 ps; see the
// evaluator's tests).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "apply/vesk_apply.h"
#include "dup/vesk_dup_soln.h"
#include "util/vesk_message.h"
#include "vesk_legal_fixture.h"

// a (1,1) -> r (2,1) -> b1 (6,1), b2 (far_x, far_y). With b2 at (5,2) the
// best place of r is a move to (4,1) (margin 55); with b2 at (1,3) a move
// there would cost b2 more than it gains, and a copy at (4,1) feeding b1 alone
// reaches 55.
struct MdupTest : ::testing::Test {
  // A clock of 400 ps: r -> b1 fails by 80 ps, so a better place shows in the WNS.
  MdupTest() : f(DEV_FAMILY_SOLBRIGHT, 30), clk(f.b.clock("fast", 400)) {}
  CDB_ATOM_NODE* reg_at(const std::string& name, CDB_ATOM_NODE* d, int x, int y) {
    CDB_ATOM_NODE* reg = f.b.reg(name, d ? d : f.b.input(name + "_d"), clk);
    f.b.place(reg, x, y, 1);
    return reg;
  }
  void build(int far_x, int far_y) {
    a = reg_at("a", nullptr, 1, 1);
    r = reg_at("r", a, 2, 1);
    b1 = reg_at("b1", r, 6, 1);
    b2 = reg_at("b2", r, far_x, far_y);
    f.start(VESK_POST_CLUSTER);
    target = f.lab_at(4, 1);
    f.lab_at(5, 1);
  }
  CDB_ATOM_ITERM* sink(CDB_ATOM_NODE* reg) const { return reg->get_input_term_by_type(DB_DATA_IN); }
  // The names of the generator's solutions for (r, b1), with a copy's loads.
  std::vector<std::string> generated(VESK_SOLN_GENERATOR& g) {
    VESK_APPLY engine;
    engine.refresh_wns_map();
    std::vector<std::string> names;
    std::unique_ptr<VESK_APPLY_DRIVER> driver(g.create_driver(&engine, r->get_single_oterm(), sink(b1)));
    if (!driver) return {"no driver"};
    driver->m_driver_oterm = r->get_single_oterm();
    driver->m_sink_iterm = sink(b1);
    std::vector<VESK_APPLY_SOLN*> out;
    g.generate(&engine, driver.get(), out);
    for (VESK_APPLY_SOLN* s : out) {
      std::string name = s->name();
      if (auto* dup = dynamic_cast<VESK_DUP_SOLN*>(s)) {
        for (CDB_ATOM_ITERM* l : dup->m_loads) name += " " + l->get_my_node()->get_name();
        name += vesk_format(" @(%d,%d)", dup->m_x, dup->m_y);
      }
      if (auto* move = dynamic_cast<VESK_MOVE_SOLN*>(s)) name += vesk_format(" @(%d,%d)", move->m_x, move->m_y);
      names.push_back(name);
      delete s;
    }
    return names;
  }

  VESK_LEGAL_FIXTURE f;
  CDB_ATOM_OTERM* clk;
  CDB_ATOM_NODE *a = nullptr, *r = nullptr, *b1 = nullptr, *b2 = nullptr;
  CDB_ATOM_NODE *l = nullptr, *q = nullptr;  // a half-ALE pair, where a test builds one
  int target = -1;
};

// The fixture outside a test of its own, for a test that builds several.
struct MdupRules : MdupTest {
  void TestBody() override {}
};

using Names = std::vector<std::string>;
