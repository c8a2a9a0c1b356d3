// The LUT input delays of the engine and the margins it gives the boundary
// signals of a cone.
#include <gtest/gtest.h>

#include <algorithm>

#include "modify/vesk_ctree.h"
#include "place/lab_manager.h"
#include "resyn/vesk_resyn.h"
#include "resyn/vesk_vars.h"
#include "resyn_fixture.h"
#include "resyn_network.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_node.h"
#include "timing/vesk_anno.h"

namespace {

// Six sources into a fully used six-input LUT `full`; `small` reads two.
struct DELAYS {
  // Sources s0..s5 come first so that `full` can read all six; with `with_full_lut` false only
  // `small` remains, and its two inputs do not fill a LUT.
  explicit DELAYS(bool with_full_lut = true) {
    for (int k = 0; k < 6; ++k) s.push_back(f.source(vesk_format("s%d", k)));
    if (with_full_lut) {
      full = f.lut("full", {s[0], s[1], s[2], s[3], s[4], s[5]}, lut_mask("A & B & C & D & E & F", 6));
      f.sink("q_full", full);
    }
    small = f.lut("small", {s[0], s[1]}, lut_mask("A | B", 2));
    f.sink("q_small", small);
  }
  // The maximum delay of each data input's cell arc in the timing netlist.
  std::vector<int> graph_arcs(const CDB_ATOM_NODE* lut) const {
    std::vector<int> out;
    // Takes each pin's first fanout edge as its cell arc; the loop relies on DB_DATAA to DB_DATAA
    // + 5 being consecutive port types.
    for (int k = 0; k < 6; ++k)
      out.push_back((*f.api->get_iterm_node(lut->get_input_term_by_type(DB_DATAA + k))->fanout_edges().begin())
                        ->get_max_delay());
    return out;
  }
  RESYN_FIXTURE f;
  std::vector<CDB_ATOM_NODE*> s;
  CDB_ATOM_NODE* full = nullptr;
  CDB_ATOM_NODE* small = nullptr;
};

// Collects every captured message whose text begins with `start`; rfind from position 0 is a
// prefix test.
std::vector<std::string> lines_starting(const host_test::MESSAGE_CAPTURE& capture, const std::string& start) {
  std::vector<std::string> out;
  for (const auto& m : capture.messages())
    if (m.text.rfind(start, 0) == 0) out.push_back(m.text);
  return out;
}

TEST(ResynDelays, DeviceDataGivesSixEntriesAndPrintsOnlyTheLutWidth) {
  DELAYS d;
  d.f.start();
  cfg_set_value("msg_debug_level.VESK", "2");
  const std::vector<int> arcs = d.graph_arcs(d.full);
  // Set before the engine is built; it cuts the printed lines to four while the table keeps all
  // six measured entries.
  VESK_DESIGN::Get()->m_max_lut_inputs = 4;
  VESK_RESYN engine(-1, false);
  host_test::MESSAGE_CAPTURE capture;
  engine.prepare_lut_delays();
  // The device's slow corner is the timing netlist's.
  EXPECT_EQ(engine.m_lut_delays, arcs);
  // Read backwards the arcs ascend, so the delay never rises from input A to input F.
  EXPECT_TRUE(std::is_sorted(arcs.rbegin(), arcs.rend()));
  EXPECT_EQ(lines_starting(capture, "FDI LUT_DELAY"),
            (std::vector<std::string>{vesk_format("FDI LUT_DELAY 0: %d", arcs[0]),
                                      vesk_format("FDI LUT_DELAY 1: %d", arcs[1]),
                                      vesk_format("FDI LUT_DELAY 2: %d", arcs[2]),
                                      vesk_format("FDI LUT_DELAY 3: %d", arcs[3])}));
  // Outside compatibility mode the default connection delay is the API's connection delay and is
  // not zero.
  EXPECT_EQ(engine.m_default_conn_delay, d.f.api->get_connection_delay_ps());
  EXPECT_GT(engine.m_default_conn_delay, 0);
  // Measured once: a second call changes nothing.
  engine.m_lut_delays.push_back(1);
  engine.prepare_lut_delays();
  // The seventh entry survives the second call, so that call neither measures again nor rebuilds
  // the table.
  EXPECT_EQ(engine.m_lut_delays.size(), 7u);
}

// Which compatibility key counts depends on the strategy: vesk_resyn_csyn_compat at Post Quench,
// vesk_pre_apl_csyn_compat at VESK_PRE_APL_BLE; each case sets the two keys to opposite values so
// only the right one can give the expected mode.
TEST(ResynDelays, CompatibilityModeAndItsStrategy16Key) {
  const struct {
    int strategy;
    const char* resyn_key;
    const char* pre_apl_key;
    bool compat;
  } cases[] = {
      {VESK_POST_QUENCH, "on", "off", true},
      {VESK_POST_QUENCH, "off", "on", false},
      {VESK_PRE_APL_BLE, "on", "off", false},
      {VESK_PRE_APL_BLE, "off", "on", true},
  };
  for (const auto& c : cases) {
    DELAYS d;
    d.f.start(c.strategy);
    cfg_set_value("vesk_resyn_csyn_compat", c.resyn_key);
    cfg_set_value("vesk_pre_apl_csyn_compat", c.pre_apl_key);
    VESK_RESYN engine(-1, false);
    engine.prepare_lut_delays();
    EXPECT_EQ(engine.m_csyn_compat, c.compat) << c.strategy << c.resyn_key;
    // Only compatibility mode has fixed values to check.
    if (!c.compat) continue;
    // In compatibility mode every input gets the same 86 and connections cost nothing, so the
    // estimate from s0 into `small` is 0.
    EXPECT_EQ(engine.m_lut_delays, std::vector<int>(6, 86));
    EXPECT_EQ(engine.m_default_conn_delay, 0);
    EXPECT_EQ(engine.estimate_connection_delay(d.s[0], d.small, d.small->get_input_term_by_type(DB_DATAA)), 0);
  }
}

TEST(ResynDelays, TheCharacterisationLutMeasuresTheTimingNetlistsArcsAndLeavesNothingBehind) {
  DELAYS d;
  d.f.start();
  // With device data off the engine measures a characterisation LUT instead.
  cfg_set_value("vesk_resyn_charz_use_fdi", "off");
  cfg_set_value("msg_debug_level.VESK", "2");
  const std::vector<int> arcs = d.graph_arcs(d.full);
  // Snapshot of the fixture's state before the measurement, compared after it.
  const std::string before = d.f.state();
  VESK_CTREE* tree = VESK_AMU::Get()->ctree();
  // Taken before the engine exists, so this marker encloses the whole measurement.
  const auto marker = tree->get_marker();
  VESK_RESYN engine(-1, false);
  host_test::MESSAGE_CAPTURE capture;
  engine.prepare_lut_delays();
  EXPECT_EQ(engine.m_lut_delays, arcs);
  // One LUT_DELAY line for each of the six measured inputs.
  EXPECT_EQ(lines_starting(capture, "LUT_DELAY").size(), 6u);
  EXPECT_EQ(d.f.state(), before);
  // A later return to an enclosing marker brings nothing back.
  tree->goto_marker(marker);
  tree->free_marker(marker);
  EXPECT_EQ(d.f.state(), before);
  EXPECT_EQ(d.f.digest().find(VESK_RESYN::CHARZ_NAME), std::string::npos);
}

TEST(ResynDelays, WithoutAFullyUsedLutTheFallbackTableServes) {
  // No six-input LUT is fully used here.
  DELAYS d(false);
  d.f.start();
  cfg_set_value("vesk_resyn_charz_use_fdi", "off");
  VESK_RESYN engine(-1, false);
  engine.prepare_lut_delays();
  // With device data off and no fully used LUT, the engine takes its fixed six-entry table, which
  // also never rises from A to F.
  EXPECT_EQ(engine.m_lut_delays, (std::vector<int>{245, 245, 151, 145, 86, 48}));
}

TEST(ResynDelays, AdjustedMarginsOfATwoLevelConeAreWorkedOutFromTheTimingNetlist) {
  // root(inner(a, b), c): every boundary signal's margin at its cone input,
  // plus its delay to the root's output, less a connection at the root.
  RESYN_FIXTURE f;
  CDB_ATOM_NODE* a = f.source("a");
  CDB_ATOM_NODE* b = f.source("b");
  CDB_ATOM_NODE* c = f.source("c");
  CDB_ATOM_NODE* inner = f.lut("inner", {a, b}, lut_mask("A & B", 2));
  CDB_ATOM_NODE* root = f.lut("root", {inner, c}, lut_mask("A | B", 2), 2, 1);
  f.sink("q", root);
  f.start();
  const VESK_WNS_MAP wns = f.wns();
  // Timing node of an atom's input pin.
  const auto node = [&f](const CDB_ATOM_NODE* atom, int port) {
    return f.api->get_iterm_node(atom->get_input_term_by_type(port));
  };
  // net edge into the pin plus the pin's cell arc
  const auto hop = [](TDB_NODE* pin) {
    // The first fanin edge is the net into the pin and the first fanout edge is the pin's cell
    // arc.
    return (*pin->fanin_edges().begin())->get_max_delay() + (*pin->fanout_edges().begin())->get_max_delay();
  };
  // Repeats the engine's connection estimate by asking the annotation directly, from the
  // placements of `source` and the root, their LABs and ALEs, and the target pin.
  const auto estimate = [&f, root](const CDB_ATOM_NODE* source, CDB_ATOM_ITERM* iterm) {
    VESK_DELAY_HINT hint;
    source->get_eplace_location(hint.x1, hint.y1);
    root->get_eplace_location(hint.x2, hint.y2);
    const FMAIN_LAB_MANAGER* labs = VESK_DESIGN::Get()->m_lab_mgr;
    hint.src_lab = labs->lab_of_atom(source, &hint.src_ale);
    hint.sink_lab = labs->lab_of_atom(root, &hint.sink_ale);
    hint.iterm = iterm;
    VESK_EDGE_DELAY out;
    return f.api->m_anno->estimate_connection_delay(hint, out);
  };
  // inner drives the root's DATAA, so signals entering through inner also pay this hop.
  const int root_hop = hop(node(root, DB_DATAA));
  const struct {
    CDB_ATOM_NODE* source;
    TDB_NODE* pin;
    int delay_to_root;
  } expected[] = {
      {c, node(root, DB_DATAB), hop(node(root, DB_DATAB))},
      {a, node(inner, DB_DATAA), hop(node(inner, DB_DATAA)) + root_hop},
      {b, node(inner, DB_DATAB), hop(node(inner, DB_DATAB)) + root_hop},
  };
  VESK_RESYN engine(-1, false);
  engine.prepare_lut_delays();
  engine.begin(root, &wns);
  // expand must absorb inner, leaving a, b and c as the cone's boundary signals.
  ASSERT_TRUE(engine.expand(root));
  ASSERT_EQ(engine.m_expand_nodes, (std::vector<CDB_ATOM_NODE*>{root, inner}));
  for (const auto& e : expected) {
    const VESK_VARS_ITEM* var = nullptr;
    // Picks the variable whose source atom is this boundary signal; divisor variables have no
    // source.
    for (const VESK_VARS_ITEM* v : engine.vars()->vars())
      if (v->m_source && v->m_source->get_my_node() == e.source) var = v;
    ASSERT_NE(var, nullptr);
    const int margin = sta_get_min_margin(wns, e.pin, true);
    EXPECT_EQ(var->m_delay, e.delay_to_root) << e.source->get_name();
    // The boundary margin is moved from the cone input to the root's output by adding
    // delay_to_root, then the estimated connection into the root is taken off; for c that is its
    // margin at DATAB plus the DATAB hop less the c-to-root estimate.
    EXPECT_EQ(var->m_margin, margin + e.delay_to_root - estimate(e.source, var->m_iterm)) << e.source->get_name();
    // No variable is used yet, since nothing has been divided.
    EXPECT_EQ(var->m_uses, 0);
  }
  engine.end();
}

}  // namespace
