// Test doubles of the solution framework: a generator whose solutions make
// real edits through the modification context, chosen per test, and that
// checks after every rejected try that the design and its timing are back.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "apply/vesk_apply.h"
#include "h/vesk_amu.h"
#include "h/vesk_atom_attr.h"
#include "modify/vesk_ctree.h"
#include "modify/vesk_ctree_records.h"
#include "pti/pti_dem_misc.h"
#include "vesk_apply_fixture.h"

// The roller's own edit: the input onto `pin`, recorded for undo.
inline bool rotate(CDB_ATOM_ITERM* iterm, int pin) {
  VESK_AMU* amu = VESK_AMU::Get();
  const DB_INPUT_PORT_TYPE old = PTI_DEM_MISC::get_saved_pin_rotation(iterm);
  if (amu->ctree()->has_markers())
    amu->ctree()->add_change(new VESK_CTREE_SET_IPORT_RECORD(iterm, old, static_cast<DB_INPUT_PORT_TYPE>(pin)));
  PTI_DEM_MISC::save_pin_rotation(iterm, static_cast<DB_INPUT_PORT_TYPE>(pin));
  amu->annotate_input_edges(iterm->get_my_node(), iterm);
  return true;
}

// A new mask of the same timing: a change that leaves every slack as it was.
inline bool flip_mask(CDB_ATOM_NODE* lut) {
  VESK_AMU::Get()->set_lutmask(lut, vesk_get_lutmask(lut) ^ 0x8000000000000000ull);
  return true;
}

struct TEST_GENERATOR;

// Tries the generator's solutions for one pair as a pass tries them.
inline bool try_pass(VESK_APPLY& engine, VESK_SOLN_GENERATOR& generator, CDB_ATOM_OTERM* oterm,
                     CDB_ATOM_ITERM* iterm) {
  VESK_MARKED_ATTR marked("marked", engine.m_mod_util);
  engine.m_marked = &marked;
  engine.m_generator = &generator;
  engine.refresh_wns_map();
  engine.add_driver(oterm, iterm);
  if (!engine.m_drivers.empty()) engine.generate_solns(engine.m_drivers.front());
  engine.clear_drivers();
  const bool accepted = engine.try_solns(false);
  engine.m_marked = nullptr;
  engine.m_generator = nullptr;
  return accepted;
}

struct TEST_SOLN : VESK_APPLY_SOLN {
  TEST_SOLN(TEST_GENERATOR* generator, std::function<bool()> edit) : m_generator(generator), m_edit(std::move(edit)) {}
  const char* name() const override { return m_name; }
  int target_lab() const override { return m_target_lab; }
  int area_cost() const override { return m_area; }
  int margin_gain() const override { return m_margin; }
  VESK_SOLN_KIND kind() const override { return VESK_SOLN_KIND::SOLN; }
  bool implement() override;
  void commit() override;

  TEST_GENERATOR* m_generator;
  std::function<bool()> m_edit;
  const char* m_name = "TEST";
  int m_area = 0;
  int m_margin = 0;
  int m_target_lab = -1;
  int m_tag = 0;  // recorded in the try order
};

struct TEST_GENERATOR : VESK_SOLN_GENERATOR {
  // The solutions of one driver; none by default.
  std::function<void(VESK_APPLY_DRIVER*, std::vector<VESK_APPLY_SOLN*>&)> m_make;
  bool m_tie = false;
  bool m_min_margin = false;
  bool m_mark_first = true;
  const VESK_APPLY_FIXTURE* m_fixture = nullptr;  // when set, rejected tries are checked

  bool accepts_local_tie() const override { return m_tie; }
  bool marks_before_try() const override { return m_mark_first; }
  bool accepts_min_margin_gain() const override { return m_min_margin; }
  void generate(VESK_APPLY*, VESK_APPLY_DRIVER* driver, std::vector<VESK_APPLY_SOLN*>& out) override {
    ++m_generated;
    if (m_make) m_make(driver, out);
  }
  // One solution with this edit for every driver.
  void always(std::function<bool()> edit, int area = 0, int margin = 0) {
    m_make = [this, edit, area, margin](VESK_APPLY_DRIVER*, std::vector<VESK_APPLY_SOLN*>& out) {
      auto* soln = new TEST_SOLN(this, edit);
      soln->m_area = area;
      soln->m_margin = margin;
      out.push_back(soln);
    };
  }

  // Called at the start of every implement and once at the end of a test:
  // after a rejected try the design and the WNS map are what they were.
  void check_previous() {
    if (m_fixture && m_pending && !m_pending_committed) {
      EXPECT_EQ(m_fixture->digest(), m_before_digest) << "a rejected try left a change";
      EXPECT_EQ(m_fixture->wns(), m_before_wns) << "a rejected try left the timing changed";
    }
    m_pending = false;
  }

  int m_generated = 0;
  std::vector<int> m_tried;  // tags in try order
  int m_committed = 0;
  bool m_pending = false;  // a try whose outcome the next check judges
  bool m_pending_committed = false;
  std::string m_before_digest;
  VESK_WNS_MAP m_before_wns;
};

inline bool TEST_SOLN::implement() {
  TEST_GENERATOR& g = *m_generator;
  g.check_previous();
  if (g.m_fixture) {
    g.m_before_digest = g.m_fixture->digest();
    g.m_before_wns = g.m_fixture->wns();
  }
  g.m_pending = true;
  g.m_pending_committed = false;
  g.m_tried.push_back(m_tag);
  return m_edit();
}

inline void TEST_SOLN::commit() {
  m_generator->m_pending_committed = true;
  ++m_generator->m_committed;
}
