// Incremental updates equal full updates after random edit sequences,
// clock-delay tries with their undo and updates back to an undo mark.
#include <gtest/gtest.h>

#include <random>

#include "host_test/host_test.h"
#include "sta/sta.h"
#include "sta/sta_test_hooks.h"
#include "tdb/tdb_netlist.h"
#include "tdc_fixture.h"
#include "vesk_test_support.h"

namespace {

// A random design on the timing graph: registers on two clocks and LUTs whose
// inputs come only from registers or lower-numbered LUTs (no loops).
class RandomGraph {
 public:
  explicit RandomGraph(unsigned seed) : m_rng(seed) {
    for (int c = 0; c < 2; ++c) {
      TDB_NODE* src = node(tdb_node_flag::OUTPUT_PIN);
      m_tdb.add_clock("clk" + std::to_string(c), c ? 900 : 1200, src);
      m_clock_sources.push_back(src);
    }
    for (int r = 0; r < 12; ++r) {
      TDB_NODE* clk = node(tdb_node_flag::INPUT_PIN);
      TDB_NODE* d = node(tdb_node_flag::INPUT_PIN);
      TDB_NODE* keeper = node(tdb_node_flag::REG_KEEPER);
      TDB_NODE* q = node(tdb_node_flag::OUTPUT_PIN);
      edge(m_clock_sources[r % 2], clk, TDB_EDGE_TYPE_INTERCONNECT);
      m_clock_arcs.push_back(edge(clk, keeper, TDB_EDGE_TYPE_CLOCK));
      m_clock_arcs.back()->set_sense(r % 5 == 0);
      edge(d, keeper, TDB_EDGE_TYPE_CELL);
      edge(keeper, q, TDB_EDGE_TYPE_CELL);
      m_drivers.push_back({q, -1});
      m_reg_d.push_back(d);
    }
    for (int l = 0; l < 40; ++l) {
      TDB_NODE* out = node(tdb_node_flag::OUTPUT_PIN);
      for (int i = 0; i < 3; ++i) {
        TDB_NODE* in = node(tdb_node_flag::INPUT_PIN);
        m_lut_arcs.push_back(edge(in, out, TDB_EDGE_TYPE_CELL));
        m_lut_arcs.back()->set_sense(pick(3));  // positive, negative or non-unate
        m_pins.push_back({in, l});
        edge(pick_driver(l), in, TDB_EDGE_TYPE_INTERCONNECT);
      }
      m_drivers.push_back({out, l});
    }
    for (TDB_NODE* d : m_reg_d) {
      m_pins.push_back({d, 1 << 20});
      edge(pick_driver(1 << 20), d, TDB_EDGE_TYPE_INTERCONNECT);
    }
  }

  TDB_NETLIST& tdb() { return m_tdb; }

  // A register's clock arc gets new delays; the returned old ones undo it.
  std::pair<TDB_EDGE*, std::vector<TDB_4_DELAYS>> try_clock_delay() {
    TDB_EDGE* arc = m_clock_arcs[pick(static_cast<int>(m_clock_arcs.size()))];
    std::vector<TDB_4_DELAYS> old;
    for (int c = 0; c < m_tdb.get_num_corners(); ++c) old.push_back(arc->delays_at(c));
    random_delays(arc);
    return {arc, old};
  }

  // A random live edge gets new delays, a LUT arc also a new sense; the
  // returned state puts it back.
  struct EDGE_STATE {
    TDB_EDGE* edge;
    int sense;
    std::vector<TDB_4_DELAYS> delays;
    void put_back() const {
      edge->set_sense(sense);
      for (int c = 0; c < static_cast<int>(delays.size()); ++c) edge->set_4_delays(delays[c], c);
    }
  };
  EDGE_STATE edit_edge() {
    auto edges = m_tdb.get_valid_edges();
    TDB_EDGE* e = edges[pick(static_cast<int>(edges.size()))];
    EDGE_STATE old{e, e->get_sense(), {}};
    for (int c = 0; c < m_tdb.get_num_corners(); ++c) old.delays.push_back(e->delays_at(c));
    random_delays(e);
    if (!e->is_interconnect() && !e->get_dst_node()->is_keeper()) e->set_sense(pick(3));
    return old;
  }

