// Registers that read their data input inverted (the register packer writes
// such inputs). A register moved across a cell takes its inversion along:
// forward, the cell's mask takes it at the input the register fed; backward,
// the LUT computes the complement for registers that all read it inverted.
// A move that cannot carry an inversion is no candidate.
#include "cdb/cdb_atom_node.h"
#include "cut/cut_lcell_util.h"
#include "ffv/ffv.h"
#include "h/vesk_amu.h"
#include "retime/vesk_retime.h"
#include "retime/vesk_retime_init_state.h"
#include "retime/vesk_rtm_device.h"
#include "util/vesk_message.h"

namespace {
// True for the data input of a register; both polarity checks count only these loads and ignore
// every other kind of load.
bool is_register_data(const CDB_ATOM_ITERM* load) {
  return load->get_port_type() == DB_DATA_IN && load->get_my_node()->is_ff();
}
}  // namespace

// Forward check: every non-carry, non-share input whose driver is a register reading its data
// inverted must let the device fold that inversion into this cell's mask. The folded mask and
// restructure flag are locals that are thrown away, so only the yes/no answer is used. The first
// refusal answers false.
bool vesk_rtm_cell_takes_fanin_inversions(const VESK_RTM_DEVICE& device, const CDB_ATOM_NODE* cell) {
  const unsigned long long mask = CUT_LCELL_UTIL::get_lutmask(cell);
  for (const CDB_ATOM_ITERM* input : cell->iterms()) {
    const CDB_ATOM_OTERM* driver = input->get_source();
    if (!driver || input->is_used_as(DB_CARRY_IN) || input->is_used_as(DB_SHARE_IN)) continue;
    if (!vesk_rtm_reads_data_inverted(driver->get_my_node())) continue;
    unsigned long long folded = mask;
    bool restructure = false;
    if (!device.absorb_iterm_inversion(input, &restructure, &folded)) return false;
  }
  return true;
}

// Backward check: all-plain register loads, or no register loads at all, need nothing. Mixed
// polarity can't be served by a single complemented LUT. An all-inverted fanout is refused on a
// sum output, or when any other load can't flip its own pin, because fold_fanout_inversions flips
// every load.
bool vesk_rtm_output_takes_fanout_inversions(const CDB_ATOM_OTERM* out) {
  const VESK_RTM_DATA_POLARITY polarity = vesk_rtm_data_polarity(out);
  if (polarity == VESK_RTM_DATA_POLARITY::MIXED) return false;
  if (polarity != VESK_RTM_DATA_POLARITY::INVERTED) return true;
  if (out->is_used_as(DB_SUM_OUT)) return false;
  for (const CDB_ATOM_ITERM* load : out->fanout())
    if (!is_register_data(load) && !vesk_rtm_can_invert_pin(load)) return false;
  return true;
}

bool vesk_rtm_reads_data_inverted(const CDB_ATOM_NODE* reg) {
  if (!reg->is_ff()) return false;
  const CDB_ATOM_ITERM* data = reg->get_input_term_by_type(DB_DATA_IN);
  return data && data->get_source() && data->is_inverted();
}

// Example: two register loads, one inverted and one plain, give MIXED. A fanout with no register
// data loads gives NONE.
VESK_RTM_DATA_POLARITY vesk_rtm_data_polarity(const CDB_ATOM_OTERM* out) {
  bool plain = false, inverted = false;
  for (const CDB_ATOM_ITERM* load : out->fanout()) {
    if (!is_register_data(load)) continue;
    (load->is_inverted() ? inverted : plain) = true;
  }
  if (plain && inverted) return VESK_RTM_DATA_POLARITY::MIXED;
  if (inverted) return VESK_RTM_DATA_POLARITY::INVERTED;
  return plain ? VESK_RTM_DATA_POLARITY::PLAIN : VESK_RTM_DATA_POLARITY::NONE;
}

// Stops at the first cell that refuses. The message always reports the first cell's node id,
// whichever cell failed.
bool VESK_RETIME::carries_data_inversions(const std::vector<CDB_ATOM_OTERM*>& cells, bool forward) {
  for (const CDB_ATOM_OTERM* out : cells) {
    if (forward ? vesk_rtm_cell_takes_fanin_inversions(*m_device, out->get_my_node())
                : vesk_rtm_output_takes_fanout_inversions(out))
      continue;
    ++m_num_inversion_skips;
    vesk_print_rtm_message(m_settings.m_msg_level,
                           "%s[%8d]: a register's inverted data input cannot move across the cell.",
                           forward ? "FwdSkipped" : "BwdSkipped", static_cast<int>(cells.front()->get_my_node()->get_id()));
    return false;
  }
  return true;
}

void VESK_RETIME::fold_fanout_inversions(CDB_ATOM_OTERM* lut_out) {
  // The whole mask is complemented, so the LUT now computes the inverse. Each load's pin is then
  // flipped back, which keeps every load's view of the value unchanged.
  if (vesk_rtm_data_polarity(lut_out) != VESK_RTM_DATA_POLARITY::INVERTED) return;
  CDB_ATOM_NODE* lut = lut_out->get_my_node();
  VESK_AMU::Get()->set_lutmask(lut, ~CUT_LCELL_UTIL::get_lutmask(lut));
  if (m_hint_mgr && m_hint_mgr->is_on())
    m_hint_mgr->make_pending_hint_inversion(lut->get_instance_name()->get_hpath_to_root());
  // A snapshot of the fanout, taken before any pin is flipped.
  const std::vector<CDB_ATOM_ITERM*> loads(lut_out->begin_iterm_fanout(), lut_out->end_iterm_fanout());
  for (CDB_ATOM_ITERM* load : loads) vesk_rtm_invert_pin(load);
}
