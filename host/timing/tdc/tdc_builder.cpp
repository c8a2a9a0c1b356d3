/*
 * Turns each timed leaf atom into a timing cell and joins the cells with interconnect edges, then
 * updates both after edits. plan_cell describes a cell as indexed nodes and arcs, and build_cell
 * creates them in the timing netlist. Each arc's slow-corner delays go through write_delays, which
 * scales them for every loaded corner. An interconnect edge takes its routed hop-chain delays when
 * the sink's chain starts at its driver, and the connection estimate otherwise. Cells must exist
 * before connections are made, because connecting looks up the driver's node. The refresh and
 * rebuild methods rewrite senses, delays or whole cells in an existing netlist.
 */
#include "tdc/tdc_builder.h"

#include <map>

#include "cdb/cdb_atom_netlist.h"
#include "cut/cut_atom_util.h"
#include "msg/msg.h"
#include "pti/pti_connection.h"
#include "pti/pti_clock_delay.h"
#include "pti/pti_delay_model.h"
#include "pti/pti_dem_misc.h"
#include "tdc/tdc_block_cell.h"

namespace {
// Only sequential atoms treat these three ports as clocks; on a combinational atom they stay data
// inputs.
bool is_clock_port(int port) { return port == DB_CLOCK || port == DB_CLK0 || port == DB_CLK1; }

// For example, atom "r1" and port "clk" give "r1|clk".
std::string node_name(const CDB_ATOM_NODE* atom, const std::string& port) { return atom->get_name() + "|" + port; }

// An atom with any chain input or output is not a plain LUT, so its arc senses fall back to
// non-unate.
bool is_chain_input(int port) { return port == DB_CARRY_IN || port == DB_SHARE_IN; }
bool is_chain_output(int port) { return port == DB_SUM_OUT || port == DB_CARRY_OUT || port == DB_SHARE_OUT; }

// The mask is the function of a plain LUT's combinational output over its
// data inputs A..F. An arithmetic or extended LUT computes more than it says.
bool mask_is_the_function(const CDB_ATOM_NODE* atom) {
  if (atom->test_bit(CDB_ATOM_BITS_EXTENDED_LUT)) return false;
  for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    if (is_chain_input(iterm->get_port_type())) return false;
  for (const CDB_ATOM_OTERM* oterm : atom->oterms())
    if (is_chain_output(oterm->get_port_type())) return false;
  return true;
}
}  // namespace

// The data index is the port's offset from DB_DATAA, so DB_DATAA + 2 is input 2. Any output other
// than the combinational one, an index outside the mask, or a LUT whose mask is not its function
// gives non-unate.
int tdc_lut_arc_sense(const CDB_ATOM_ITERM* in, const CDB_ATOM_OTERM* out) {
  const CDB_ATOM_NODE* atom = in->get_my_node();
  const int input = in->get_port_type() - DB_DATAA;
  if (out->get_port_type() != DB_COMB_OUT || input < 0 || input >= CDB_LUTMASK::max_num_inputs ||
      !mask_is_the_function(atom))
    return TDB_EDGE_SENSE_NON_UNATE;
  const CDB_LUTMASK& mask = atom->get_lutmask();
  // An inverted input sees the signal before its inversion.
  const int inverted = in->is_inverted() ? 1 : 0;
  // When both tests hold, the positive sense wins because it is checked first.
  if (mask.is_positive_unate(input)) return TDB_EDGE_SENSE_POSITIVE ^ inverted;
  if (mask.is_negative_unate(input)) return TDB_EDGE_SENSE_NEGATIVE ^ inverted;
  return TDB_EDGE_SENSE_NON_UNATE;
}

// A null atom counts as having no timing, so callers may pass one unchecked.
bool tdc_has_timing(const CDB_ATOM_NODE* atom) {
  return atom && atom->is_alive() && !cdb_is_hierarchical(atom) && !atom->is_blackbox();
}

TDB_NODE* tdc_iterm_node(const TDB_NETLIST& tdb, const CDB_ATOM_ITERM* iterm) {
  return iterm ? tdb.get_tdb_node_from_iterm(iterm) : nullptr;
}

