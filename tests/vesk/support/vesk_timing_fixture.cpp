/*
 * Builds the two-clock design of the header, gives every atom an estimated position, makes it
 * current and builds its timing netlist, then optionally overwrites the delays by hand. The
 * VESK_PROCESS_RESET base is constructed before the builder member, so host state is cleared
 * before any device exists. The destructor deletes the vesk design context before the timing
 * netlist and resets the process last. Lookups from atoms to timing nodes go through the timing
 * netlist's term and cell maps.
 */
#include "vesk_timing_fixture.h"

#include "cdb/cdb_atom_netlist.h"
#include "cfg/cfg.h"
#include "design/host_design.h"
#include "timing/vesk_tdb_api.h"
#include "fitcc/fitcc_env.h"
#include "h/vesk_design.h"
#include "h/vesk_strategy.h"
#include "host_test/host_test.h"
#include "sta/sta.h"
#include "tdc/tdc_accessories.h"

namespace {
constexpr int k_ic = 100, k_tco = 100, k_tsu = 50, k_th = 30;
// Integer four fifths: 100 gives 80, the minimum delays the header lists.
int min_of(int max) { return max * 4 / 5; }
}  // namespace

VESK_PROCESS_RESET::VESK_PROCESS_RESET() { host_test::reset_process(); }

VESK_TIMING_FIXTURE::VESK_TIMING_FIXTURE(bool hand_timed) {
  clk_a = builder.clock("clk_a", 1000);
  clk_b = builder.clock("clk_b", 800);
  in_a = builder.input("in_a");
  in_b = builder.input("in_b");
  ra1 = builder.reg("ra1", in_a, clk_a);
  lut1 = builder.lut("lut1", {ra1}, 0x1);
  ra2 = builder.reg("ra2", lut1, clk_a);
  ra3 = builder.reg("ra3", ra1, clk_a);
  rb1 = builder.reg("rb1", in_b, clk_b);
  lut2 = builder.lut("lut2", {rb1}, 0x1);
  rb2 = builder.reg("rb2", lut2, clk_b);
  rb3 = builder.reg("rb3", rb1, clk_b);

  // Every atom starts at (0, 0) so that only the three rb registers stand apart in estimates.
  for (CDB_ATOM_NODE* atom : builder.netlist().nodes()) atom->set_eplace_location(0, 0);
  rb1->set_eplace_location(2, 0);
  rb2->set_eplace_location(3, 0);
  rb3->set_eplace_location(2, 1);
  design = builder.make_current();
  tdb = tdc_create_timing_netlist(*design, 2);
  if (hand_timed) hand_time();
}

VESK_TIMING_FIXTURE::~VESK_TIMING_FIXTURE() {
  vesk_delete_design();
  tdc_destroy_timing_netlist();
  host_test::reset_process();
}

void VESK_TIMING_FIXTURE::set_delay(TDB_EDGE* edge, int max, int min) {
  for (int corner = 0; corner < edge->get_netlist()->get_num_corners(); ++corner)
    edge->set_4_delays({max, min, max, min}, corner);
}

void VESK_TIMING_FIXTURE::hand_time() {
  for (TDB_EDGE* edge : tdb->get_valid_edges()) {
    const TDB_NODE* src = edge->get_src_node();
    const TDB_NODE* dst = edge->get_dst_node();
    // Order matters: clock edges come first, and interconnect leaving a clock source is zero so
    // clock arrival stays 0; only then are setup/hold (hold as a negative minimum) and tco chosen
    // by keeper ends, the rest being LUT cell delays.
    if (edge->is_clock_edge()) set_delay(edge, 0, 0);
    else if (edge->is_interconnect()) set_delay(edge, src->is_clock_source() ? 0 : k_ic, src->is_clock_source() ? 0 : min_of(k_ic));
    else if (dst->is_keeper()) set_delay(edge, k_tsu, -k_th);
    else if (src->is_keeper()) set_delay(edge, k_tco, min_of(k_tco));
    else set_delay(edge, 200, 160);
  }
  // Set after the loop so the loop's generic 200/160 does not overwrite lut2's slow cell edge.
  set_delay(*node_of(lut2->get_single_oterm())->fanin_edges().begin(), 700, 560);
  // rb3 then needs data after 300 + 30 = 330 ps, but its minimum arrival is 80 + 80 = 160.
  set_delay(clock_edge(rb3), 300, 300);
  sta_full_update_timing(false);
}

TDB_NODE* VESK_TIMING_FIXTURE::keeper(const CDB_ATOM_NODE* reg) const {
  // The first keeper of the timing cell made for the atom.
  return tdb->get_node(tdb->get_cell_from_atom_id(reg->get_id())->keeper_ids().front());
}

TDB_EDGE* VESK_TIMING_FIXTURE::clock_edge(const CDB_ATOM_NODE* reg) const {
  return *keeper(reg)->fanin_edges(TDB_EDGE_FANIN_TYPE_CLOCK).begin();
}

VESK_TDB_API* VESK_TIMING_FIXTURE::make_api(int strategy, bool use_vcm) {
  // A previous design context is removed first, and the key is set before the new one is made so
  // the new context is created with it.
  vesk_delete_design();
  cfg_set_value("vesk_use_vcm", use_vcm ? "on" : "off");
  vesk_create_design(static_cast<VESK_STRATEGY_TYPE>(strategy), VESK_OPTIONS{});
  return VESK_DESIGN::Get()->m_tdb_api.get();
}

CDB_ATOM_NODE* VESK_TIMING_FIXTURE::new_lut() {
  // Made after the timing netlist was built, so the LUT has no timing nodes until a caller adds
  // them.
  CDB_ATOM_NODE* lut = design->netlist()->create_node(CDB_ATOM_LCELL_COMB, "new_lut");
  lut->create_output_term(DB_COMB_OUT);
  lut->create_input_term(DB_DATAA);
  return lut;
}
