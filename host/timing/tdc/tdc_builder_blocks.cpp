// The timing cells of clocked DSP and memory blocks (docs/dsp.md).
#include <map>
#include <set>
#include <utility>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "pti/pti_delay_model.h"
#include "tdc/tdc_block_cell.h"
#include "tdc/tdc_builder.h"

void TDC_BUILDER::plan_memory_block(CDB_ATOM_NODE* atom, const std::vector<int>& inputs,
                                    const std::vector<int>& outputs, CELL_PLAN& plan) const {
  const PTI_FAMILY_DELAYS& d = pti_family_delays(m_family);
  // One keeper per clock pin; blocks ignore the register clock-delay
  // setting (a delayed row clock shows on the connection into the pin).
  const int tco = atom->is_fp_mac() ? d.dsp_arc : d.ram_tco;
  std::map<const CDB_ATOM_ITERM*, int> keepers;
  for (int in : inputs) {
    const CELL_NODE pin = plan.nodes[in];
    if (pin.fanin_type != TDB_EDGE_FANIN_TYPE_CLOCK) continue;
    CELL_NODE node{tdb_node_flag::MEM_KEEPER, TDB_CELL_ROLE_KEEPER};
    node.clock_pin = pin.iterm;
    keepers[pin.iterm] = plan.add(node);
    plan.arc(in, keepers[pin.iterm], TDB_EDGE_TYPE_CLOCK, pin.iterm->get_port_type(), 0, 0, pin.iterm->is_inverted());
  }
  for (int in : inputs) {
    const CDB_ATOM_ITERM* iterm = plan.nodes[in].iterm;
    if (!keepers.count(iterm))
      plan.arc(in, keepers.at(tdc_memory_capture_pin(atom, iterm)), TDB_EDGE_TYPE_CELL, iterm->get_port_type(),
               d.ram_tsu, -d.ram_th);
  }
  if (const CDB_ATOM_ITERM* pin = tdc_memory_launch_pin(atom))
    for (int out : outputs) plan.arc(keepers.at(pin), out, TDB_EDGE_TYPE_CELL, DB_CLOCK, tco, pti_min_of_max(tco));
}

void TDC_BUILDER::plan_dsp_block(CDB_ATOM_NODE* atom, const std::vector<int>& inputs, const std::vector<int>& outputs,
                                 CELL_PLAN& plan) const {
  const PTI_DSP_DELAYS& d = pti_dsp_delays(m_family);
  // Each clock pin has one clock arc, into its tap; the tap clocks every
  // keeper on that pin, so a delay written on the pin's arc moves them all.
  std::map<const CDB_ATOM_ITERM*, int> taps;
  for (int in : inputs) {
    const CELL_NODE pin = plan.nodes[in];
    if (pin.fanin_type != TDB_EDGE_FANIN_TYPE_CLOCK) continue;
    CELL_NODE tap{0, TDB_CELL_ROLE_BURIED};
    tap.clock_pin = pin.iterm;
    tap.fanin_type = TDB_EDGE_FANIN_TYPE_CLOCK;
    taps[pin.iterm] = plan.add(tap);
    plan.arc(in, taps[pin.iterm], TDB_EDGE_TYPE_CLOCK, pin.iterm->get_port_type(), 0, 0, pin.iterm->is_inverted());
  }
  // A keeper per register level and clock pin, made when first used.
  std::map<std::pair<int, const CDB_ATOM_ITERM*>, int> keepers;
  std::vector<int> made;  // in creation order
  auto keeper = [&](const TDC_DSP_STAGE& stage) {
    auto [it, fresh] = keepers.try_emplace({stage.level, stage.pin}, -1);
    if (fresh) {
      CELL_NODE node{tdb_node_flag::MEM_KEEPER, TDB_CELL_ROLE_KEEPER};
      node.clock_pin = stage.pin;
      node.level = stage.level;
      it->second = plan.add(node);
      made.push_back(it->second);
      plan.arc(taps.at(stage.pin), it->second, TDB_EDGE_TYPE_CLOCK, stage.pin->get_port_type(), 0, 0);
    }
    return it->second;
  };
  // The arithmetic between two points (a keeper launches with its clock to
  // output and captures with its setup and hold), each pair once.
  std::set<std::pair<int, int>> linked;
  auto link = [&](int from, int from_level, int to, int to_level, int port) {
    if (!linked.insert({from, to}).second) return;
    const bool launch = plan.nodes[from].role == TDB_CELL_ROLE_KEEPER;
    const bool capture = plan.nodes[to].role == TDB_CELL_ROLE_KEEPER;
    const int path = (launch ? d.tco : 0) + pti_dsp_span(d, from_level, to_level);
    plan.arc(from, to, TDB_EDGE_TYPE_CELL, launch ? int(DB_CLOCK) : port, path + (capture ? d.tsu : 0),
             pti_min_of_max(path) - (capture ? d.th : 0));
  };
  // The output registers: a keeper each, launching its output.
  std::vector<int> output_keepers;
  for (int out : outputs) {
    const CDB_ATOM_ITERM* pin = tdc_dsp_output_pin(atom, plan.nodes[out].oterm);
    output_keepers.push_back(pin ? keeper({3, pin}) : -1);
    if (pin) link(output_keepers.back(), 3, out, PTI_DSP_OUTPUT_LEVEL, DB_CLOCK);
  }
  std::vector<int> controls;
  for (int in : inputs) {
    const CDB_ATOM_ITERM* iterm = plan.nodes[in].iterm;
    const int port = iterm->get_port_type();
    if (taps.count(iterm)) continue;
    if (tdc_dsp_is_register_control(port)) {
      controls.push_back(in);
      continue;
    }
    // Through its registered levels, then to every output or its register.
    int from = in, from_level = -1;
    for (const TDC_DSP_STAGE& stage : tdc_dsp_input_stages(atom, iterm)) {
      const int to = keeper(stage);
      link(from, from_level, to, stage.level, port);
      from = to;
      from_level = stage.level;
    }
    for (size_t k = 0; k < outputs.size(); ++k) {
      if (output_keepers[k] >= 0)
        link(from, from_level, output_keepers[k], 3, port);
      else
        link(from, from_level, outputs[k], PTI_DSP_OUTPUT_LEVEL, port);
    }
  }
  // Enables and clears act on every register straight from the block's
  // edge; a block with no register passes them to its outputs.
  for (int in : controls) {
    const int port = plan.nodes[in].iterm->get_port_type();
    for (int node : made) link(in, -1, node, 0, port);
    if (made.empty())
      for (int out : outputs) link(in, -1, out, PTI_DSP_OUTPUT_LEVEL, port);
  }
}