  // One random edit: delay change, move load, disconnect, connect or delete a
  // pin, or a LUT arc's new sense.
  void random_edit() {
    const int kind = pick(6);
    PIN& pin = m_pins[pick(static_cast<int>(m_pins.size()))];
    if (pin.node->is_deleted()) return;
    TDB_EDGE* ic = nullptr;
    for (TDB_EDGE* e : pin.node->fanin_edges())
      if (e->is_interconnect()) ic = e;
    switch (kind) {
      case 0: {
        auto edges = m_tdb.get_valid_edges();
        random_delays(edges[pick(static_cast<int>(edges.size()))]);
        break;
      }
      case 1:
        if (ic) m_tdb.swap_src_node(ic, pick_driver(pin.rank));
        break;
      case 2:
        if (ic) m_tdb.delete_edge(ic);
        break;
      case 3:
        if (!ic) edge(pick_driver(pin.rank), pin.node, TDB_EDGE_TYPE_INTERCONNECT);
        break;
      case 4:
        if (pin.rank < (1 << 20)) m_tdb.delete_node(pin.node);
        break;
      case 5:
        if (TDB_EDGE* arc = m_lut_arcs[pick(static_cast<int>(m_lut_arcs.size()))]; !arc->is_deleted())
          arc->set_sense((arc->get_sense() + 1 + pick(2)) % 3);
        break;
    }
  }

 private:
  struct DRIVER {
    TDB_NODE* node;
    int rank;
  };
  struct PIN {
    TDB_NODE* node;
    int rank;
  };
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
  TDB_NODE* node(unsigned flags) {
    TDB_NODE_SPEC spec;
    spec.flags = flags;
    return m_tdb.create_node(spec, nullptr, TDB_CELL_ROLE_BURIED);
  }
  void random_delays(TDB_EDGE* e) {
    for (int c = 0; c < m_tdb.get_num_corners(); ++c) {
      const int max_rise = 20 + pick(300), max_fall = 20 + pick(300);
      e->set_4_delays({max_rise, max_rise * 8 / 10, max_fall, max_fall * 8 / 10}, c);
    }
  }
  TDB_EDGE* edge(TDB_NODE* a, TDB_NODE* b, TDB_EDGE_TYPE type) {
    TDB_EDGE* e = m_tdb.create_edge(a, b, type, type == TDB_EDGE_TYPE_INTERCONNECT ? TDB_IC_PORT_TYPE : 0);
    random_delays(e);
    return e;
  }
  TDB_NODE* pick_driver(int rank) {
    for (;;) {
      const DRIVER& d = m_drivers[pick(static_cast<int>(m_drivers.size()))];
      if (d.rank < rank && !d.node->is_deleted()) return d.node;
    }
  }

  std::mt19937 m_rng;
  TDB_NETLIST m_tdb{2};
  std::vector<TDB_NODE*> m_clock_sources;
  std::vector<DRIVER> m_drivers;
  std::vector<TDB_NODE*> m_reg_d;
  std::vector<PIN> m_pins;
  std::vector<TDB_EDGE*> m_lut_arcs;
  std::vector<TDB_EDGE*> m_clock_arcs;
};

// r1 -> l -> r2 on the timing fixture, timed on all corners with the changed
// registers tracked.
struct TWO_REGISTERS {
  explicit TWO_REGISTERS(TDC_FIXTURE& f)
      : f(f), r1(f.reg("r1", 0, 0)), l(f.lut("l", 1, 0, 1)), r2(f.reg("r2", 2, 0)) {
    f.connect(r1, f.in(l, 0));
    f.connect(l, f.d(r2));
    tdb = f.build();
    sta_incr_track_changed_flops(true, true);
    sta_full_update_timing(true);
  }
  TDB_EDGE* lut_arc() const { return *tdb->get_tdb_node_from_iterm(f.in(l, 0))->begin_fanout(); }
  std::map<int, CDB_ATOM_NODE*> r2_changed() const { return {{static_cast<int>(r2->get_id()), r2}}; }
  TDC_FIXTURE& f;
  CDB_ATOM_NODE *r1, *l, *r2;
  TDB_NETLIST* tdb = nullptr;
};

class StaIncremental : public HOST_PROCESS_TEST {};

TEST_F(StaIncremental, RandomEditSequencesEqualFullUpdates) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    RandomGraph g(seed);
    sta_set_current_netlist(&g.tdb());
    sta_full_update_timing(true);
    for (int batch = 0; batch < 15; ++batch) {
      for (int i = 0; i < 1 + batch % 4; ++i) g.random_edit();
      sta_increm_update_timing();
      g.tdb().verify();
      ASSERT_TRUE(sta_incr_check_slack()) << "batch " << batch;
      // A clock-delay try and its undo, as a skew try makes them.
      const auto [arc, old] = g.try_clock_delay();
      sta_increm_update_timing();
      ASSERT_TRUE(sta_incr_check_slack()) << "clock try after batch " << batch;
      for (int c = 0; c < g.tdb().get_num_corners(); ++c) arc->set_4_delays(old[c], c);
      sta_increm_update_timing();
      ASSERT_TRUE(sta_incr_check_slack()) << "undo after batch " << batch;
    }
  }
}

