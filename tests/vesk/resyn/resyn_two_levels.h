// The two-level cone of the "resyn" generator's tests on a placed fixture,
// and one run of a generator on its root.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "apply/vesk_apply.h"
#include "resyn/vesk_res.h"
#include "resyn_fixture.h"
#include "resyn_network.h"

// root = la | s2 with la = s0 & s1, both on their slowest input: one LUT
// with the late signal on a fast input is faster.
struct TWO_LEVELS {
  explicit TWO_LEVELS(const std::function<void(TWO_LEVELS&)>& tweak = {}, int strategy = VESK_POST_QUENCH) {
    s0 = f.source("s0");
    s1 = f.source("s1");
    s2 = f.source("s2");
    la = f.lut("la", {s0, s1}, lut_mask("A & B", 2));
    root = f.lut("root", {la, s2}, lut_mask("A | B", 2), 2, 1);
    q = f.sink("q", root);
    if (tweak) tweak(*this);
    f.start(strategy);
    cfg_set_value("msg_debug_level.VESK", "2");
    cfg_set_value("vesk_resyn_verbose", "1");
  }
  ~TWO_LEVELS() { vesk_read_resyn_options(); }

  // The generator on (root, q's data input): its messages and solutions.
  struct RUN {
    std::vector<std::string> lines;
    int solutions = 0;
    bool contains(const std::string& start) const {
      return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    }
  };
  // `generator` null: a "resyn" generator of its own.
  RUN generate(VESK_RES* generator = nullptr) {
    vesk_read_resyn_options();
    RUN run;
    host_test::MESSAGE_CAPTURE capture;
    VESK_RES own(-1, false);
    if (!generator) generator = &own;
    VESK_APPLY engine;
    engine.refresh_wns_map();
    VESK_APPLY_DRIVER driver;
    driver.m_driver_oterm = root->get_output_term_by_type(DB_COMB_OUT);
    driver.m_sink_iterm = q->get_input_term_by_type(DB_DATA_IN);
    std::vector<VESK_APPLY_SOLN*> out;
    generator->generate(&engine, &driver, out);
    run.solutions = static_cast<int>(out.size());
    for (VESK_APPLY_SOLN* soln : out) delete soln;
    for (const auto& m : capture.messages()) run.lines.push_back(m.text);
    return run;
  }

  RESYN_FIXTURE f;
  CDB_ATOM_NODE *s0, *s1, *s2, *la, *root, *q;
};