// Atoms are collected first so that every cell exists before any input is connected. Clocks come
// last because their source oterm must already have a node, which the assert checks.
void TDC_BUILDER::build_all(const CDB_ATOM_NETLIST& netlist, const std::vector<TDC_CLOCK_SPEC>& clocks) {
  std::vector<CDB_ATOM_NODE*> atoms;
  for (CDB_ATOM_NODE* atom : netlist.nodes(CDB_TRAVERSE::FLATTEN))
    if (tdc_has_timing(atom)) atoms.push_back(atom);
  for (CDB_ATOM_NODE* atom : atoms) build_cell(atom);
  for (CDB_ATOM_NODE* atom : atoms) connect_inputs(atom);
  for (const TDC_CLOCK_SPEC& clock : clocks) {
    TDB_NODE* source = m_tdb.get_tdb_node_from_oterm(clock.source);
    MSG_ASSERT(source != nullptr, "TDC");
    const int id = m_tdb.add_clock(clock.name, clock.period, source);
    // The waveform is written only when it differs from the defaults of rise 0 and fall -1. With
    // period 10000, rise 2000 and fall -1, the fall becomes 2000 + 5000 = 7000.
    if (clock.rise != 0 || clock.fall >= 0)
      m_tdb.set_clock_waveform(id, clock.rise, clock.fall >= 0 ? clock.fall : clock.rise + clock.period / 2);
    for (const TDC_IO_SPEC& io : clock.io) {
      // A pad's outputs get the input delay, except a node that is itself a clock source. Its
      // inputs get the output delay.
      for (const CDB_ATOM_OTERM* oterm : io.pad->oterms())
        if (TDB_NODE* node = m_tdb.get_tdb_node_from_oterm(oterm); node && !node->is_clock_source())
          m_tdb.set_input_delay(node, {id, io.delay});
      for (const CDB_ATOM_ITERM* iterm : io.pad->iterms())
        if (TDB_NODE* node = m_tdb.get_tdb_node_from_iterm(iterm))
          m_tdb.set_output_delay(node, {id, io.delay});
    }
  }
}

TDB_EDGE* TDC_BUILDER::arc(TDB_NODE* from, TDB_NODE* to, TDB_EDGE_TYPE type, int port, int slow_max,
                           int slow_min, int sense) {
  TDB_EDGE* e = m_tdb.create_edge(from, to, type, port, sense);
  write_delays(e, slow_max, slow_min);
  return e;
}

// Each corner takes the slow values scaled by its model, laid out as max, min, max, min in the
// four delay slots.
void TDC_BUILDER::write_delays(TDB_EDGE* edge, int slow_max, int slow_min) {
  const auto& corners = m_tdb.get_corner_manager().models_and_corners();
  for (const auto& [model, corner] : corners) {
    const int max = pti_scale_delay(slow_max, model->get_delay_scale());
    const int min = pti_scale_delay(slow_min, model->get_delay_scale());
    edge->set_4_delays({max, min, max, min}, corner);
  }
}

// The returned index is what CELL_PLAN::arc and the callers use to refer to this node.
int TDC_BUILDER::CELL_PLAN::add(const CELL_NODE& node) {
  nodes.push_back(node);
  return static_cast<int>(nodes.size()) - 1;
}

void TDC_BUILDER::CELL_PLAN::arc(int from, int to, TDB_EDGE_TYPE type, int port, int slow_max, int slow_min,
                                 int sense) {
  arcs.push_back({from, to, type, port, slow_max, slow_min, sense});
}

