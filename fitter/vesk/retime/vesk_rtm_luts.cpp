/*
 * Classifies single-input LUTs and removes buffer LUTs. vesk_get_single_lut_input finds the one
 * connected data input. single_input_bits reads the mask at that input's low and high values, and
 * vesk_is_inverter_lut and vesk_is_buffer_lut compare those two bits. The modify tests ask the
 * design with every retime check set. Buffer removal uses them to hand each buffer's loads to its
 * driver and then delete the buffer, but only before routing.
 */
#include "retime/vesk_rtm_luts.h"

#include <utility>

#include "amm/amm_atom_mod_ops.h"
#include "cdb/cdb_atom_node.h"
#include "cut/cut_lcell_util.h"
#include "design/vesk_node_kind.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "util/vesk_message.h"
#include "zcu/cdb_db_entries.h"

namespace {
// The LUT's output for its single data input's driver low and high; false
// for other atoms. An input read inverted swaps the two mask bits.
bool single_input_bits(const CDB_ATOM_NODE* node, bool& low_bit, bool& zero_bit) {
  unsigned type = 0;
  if (!vesk_get_single_lut_input(node, &type)) return false;
  const uint64_t mask = CUT_LCELL_UTIL::get_lutmask(node);
  // The input's offset from DATAA selects the mask bit: DATAC, offset 2, reads bit 1<<2 = 4, while
  // bit 0 is the all-low entry.
  low_bit = (mask >> (1u << (type - DB_DATAA))) & 1;
  zero_bit = mask & 1;
  if (node->get_input_term_by_type(static_cast<int>(type))->is_inverted()) std::swap(low_bit, zero_bit);
  return true;
}

// Before routing there is no routing object and nothing is routed; the moves
// run only then, so a routed design keeps its buffers.
bool is_routed() {
  const CDB_CHIP_DB_ENTRY* chip = VESK_DESIGN::Get()->m_chip_db_entry;
  return chip && chip->get_routing();
}
}  // namespace

bool vesk_get_single_lut_input(const CDB_ATOM_NODE* node, unsigned* type) {
  if (!node || !node->is_lcell_comb()) return false;
  const CDB_ATOM_ITERM* single = nullptr;
  for (const CDB_ATOM_ITERM* iterm : node->iterms()) {
    if (!iterm->is_connected()) continue;
    // A second connected input rejects the LUT, and so does a sole input outside DATAA to DATAF.
    if (single) return false;
    single = iterm;
  }
  if (!single || single->get_port_type() < DB_DATAA || single->get_port_type() > DB_DATAF) return false;
  if (type) *type = static_cast<unsigned>(single->get_port_type());
  return true;
}

bool vesk_is_inverter_lut(const CDB_ATOM_NODE* node) {
  bool low = false, zero = false;
  // A LUT whose two bits are equal is constant and is neither an inverter nor a buffer.
  return single_input_bits(node, low, zero) && low && !zero;
}

bool vesk_is_buffer_lut(const CDB_ATOM_NODE* node) {
  bool low = false, zero = false;
  return single_input_bits(node, low, zero) && !low && zero;
}

bool vesk_rtm_may_modify(CDB_ATOM_NODE* atom) {
  VESK_MOD_CHECK request;
  request.op = AMM_OP_RETIME;
  request.check_slm = request.check_a2c = request.check_vimo = request.check_bypassed = true;
  request.strict_timing_dont_touch = true;
  return !VESK_DESIGN::Get()->cannot_modify_node(atom, request);
}

bool vesk_rtm_is_modifiable_lut(CDB_ATOM_NODE* atom) {
  return atom && atom->is_lcell_comb() && !vesk_is_arith_lcell(atom) && vesk_rtm_may_modify(atom);
}

int vesk_rtm_remove_buffers(const std::vector<CDB_ATOM_NODE*>& luts) {
  // A routed design is left untouched, and the function returns 0.
  if (is_routed()) return 0;
  VESK_AMU* amu = VESK_AMU::Get();
  int removed = 0;
  for (CDB_ATOM_NODE* lut : luts) {
    if (vesk_is_arith_lcell(lut) || lut->test_bit(CDB_ATOM_BITS_EXTENDED_LUT) || !vesk_is_buffer_lut(lut)) continue;
    unsigned type = 0;
    // The result is ignored because vesk_is_buffer_lut has already confirmed the single input.
    vesk_get_single_lut_input(lut, &type);
    CDB_ATOM_OTERM* driver = lut->get_input_term_by_type(static_cast<int>(type))->get_source();
    // A buffer without a combinational output is still deleted and counted.
    if (CDB_ATOM_OTERM* out = lut->get_output_term_by_type(DB_COMB_OUT)) {
      const std::vector<CDB_ATOM_ITERM*> loads(out->begin_iterm_fanout(), out->end_iterm_fanout());
      amu->change_iterms_source(loads, driver);
    }
    amu->delete_atom(lut);
    ++removed;
  }
  if (removed > 0) vesk_print_rtm_message(1, "GobbleBuffers: Cleaned %d buffers.", removed);
  return removed;
}
