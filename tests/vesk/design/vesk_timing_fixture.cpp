/*
 * Builds a timing netlist by hand from the builder's atom netlist, so that timing tests run
 * against delays they can predict. The constructor makes two clock domains of the same shape: a
 * register feeds a LUT into a second register and feeds a third register directly. It then creates
 * one timing cell per atom, adds the net edges, registers both clocks, raises two delays and runs
 * a full timing update. Every cell must exist before any net edge is built, because each net edge
 * looks up the node of its source terminal. The destructor detaches the analyser before it resets
 * the process.
 */
#include "vesk_timing_fixture.h"

#include "cdb/cdb_atom_netlist.h"
#include "design/host_design.h"
#include "design/vesk_tdb_api.h"
#include "fitcc/fitcc_env.h"
#include "h/vesk_strategy.h"
#include "host_test/host_test.h"
#include "sta/sta.h"

namespace {
// Delays for interconnect, clock-to-output, setup and hold. The hold value is stored negated, as
// the min delay of a register's data-to-keeper edge.
constexpr int k_ic = 100, k_tco = 100, k_tsu = 50, k_th = 30;
// Min delay is four fifths of max with integer division, e.g. min_of(100) = 100 * 4 / 5 = 80.
int min_of(int max) { return max * 4 / 5; }
}  // namespace

VESK_TIMING_FIXTURE::VESK_TIMING_FIXTURE() {
  host_test::reset_process();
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

  tdb = std::make_unique<TDB_NETLIST>(2);
  // Two passes: every atom's nodes must exist before build_net_edges asks node_of for the node of
  // a source terminal on another atom.
  for (CDB_ATOM_NODE* atom : builder.netlist().nodes()) build_cell(atom);
  for (CDB_ATOM_NODE* atom : builder.netlist().nodes()) build_net_edges(atom);
  tdb->add_clock("clk_a", 1000, node_of(clk_a));
  tdb->add_clock("clk_b", 800, node_of(clk_b));
  // Raises lut2's cell arc from 200/160 to 700/560. The clk_b path rb1 to rb2 is then tco 100 +
  // net 100 + 700 + net 100 + setup 50 = 1050, longer than the 800 period.
  set_delay(*node_of(lut2->get_single_oterm())->fanin_edges().begin(), 700, 560);
  // Delays rb3's clock by 300 while rb1's clock edge stays at 0, so the rb1 to rb3 transfer sees
  // clock skew.
  set_delay(clock_edge(rb3), 300, 300);
  design = builder.make_current();
  sta_set_current_netlist(tdb.get());
  sta_full_update_timing(false);
}

VESK_TIMING_FIXTURE::~VESK_TIMING_FIXTURE() {
  // The timing netlist is a member destroyed after this body, so the analyser must stop pointing
  // at it first.
  sta_set_current_netlist(nullptr);
  host_test::reset_process();
}

// Writes the same max and min for rise and fall, in every corner the netlist has.
void VESK_TIMING_FIXTURE::set_delay(TDB_EDGE* edge, int max, int min) {
  for (int corner = 0; corner < edge->get_netlist()->get_num_corners(); ++corner)
    edge->set_4_delays({max, min, max, min}, corner);
}

// One input node per input terminal, with clock inputs marked as clock fan-in. There is one output
// node per output terminal. A LUT gets a 200/160 arc from each input to each output. A register
// gets a keeper fed by a zero-delay clock edge and a setup/hold data edge, and the keeper drives
// the output with 100/80.
void VESK_TIMING_FIXTURE::build_cell(CDB_ATOM_NODE* atom) {
  TDB_NETLIST_CELL* cell = tdb->create_cell(atom->get_id(), atom);
  std::vector<TDB_NODE*> inputs;
  for (CDB_ATOM_ITERM* iterm : atom->iterms()) {
    TDB_NODE_SPEC spec{tdb_node_flag::INPUT_PIN, atom, iterm, nullptr,
                       atom->get_name() + "|" + iterm->get_wysiwyg_port_name()};
    if (iterm->get_port_type() == DB_CLOCK) spec.fanin_type = TDB_EDGE_FANIN_TYPE_CLOCK;
    inputs.push_back(tdb->create_node(spec, cell, TDB_CELL_ROLE_INPUT));
  }
  for (CDB_ATOM_OTERM* oterm : atom->oterms()) {
    TDB_NODE_SPEC spec{tdb_node_flag::OUTPUT_PIN, atom, nullptr, oterm,
                       atom->get_name() + "|" + oterm->get_wysiwyg_port_name()};
    TDB_NODE* out = tdb->create_node(spec, cell, TDB_CELL_ROLE_OUTPUT);
    if (atom->is_lcell_comb())
      for (TDB_NODE* in : inputs) set_delay(tdb->create_edge(in, out, TDB_EDGE_TYPE_CELL, DB_DATAA), 200, 160);
  }
  if (!atom->is_ff()) return;
  TDB_NODE* keeper =
      tdb->create_node({tdb_node_flag::REG_KEEPER, atom, nullptr, nullptr, atom->get_name() + "|keeper"}, cell,
                       TDB_CELL_ROLE_KEEPER);
  for (TDB_NODE* in : inputs) {
    if (in->get_iterm()->get_port_type() == DB_CLOCK)
      set_delay(tdb->create_edge(in, keeper, TDB_EDGE_TYPE_CLOCK, DB_CLOCK), 0, 0);
    else
      set_delay(tdb->create_edge(in, keeper, TDB_EDGE_TYPE_CELL, DB_DATA_IN), k_tsu, -k_th);
  }
  // The register's clock-to-output arc: 100 max and min_of(100) = 80.
  set_delay(tdb->create_edge(keeper, q_node(atom), TDB_EDGE_TYPE_CELL, DB_CLOCK), k_tco, min_of(k_tco));
}

// One interconnect edge per driven input terminal; inputs with no source get none. Clock nets get
// zero delay, so a register's clock arrives as its source does, except where a test raises it;
// data nets get 100/80.
void VESK_TIMING_FIXTURE::build_net_edges(CDB_ATOM_NODE* atom) {
  for (CDB_ATOM_ITERM* iterm : atom->iterms()) {
    const CDB_ATOM_OTERM* source = iterm->get_source();
    if (!source) continue;
    const bool clock = iterm->get_port_type() == DB_CLOCK;
    set_delay(tdb->create_edge(node_of(source), node_of(iterm), TDB_EDGE_TYPE_INTERCONNECT, TDB_IC_PORT_TYPE),
              clock ? 0 : k_ic, clock ? 0 : min_of(k_ic));
  }
}

// Every register cell is built with exactly one keeper, so the first keeper id is that keeper.
TDB_NODE* VESK_TIMING_FIXTURE::keeper(const CDB_ATOM_NODE* reg) const {
  return tdb->get_node(tdb->get_cell_from_atom_id(reg->get_id())->keeper_ids().front());
}

// The keeper has exactly one clock fan-in edge, the one build_cell created.
TDB_EDGE* VESK_TIMING_FIXTURE::clock_edge(const CDB_ATOM_NODE* reg) const {
  return *keeper(reg)->fanin_edges(TDB_EDGE_FANIN_TYPE_CLOCK).begin();
}

// The strategy is taken as an int and cast to the enum; the options are default-constructed.
std::unique_ptr<VESK_TDB_API> VESK_TIMING_FIXTURE::make_api(int strategy, bool use_vcm) {
  const VESK_OPTIONS options;
  return std::make_unique<VESK_TDB_API>(&design->fitcc_env(), design->netlist(),
                                        static_cast<VESK_STRATEGY_TYPE>(strategy), use_vcm, &options);
}