// Nodes are planned in the order inputs, then the keeper if any, then outputs. Clocked blocks hand
// the rest to their DSP or memory planner, which adds its own keepers and taps.
TDC_BUILDER::CELL_PLAN TDC_BUILDER::plan_cell(CDB_ATOM_NODE* atom) const {
  const PTI_FAMILY_DELAYS& d = pti_family_delays(m_family);
  CELL_PLAN plan;
  // A bypassed register is a wire: a data-to-output arc, no keeper, no clock edge.
  const bool bypassed = CUT_VIMO_UTIL::is_ff_bypassed(atom);
  const bool block = tdc_is_clocked_block(atom);
  const bool sequential = (atom->is_ff() && !bypassed) || block;

  std::vector<int> inputs, outputs;
  for (CDB_ATOM_ITERM* iterm : atom->iterms()) {
    CELL_NODE node{tdb_node_flag::INPUT_PIN, TDB_CELL_ROLE_INPUT};
    node.iterm = iterm;
    if (sequential && is_clock_port(iterm->get_port_type())) node.fanin_type = TDB_EDGE_FANIN_TYPE_CLOCK;
    inputs.push_back(plan.add(node));
  }
  // Only a non-block sequential atom gets this single keeper; -1 marks a combinational or bypassed
  // atom.
  const int keeper = sequential && !block ? plan.add({tdb_node_flag::REG_KEEPER, TDB_CELL_ROLE_KEEPER}) : -1;
  for (CDB_ATOM_OTERM* oterm : atom->oterms()) {
    CELL_NODE node{tdb_node_flag::OUTPUT_PIN, TDB_CELL_ROLE_OUTPUT};
    node.oterm = oterm;
    outputs.push_back(plan.add(node));
  }

  if (block) {
    if (atom->is_mac())
      plan_dsp_block(atom, inputs, outputs, plan);
    else
      plan_memory_block(atom, inputs, outputs, plan);
    return plan;
  }
  if (keeper >= 0) {
    const int tsu = d.tsu, th = d.th;
    const int tco = pti_register_tco(d, atom);
    // The register's own setting, where its class puts it on the arc; the
    // row clock's shows on the connection into the clock pin.
    const int clock_delay = pti_clock_arc_delay(atom);
    for (int in : inputs) {
      const CDB_ATOM_ITERM* iterm = plan.nodes[in].iterm;
      const int port = iterm->get_port_type();
      if (plan.nodes[in].fanin_type == TDB_EDGE_FANIN_TYPE_CLOCK) {
        // An inverted clock input clocks on the falling edge.
        plan.arc(in, keeper, TDB_EDGE_TYPE_CLOCK, port, clock_delay, clock_delay, iterm->is_inverted());
      } else
        plan.arc(in, keeper, TDB_EDGE_TYPE_CELL, port, tsu, -th);
    }
    // Output arcs launch from the keeper under DB_CLOCK, with the minimum derived from tco.
    for (int out : outputs) plan.arc(keeper, out, TDB_EDGE_TYPE_CELL, DB_CLOCK, tco, pti_min_of_max(tco));
    return plan;
  }
  // Combinational path: each input gets one delay chosen by atom kind, with d.io when no kind
  // matches. That delay is applied to every output the input feeds.
  for (int in : inputs) {
    const CDB_ATOM_ITERM* iterm = plan.nodes[in].iterm;
    const int port = iterm->get_port_type();
    int delay = d.io;
    if (bypassed) {
      if (port != DB_DATA_IN) continue;  // its clock drives nothing
      delay = 0;
    } else if (atom->is_lcell_comb())
      delay = lut_input_delay(iterm);
    else if (atom->is_mac())
      delay = pti_dsp_span(pti_dsp_delays(m_family), -1, PTI_DSP_OUTPUT_LEVEL);
    else if (atom->is_fp_mac() || atom->is_ram() || atom->is_lutram())
      delay = d.dsp_arc;
    else if (atom->is_clkbuf())
      delay = d.clkbuf;
    // An arc exists only where the atom reports that this input feeds this output.
    for (int out : outputs)
      if (atom->iterm_feeds_oterm(iterm, plan.nodes[out].oterm)) {
        // Only LUTs compute a sense; every other atom's arcs get 0.
        const int sense = atom->is_lcell_comb() ? tdc_lut_arc_sense(iterm, plan.nodes[out].oterm) : 0;
        plan.arc(in, out, TDB_EDGE_TYPE_CELL, port, delay, pti_min_of_max(delay), sense);
      }
  }
  return plan;
}

TDB_NETLIST_CELL* TDC_BUILDER::build_cell(CDB_ATOM_NODE* atom) {
  if (!tdc_has_timing(atom)) return nullptr;
  const CELL_PLAN plan = plan_cell(atom);
  TDB_NETLIST_CELL* cell = m_tdb.create_cell(static_cast<int>(atom->get_id()), atom);
  std::vector<TDB_NODE*> nodes;
  for (const CELL_NODE& node : plan.nodes) {
    TDB_NODE_SPEC spec;
    spec.flags = node.flags;
    spec.atom = atom;
    spec.iterm = node.iterm;
    spec.oterm = node.oterm;
    spec.fanin_type = node.fanin_type;
    // Pins take their port names and a plain keeper is "keeper". A DSP clock tap is "clock_<pin>",
    // and a block keeper is "keeper<level>_<pin>", so level 3 on pin "clk0" gives "keeper3_clk0".
    if (node.iterm)
      spec.name = node_name(atom, node.iterm->get_wysiwyg_port_name());
    else if (node.oterm)
      spec.name = node_name(atom, node.oterm->get_wysiwyg_port_name());
    else if (!node.clock_pin)
      spec.name = node_name(atom, "keeper");
    else if (node.role == TDB_CELL_ROLE_BURIED)
      spec.name = node_name(atom, "clock_" + node.clock_pin->get_wysiwyg_port_name());
    else
      spec.name = node_name(atom, "keeper" + (node.level >= 0 ? std::to_string(node.level) : std::string()) + "_" +
                                      node.clock_pin->get_wysiwyg_port_name());
    // nodes stays parallel to plan.nodes, so each planned arc's indices pick its endpoints
    // directly.
    nodes.push_back(m_tdb.create_node(spec, cell, node.role));
  }
  for (const CELL_ARC& a : plan.arcs)
    arc(nodes[a.from], nodes[a.to], a.type, a.port, a.slow_max, a.slow_min, a.sense);
  return cell;
}

