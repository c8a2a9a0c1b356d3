// Registers the router duplicated ("...DUPLICATE", in the partner slot of
// their original) folded back: the copy's loads move to its partner and the
// copy goes, through the modification context like every other edit.
#include <string>
#include <vector>

#include "amm/amm_atom_mod_ops.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "design/vesk_node_kind.h"
#include "design/vesk_terminals.h"
#include "cdb/cdb_types.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "place/lab_manager.h"
#include "util/vesk_message.h"

namespace {

constexpr char DUPLICATE_SUFFIX[] = "DUPLICATE";
constexpr size_t DUPLICATE_SUFFIX_LENGTH = sizeof(DUPLICATE_SUFFIX) - 1;

bool is_router_duplicate_name(const std::string& hpath) {
  return hpath.size() > DUPLICATE_SUFFIX_LENGTH &&
         hpath.compare(hpath.size() - DUPLICATE_SUFFIX_LENGTH, DUPLICATE_SUFFIX_LENGTH,
                       DUPLICATE_SUFFIX) == 0;
}

// The partner's input that plays the part of `iterm`: the same port type, or
// for a register the port of the term's single usage type. Null when there
// is none, also when the term has no single usage type: such a candidate is
// left alone rather than stopping the compile.
const CDB_ATOM_ITERM* partner_input(const CDB_ATOM_NODE* partner, const CDB_ATOM_ITERM* iterm) {
  if (const CDB_ATOM_ITERM* same = partner->get_input_term_by_type(iterm->get_port_type())) return same;
  if (!partner->is_ff()) return nullptr;
  const DB_INPUT_PORT_TYPE usage = vesk_get_iterm_usage_type(iterm);
  if (usage == dsym_get_max_enum<DB_INPUT_PORT_TYPE>()) return nullptr;
  return partner->get_input_term_by_type(usage);
}

}  // namespace

bool VESK_DESIGN::merge_duplicate_register(CDB_ATOM_NODE* reg) {
  if (!reg) return false;
  VESK_MOD_CHECK request;
  request.op = AMM_OP_MERGE;
  request.check_slm = request.check_a2c = request.check_vimo = request.check_bypassed = true;
  request.strict_timing_dont_touch = true;
  if (cannot_modify_node(reg, request)) return false;
  const CDB_ATOM_NODE* partner = get_paired_register(reg);
  if (!partner) return false;
  CDB_ATOM_OTERM* reg_out = vesk_single_fanout_oterm(reg);
  if (!reg_out) return false;
  if (reg->get_number_of_fanin(false) != partner->get_number_of_fanin(false)) return false;
  CDB_ATOM_OTERM* partner_out = vesk_single_fanout_oterm(partner);
  if (!partner_out) return false;
  // The same driver read with the same inversion (for a constant: the same level).
  for (const CDB_ATOM_ITERM* iterm : reg->iterms()) {
    const CDB_ATOM_ITERM* other = partner_input(partner, iterm);
    if (!other || iterm->get_source() != other->get_source() || iterm->is_inverted() != other->is_inverted())
      return false;
  }
  std::vector<CDB_ATOM_ITERM*> loads;
  vesk_collect_fanout_iterms(reg_out, loads);
  VESK_AMU* amu = VESK_AMU::Get();
  amu->remove_from_lab(reg);
  if (!loads.empty()) amu->change_iterms_source(loads, partner_out);
  amu->delete_atom(reg);
  return true;
}

void VESK_DESIGN::merge_router_duplicated_registers() {
  FMAIN_LAB_MANAGER* labs = lab_view();
  int merged = 0;
  for (int lab = 0; lab < labs->num_labs(); ++lab) {
    if (!labs->is_lab_modifiable(lab)) continue;
    for (CDB_ATOM_NODE* atom : labs->lab_slots(lab))
      if (atom && atom->is_ff() && is_router_duplicate_name(get_node_hpath(atom)) &&
          merge_duplicate_register(atom))
        ++merged;
  }
  vesk_print_message(2, "Merged %d router duplicated registers", merged);
}