// Edits under an undo mark, with updates and WNS maps between them, then
// put back: the update to the mark takes the mark's results back only when
// the netlist is as it was, and either way equals a full update.
TEST_F(StaIncremental, UpdatesToAMarkEqualFullUpdates) {
  enum AFTER { UNDO_ALL, KEEP_ONE_EDIT, ADD_AND_DELETE_AN_EDGE, FULL_UPDATE_BETWEEN };
  const struct {
    AFTER after;
    bool takes_mark;
  } cases[] = {{UNDO_ALL, true}, {KEEP_ONE_EDIT, false}, {ADD_AND_DELETE_AN_EDGE, false}, {FULL_UPDATE_BETWEEN, false}};
  for (const auto& c : cases)
    for (unsigned seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(testing::Message() << "case " << c.after << " seed " << seed);
      RandomGraph g(seed);
      sta_set_current_netlist(&g.tdb());
      sta_full_update_timing(true);
      for (int i = 0; i < 6; ++i) g.random_edit();
      sta_increm_update_timing();
      sta_get_wns_map(&g.tdb());  // the per-clock summary is kept from here on
      sta_open_undo_mark();
      std::vector<RandomGraph::EDGE_STATE> undo;
      for (int i = 0; i < 2 + static_cast<int>(seed % 4); ++i) {
        undo.push_back(g.edit_edge());
        if (i % 2 == 0) {
          sta_increm_update_timing();
          sta_get_wns_map(&g.tdb());
        }
        if (c.after == FULL_UPDATE_BETWEEN && i == 0) sta_full_update_timing(true);
      }
      const auto [arc, old] = g.try_clock_delay();
      sta_increm_update_timing();
      for (int k = 0; k < g.tdb().get_num_corners(); ++k) arc->set_4_delays(old[k], k);
      if (c.after == KEEP_ONE_EDIT) undo.erase(undo.begin());
      if (c.after == ADD_AND_DELETE_AN_EDGE) {
        TDB_EDGE* e = undo[0].edge;
        g.tdb().delete_edge(g.tdb().create_edge(e->get_src_node(), e->get_dst_node(), TDB_EDGE_TYPE_CELL, 0));
      }
      for (auto it = undo.rbegin(); it != undo.rend(); ++it) it->put_back();
      EXPECT_EQ(sta_update_timing_to_mark(), c.takes_mark);
      EXPECT_TRUE(g.tdb().changes().empty());
      ASSERT_TRUE(sta_incr_check_slack());
    }
}

// The per-clock summary holds the slacks of the corners queries report. A
// pass that times the current corner alone between two all-corner reports
// (edits, updates, tries taken back to the mark) leaves it to be rebuilt
// for the corners reported next, never mixed.
TEST_F(StaIncremental, TheClockSummaryFollowsTheReportedCorners) {
  for (const bool to_mark : {false, true})
    for (unsigned seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(testing::Message() << "to mark " << to_mark << " seed " << seed);
      RandomGraph g(seed);
      TDB_NETLIST* tdb = &g.tdb();
      sta_set_current_netlist(tdb);
      sta_full_update_timing(true);
      sta_get_wns_map(tdb);  // the summary is kept from here on
      for (int batch = 0; batch < 6; ++batch) {
        sta_enable_all_corners(tdb, false);
        for (int i = 0; i < 2; ++i) g.random_edit();
        sta_increm_update_timing();
        sta_open_undo_mark();
        const RandomGraph::EDGE_STATE tried = g.edit_edge();
        sta_increm_update_timing();
        if (to_mark) {
          tried.put_back();
          EXPECT_TRUE(sta_update_timing_to_mark());
        }
        sta_enable_all_corners(tdb, true);
        ASSERT_TRUE(sta_incr_check_slack()) << "batch " << batch;
      }
    }
}