// Only senses change here, written where they differ; delays stay as they are.
void TDC_BUILDER::refresh_lut_senses(const CDB_ATOM_NODE* atom) {
  const TDB_NETLIST_CELL* cell = m_tdb.get_cell_from_atom_id(static_cast<int>(atom->get_id()));
  if (!cell || !atom->is_lcell_comb()) return;
  for (int id : cell->input_ids()) {
    const TDB_NODE* in = m_tdb.get_node(id);
    if (!in) continue;
    for (TDB_EDGE* arc : in->fanout_edges()) {
      const int sense = tdc_lut_arc_sense(in->get_iterm(), arc->get_dst_node()->get_oterm());
      if (arc->get_sense() != sense) arc->set_sense(sense);
    }
  }
}

// The sink's hop chain is followed to its root. When the root is not this driver's oterm, false
// lets the caller fall back to the estimate. Hop delays are summed in double per corner and stored
// as float.
bool TDC_BUILDER::write_routed_delays(TDB_EDGE* edge, const CDB_ATOM_OTERM* driver, const CDB_ATOM_ITERM* sink) {
  const TDB_RE_HOP_MANAGER& hops = m_tdb.get_re_hop_manager();
  const int first = hops.get_re_hop_for_iterm(sink);
  if (first == TDB_RE_HOP_MANAGER::INVALID_ID) return false;
  int root = first;
  while (hops.get_parent(root) != TDB_RE_HOP_MANAGER::INVALID_ID) root = hops.get_parent(root);
  if (hops.get_oterm_for_re_hop(root) != driver) return false;
  const auto& corners = m_tdb.get_corner_manager().models_and_corners();
  const bool clock = is_clock_port(sink->get_port_type());
  for (const auto& [model, corner] : corners) {
    // A clock sink's hops are rewritten first, so the sum below reads the ideal clock values.
    if (clock) write_clock_hops(first, sink, model->get_delay_scale(), m_tdb.get_re_hop_delays(corner));
    const TDB_RE_HOP_DELAYS& delays = m_tdb.get_re_hop_delays(corner);
    double sum[4] = {0, 0, 0, 0};
    for (int hop = first; hop != TDB_RE_HOP_MANAGER::INVALID_ID; hop = hops.get_parent(hop))
      for (int k = 0; k < 4; ++k) sum[k] += delays.get_re_hop(hop).delays[k];
    const float total[4] = {float(sum[0]), float(sum[1]), float(sum[2]), float(sum[3])};
    edge->set_4_delays(tdb_re_hop_to_edge_order(total), corner);
  }
  return true;
}

// The pin-hop delay goes on the first hop only. The row-clock delay goes on the hop whose gid
// names the row clock, or on the first hop when no hop in the chain does. For example, pin delay
// 30 and row delay 100 with the row clock absent give the first hop 130 ps, scaled, and every
// other hop 0. Values are converted from ps to seconds.
void TDC_BUILDER::write_clock_hops(int first, const CDB_ATOM_ITERM* sink, double scale, TDB_RE_HOP_DELAYS& delays) {
  const TDB_RE_HOP_MANAGER& hops = m_tdb.get_re_hop_manager();
  const auto [rowclock, rowclock_delay] = pti_rowclock_of(sink);
  bool on_row = false;
  for (int hop = first; hop != TDB_RE_HOP_MANAGER::INVALID_ID; hop = hops.get_parent(hop))
    on_row = on_row || (rowclock != -1 && hops.get_gid(hop) == unsigned(rowclock));
  // A clock route is ideal: only the settings show, the row clock's on its
  // hop (on the first hop of a chain that still names the row clock it left).
  for (int hop = first; hop != TDB_RE_HOP_MANAGER::INVALID_ID; hop = hops.get_parent(hop)) {
    int slow = hop == first ? pti_clock_pin_hop_delay(sink) : 0;
    if (on_row ? rowclock != -1 && hops.get_gid(hop) == unsigned(rowclock) : hop == first) slow += rowclock_delay;
    const float seconds = static_cast<float>(pti_scale_delay(slow, scale)) * 1e-12f;
    TDB_RE_HOP value;
    for (float& d : value.delays) d = seconds;
    delays.set_re_hop(hop, value);
  }
}

