// The region a retiming move's Verilog dump holds: the keys' atoms and their
// registers with what they feed (forward) or with the logic behind the
// synchronous controls a demux may absorb (backward), and what drives the
// keys.
#include <algorithm>

#include "cdb/cdb_atom_node.h"
#include "design/vesk_node_kind.h"
#include "retime/vesk_rtm_flop.h"
#include "retime/vesk_rtm_state.h"

namespace {
// `source` also feeds, through a sink other than `except`, the data input of
// a register of its own netlist.
bool feeds_other_register_data(const CDB_ATOM_OTERM* source, const CDB_ATOM_ITERM* except) {
  const CDB_ATOM_NETLIST* netlist = source->get_my_node()->get_parent_netlist();
  for (const CDB_ATOM_ITERM* sink : source->fanout()) {
    const CDB_ATOM_NODE* atom = sink->get_my_node();
    if (sink != except && sink->is_used_as(DB_DATA_IN) && atom->is_ff() && atom->get_parent_netlist() == netlist)
      return true;
  }
  return false;
}

// An I/O pad stays out: the dumper grows no cone from a pad, and the pad's
// net is a port of the region anyway.
void add(std::vector<CDB_ATOM_NODE*>& atoms, CDB_ATOM_NODE* atom) {
  if (atom && !atom->is_io_pad() && std::find(atoms.begin(), atoms.end(), atom) == atoms.end()) atoms.push_back(atom);
}

// The logic behind a register's inputs other than its clock and clear.
void add_control_logic(const VESK_RTM_FLOP& flop, const CDB_ATOM_NODE* key_atom, std::vector<CDB_ATOM_NODE*>& atoms) {
  for (const CDB_ATOM_ITERM* iterm : flop.m_atom->iterms()) {
    if (iterm->is_used_as(DB_CLOCK) || iterm->is_used_as(DB_ACLR)) continue;
    const CDB_ATOM_OTERM* source = iterm->get_source();
    CDB_ATOM_NODE* atom = source ? source->get_my_node() : nullptr;
    if (!atom || atom == key_atom) continue;
    if (iterm->is_used_as(DB_DATA_IN) && atom->is_lcell_comb() && !vesk_is_arith_lcell(atom) &&
        !atom->test_bit(CDB_ATOM_BITS_EXTENDED_LUT)) {
      add(atoms, atom);
      for (const CDB_ATOM_ITERM* input : atom->iterms())
        if (const CDB_ATOM_OTERM* behind = input->get_source(); behind && feeds_other_register_data(behind, input))
          add(atoms, behind->get_my_node());
    } else if (feeds_other_register_data(source, iterm)) {
      add(atoms, atom);
    }
  }
}
}  // namespace

CDB_ATOM_OTERM* vesk_rtm_dump_region(
    const std::map<CDB_ATOM_OTERM*, std::vector<VESK_RTM_FLOP*>, VESK_RTM_KEY_LESS>& rtm_flops, bool forward,
    std::vector<CDB_ATOM_NODE*>& atoms) {
  CDB_ATOM_OTERM* clock = nullptr;
  for (const auto& [key, flops] : rtm_flops) {
    CDB_ATOM_NODE* key_atom = key->get_my_node();
    add(atoms, key_atom);
    for (const VESK_RTM_FLOP* flop : flops) {
      add(atoms, flop->m_atom);
      if (!clock)
        if (const CDB_ATOM_ITERM* pin = flop->m_atom->get_input_term_by_type(DB_CLOCK)) clock = pin->get_source();
    }
    if (forward) {
      for (const CDB_ATOM_OTERM* out : key_atom->oterms()) {
        if (out->is_used_as(DB_CARRY_OUT) || out->is_used_as(DB_SHARE_OUT)) continue;
        for (const CDB_ATOM_ITERM* sink : out->fanout(CDB_TRAVERSE::FLATTEN)) add(atoms, sink->get_my_node());
      }
    } else {
      for (const VESK_RTM_FLOP* flop : flops)
        if (flop->has_synchronous_controls()) add_control_logic(*flop, key_atom, atoms);
    }
    for (const CDB_ATOM_ITERM* iterm : key_atom->iterms()) {
      if (iterm->is_used_as(DB_CARRY_IN) || iterm->is_used_as(DB_SHARE_IN)) continue;
      if (const CDB_ATOM_OTERM* source = iterm->get_source()) add(atoms, source->get_my_node());
    }
  }
  return clock;
}
