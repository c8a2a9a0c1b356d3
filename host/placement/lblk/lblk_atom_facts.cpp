// The one place the legality library reads the atom netlist.
#include "cdb/cdb_atom_node.h"
#include "cga/cga.h"
#include "lblk/lblk_cell.h"
#include "lblk/lblk_geometry.h"
#include "lblk/lblk_rules.h"

LBLK_CELL lblk_describe(const CDB_ATOM_NODE* atom) {
  LBLK_CELL cell;
  // The record hands the atom back to callers that hold it mutable.
  cell.m_atom = const_cast<CDB_ATOM_NODE*>(atom);
  // The first match wins: combinational, then register, then LUT-RAM, else OTHER.
  cell.m_kind = atom->is_lcell_comb() ? LBLK_CELL_KIND::LUT
                : atom->is_ff()       ? LBLK_CELL_KIND::REGISTER
                : atom->is_lutram()   ? LBLK_CELL_KIND::COLUMN
                                      : LBLK_CELL_KIND::OTHER;
  // Either a carry input or a carry output marks the LUT as arithmetic.
  cell.m_arithmetic = atom->is_lcell_comb() && (atom->get_input_term_by_type(DB_CARRY_IN) ||
                                                atom->get_output_term_by_type(DB_CARRY_OUT));
  // Only registers get a clock-delay index; every other kind keeps 0.
  if (atom->is_ff()) cell.m_clock_delay = cga_get_clock_delay_index(atom);
  for (CDB_ATOM_ITERM* iterm : atom->iterms()) {
    const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::LOCAL);
    // Inputs without a local source are left out, which keeps LBLK_INPUT::m_source non-null.
    if (!source) continue;
    cell.m_inputs.push_back(
        {iterm, iterm->get_port_type(), source, source->get_my_node(), iterm->is_global(), iterm->get_port_index()});
  }
  return cell;
}

bool lblk_takes_dedicated_path(const std::vector<CDB_ATOM_NODE*>& slots, int slot) {
  const CDB_ATOM_NODE* reg = slots[slot];
  const CDB_ATOM_ITERM* d = reg && reg->is_ff() ? reg->get_input_term_by_type(DB_DATA_IN) : nullptr;
  const CDB_ATOM_OTERM* source = d ? d->get_source() : nullptr;
  // When `slot` is itself a LUT slot, this is the same atom, which the check below rejects.
  const CDB_ATOM_NODE* own_lut = slots[lblk_half_lut_slot(slot)];
  // True only if the register's data input is driven by the LUT atom of its own half-ALE.
  return source && own_lut && own_lut != reg && source->get_my_node() == own_lut;
}

std::string lblk_atom_name(const CDB_ATOM_NODE* atom) { return atom->get_name(); }