int TDC_BUILDER::lut_input_delay(const CDB_ATOM_ITERM* iterm) const {
  const PTI_FAMILY_DELAYS& d = pti_family_delays(m_family);
  const int port = iterm->get_port_type();
  // Ports outside DATAA..DATAH, such as chain inputs, take the carry delay.
  if (port < DB_DATAA || port > DB_DATAH) return d.carry_in_out;
  // A data input's delay is its physical pin's: the rotated one when saved.
  const int pin = pti_lut_pin_of(iterm, PTI_DEM_MISC::get_rotated_lut_input(iterm, m_family));
  return d.lut_input[pin >= 0 ? pin : port - DB_DATAA];
}

// A pin change alters both the routed connection and the cell-arc delay, so both are rewritten;
// arc senses are left alone.
void TDC_BUILDER::refresh_lut_input(const CDB_ATOM_ITERM* iterm) {
  TDB_NODE* node = tdc_iterm_node(m_tdb, iterm);
  if (!node || !iterm->get_my_node()->is_lcell_comb()) return;
  if (TDB_EDGE* ic = m_tdb.get_ic_edge_to_iterm(iterm)) write_ic_delays(ic, ic->get_src_node()->get_oterm(), iterm);
  const int delay = lut_input_delay(iterm);
  for (TDB_EDGE* arc : node->fanout_edges()) write_delays(arc, delay, pti_min_of_max(delay));
}

void TDC_BUILDER::write_ic_delays(TDB_EDGE* edge, const CDB_ATOM_OTERM* driver, const CDB_ATOM_ITERM* sink) {
  if (write_routed_delays(edge, driver, sink)) return;
  const int max = pti_connection_max_delay(m_family, pti_describe_connection(driver, sink));
  write_delays(edge, max, pti_min_of_max(max));
}

TDB_EDGE* TDC_BUILDER::create_ic_edge(TDB_NODE* src, TDB_NODE* dst, const CDB_ATOM_OTERM* driver,
                                      const CDB_ATOM_ITERM* sink) {
  TDB_EDGE* e = m_tdb.create_edge(src, dst, TDB_EDGE_TYPE_INTERCONNECT, TDB_IC_PORT_TYPE);
  write_ic_delays(e, driver, sink);
  return e;
}

// An input that already has an interconnect edge is skipped, so repeated calls create no
// duplicates. Inputs whose driver has no node stay unconnected.
void TDC_BUILDER::connect_inputs(const CDB_ATOM_NODE* atom) {
  for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
    TDB_NODE* dst = tdc_iterm_node(m_tdb, iterm);
    const CDB_ATOM_OTERM* driver = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    TDB_NODE* src = m_tdb.get_tdb_node_from_oterm(driver);
    if (!dst || !src || m_tdb.get_ic_edge_to_iterm(iterm)) continue;
    create_ic_edge(src, dst, driver, iterm);
  }
}

// Old interconnect edges are collected before deletion, so the fanout list is not changed while it
// is walked. Each load then loses any incoming interconnect edge from another driver, which leaves
// it a single one, from this oterm.
void TDC_BUILDER::connect_fanout(const CDB_ATOM_OTERM* oterm) {
  TDB_NODE* src = m_tdb.get_tdb_node_from_oterm(oterm);
  if (!src) return;
  std::vector<TDB_EDGE*> old;
  for (TDB_EDGE* e : src->fanout_edges())
    if (e->is_interconnect()) old.push_back(e);
  for (TDB_EDGE* e : old) m_tdb.delete_edge(e);
  for (const CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN)) {
    TDB_NODE* dst = tdc_iterm_node(m_tdb, load);
    if (!dst) continue;
    if (TDB_EDGE* other = m_tdb.get_ic_edge_to_iterm(load)) m_tdb.delete_edge(other);
    create_ic_edge(src, dst, oterm, load);
  }
}

// The old cell goes first. When the atom no longer has timing, build_cell returns null and the
// atom is left with no cell. Otherwise its inputs and every output's fanout are reconnected.
void TDC_BUILDER::rebuild_atom(CDB_ATOM_NODE* atom) {
  remove_atom(atom->get_id());
  if (!build_cell(atom)) return;
  connect_inputs(atom);
  for (const CDB_ATOM_OTERM* oterm : atom->oterms()) connect_fanout(oterm);
}

void TDC_BUILDER::remove_atom(unsigned atom_id) { m_tdb.remove_cell(static_cast<int>(atom_id)); }