// The changed registers after an update to the mark are those a re-timing
// reports: a register whose slack moves back enters again.
TEST_F(StaIncremental, AnUpdateToTheMarkReportsTheRegistersWhoseSlackMovesBack) {
  for (bool to_mark : {false, true}) {
    SCOPED_TRACE(to_mark);
    TDC_FIXTURE f;
    const TWO_REGISTERS d(f);
    sta_open_undo_mark();
    TDB_EDGE* arc = d.lut_arc();
    const TDB_4_DELAYS old = arc->get_4_delays(0);
    arc->set_4_delays({900, 700, 900, 700}, 0);
    sta_increm_update_timing();
    sta_incr_reset_changed_flops();
    arc->set_4_delays(old, 0);
    if (to_mark)
      EXPECT_TRUE(sta_update_timing_to_mark());
    else
      sta_increm_update_timing();
    EXPECT_EQ(*sta_incr_get_changed_flops(), d.r2_changed());
    EXPECT_TRUE(sta_incr_check_slack());
    host_test::reset_process();  // the timing netlist goes before the atoms
  }
}

TEST_F(StaIncremental, AFullUpdateReportsOnlyTheRegistersWhoseSlackChanged) {
  TDC_FIXTURE f;
  const TWO_REGISTERS d(f);
  EXPECT_TRUE(sta_incr_get_changed_flops()->empty());
  d.lut_arc()->set_4_delays({900, 700, 900, 700}, 0);
  sta_full_update_timing(true);
  EXPECT_EQ(*sta_incr_get_changed_flops(), d.r2_changed());
  host_test::reset_process();  // the timing netlist goes before the atoms
}

TEST_F(StaIncremental, CheckSlackCanBeForcedToFail) {
  RandomGraph g(7);
  sta_set_current_netlist(&g.tdb());
  sta_full_update_timing(false);
  EXPECT_TRUE(sta_incr_check_slack());
  host_test::sta_force_check_slack_failure(true);
  EXPECT_FALSE(sta_incr_check_slack());
}

}  // namespace

// r0 feeds r1 and r2 through equal paths, so both capture with the same
// setup slack; the clock summary counts that slack twice and must keep it
// while one of the two still has it.
TEST_F(StaIncremental, TheClockSummaryKeepsASlackSharedByTwoEndpoints) {
  TDB_NETLIST tdb(1);
  auto node = [&](unsigned flags) {
    TDB_NODE_SPEC spec;
    spec.flags = flags;
    return tdb.create_node(spec, nullptr, TDB_CELL_ROLE_BURIED);
  };
  auto edge = [&](TDB_NODE* a, TDB_NODE* b, TDB_EDGE_TYPE type) {
    TDB_EDGE* e = tdb.create_edge(a, b, type, type == TDB_EDGE_TYPE_INTERCONNECT ? TDB_IC_PORT_TYPE : 0);
    e->set_4_delays({100, 80, 100, 80}, 0);
    return e;
  };
  TDB_NODE* clock = node(tdb_node_flag::OUTPUT_PIN);
  tdb.add_clock("clk", 1000, clock);
  std::vector<TDB_NODE*> q;
  std::vector<TDB_EDGE*> d_arc;
  for (int r = 0; r < 3; ++r) {
    TDB_NODE* clk = node(tdb_node_flag::INPUT_PIN);
    TDB_NODE* d = node(tdb_node_flag::INPUT_PIN);
    TDB_NODE* keeper = node(tdb_node_flag::REG_KEEPER);
    edge(clock, clk, TDB_EDGE_TYPE_INTERCONNECT);
    edge(clk, keeper, TDB_EDGE_TYPE_CLOCK);
    d_arc.push_back(edge(d, keeper, TDB_EDGE_TYPE_CELL));
    q.push_back(node(tdb_node_flag::OUTPUT_PIN));
    edge(keeper, q.back(), TDB_EDGE_TYPE_CELL);
    if (r > 0) edge(q[0], d, TDB_EDGE_TYPE_INTERCONNECT);
  }
  sta_set_current_netlist(&tdb);
  sta_full_update_timing(false);
  auto wns = [&] { return sta_get_wns_map(&tdb).at(TDC_INCR_WNS_DOMAIN(0, 0, 0, 0))[1]; };
  const int shared = wns();  // from here on the summary is kept by the updates
  // Each step sets one register's data arc to a max delay of 100 + `extra`.
  const struct {
    int reg;
    int extra;
    int wns_change;
  } steps[] = {{1, 200, -200}, {1, 0, 0}, {1, -50, 0}, {2, -50, 50}, {1, 0, 0}};
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << "r" << s.reg << " " << s.extra);
    d_arc[s.reg]->set_4_delays({100 + s.extra, 80, 100 + s.extra, 80}, 0);
    sta_increm_update_timing();
    EXPECT_EQ(wns(), shared + s.wns_change);
    EXPECT_TRUE(sta_incr_check_slack());
  }
}
