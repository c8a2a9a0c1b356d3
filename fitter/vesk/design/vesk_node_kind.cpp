// Node classification and register predicates.
#include "design/vesk_node_kind.h"

#include "a2c/a2c.h"
#include "cdb/cdb_atom_netlist.h"
#include "cga/cga.h"
#include "cut/cut_atom_util.h"
#include "dev/dev_family.h"
#include "dev/dmgr_utility.h"
#include "dev/dygr_route_info.h"
#include "dev/vimo_util.h"
#include "h/vesk_design.h"
#include "place/lab_manager.h"
#include "util/vesk_message.h"
#include "zpr/zpr_wireluts.h"

namespace {

// Usage codes compared with get_any_usage_as(); SUM_USAGE is also used with is_used_as() to pick a
// register fragment.
constexpr int CARRY_USAGE = 0;
constexpr int SUM_USAGE = 8;
constexpr int SHARE_USAGE = 252;

// An output counts only if it has a direct load; hierarchical flattening is not applied here,
// unlike in any_neighbour.
bool has_local_fanout(const CDB_ATOM_OTERM* oterm) { return oterm->get_first_fanout() != nullptr; }

// Calls `test` on every flattened load of the atom's outputs and every
// flattened driver of its inputs until it answers true.
template <class TEST>
bool any_neighbour(const CDB_ATOM_NODE* atom, TEST test) {
  // Loads come first, then drivers; the first true answer ends the search. An input without a
  // flattened source is skipped.
  for (const CDB_ATOM_OTERM* oterm : atom->oterms())
    for (const CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN))
      if (test(load->get_my_node())) return true;
  for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    if (const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN))
      if (test(source->get_my_node())) return true;
  return false;
}

// Only these two families narrow the register fragments a LUT may feed in get_lut_register_frags.
bool vimo_slot_family(int family) {
  return family == DEV_FAMILY_VARNEL || family == DEV_FAMILY_MORROWDALE;
}

}  // namespace

// False when there is no design context, so this can be called before a design exists.
bool vesk_is_fixed_register(const CDB_ATOM_NODE* atom) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  return atom->is_ff() && design && design->m_rfpar_regs.find(atom) != design->m_rfpar_regs.end();
}

bool vesk_is_bypassed_ff(const CDB_ATOM_NODE* atom) {
  return atom->is_ff() && cut_cga_get_bool_data(atom, CGA_BOOL_DATA_FF_BYPASS, false);
}

// Checked before plain bypass in get_node_kind, because every atom that passes here also passes
// vesk_is_bypassed_ff.
bool vesk_is_bypassed_ff_no_port8_source(const CDB_ATOM_NODE* atom) {
  if (!vesk_is_bypassed_ff(atom)) return false;
  const CDB_ATOM_ITERM* enable = atom->get_input_term_by_type(DB_ENA);
  return !enable || !enable->get_source();
}

bool vesk_fanout_reg_has_cga_flag(const CDB_ATOM_NODE* atom) {
  return any_neighbour(atom, [](const CDB_ATOM_NODE* other) { return vesk_is_bypassed_ff(other); });
}

bool vesk_fanout_has_vimo_or_marked_reg(const CDB_ATOM_NODE* atom) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  return any_neighbour(atom,
                       [design](const CDB_ATOM_NODE* other) { return design->is_vimo_reg(other); });
}

// Any of the three usages counts only when that output has a direct load. Any connected carry or
// share input is enough on its own.
bool vesk_is_arith_lcell(const CDB_ATOM_NODE* atom) {
  if (!atom->is_lcell_comb()) return false;
  for (const CDB_ATOM_OTERM* oterm : atom->oterms()) {
    const int usage = oterm->get_any_usage_as();
    if ((usage == CARRY_USAGE || usage == SUM_USAGE || usage == SHARE_USAGE) &&
        has_local_fanout(oterm))
      return true;
  }
  for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
    const int type = iterm->get_port_type();
    if ((type == DB_CARRY_IN || type == DB_SHARE_IN) && cdb_is_connected(iterm)) return true;
  }
  return false;
}

namespace {
// Connected LUT data inputs, counting no further than `enough`.
int connected_data_inputs(const CDB_ATOM_NODE* atom, int enough) {
  // The loop stops once `enough` is reached, so callers that ask for 1 pay for the first connected
  // input only. Data ports are assumed to be consecutive from DB_DATAA.
  const int inputs = VESK_DESIGN::Get()->m_max_lut_data_ports;
  int count = 0;
  for (int i = 0; i < inputs && count < enough; ++i) {
    const CDB_ATOM_ITERM* iterm =
        atom->get_input_term_by_type(static_cast<DB_INPUT_PORT_TYPE>(DB_DATAA + i));
    if (iterm && cdb_is_connected(iterm)) ++count;
  }
  return count;
}
}  // namespace

int vesk_count_connected_data_inputs(const CDB_ATOM_NODE* atom) {
  return connected_data_inputs(atom, VESK_DESIGN::Get()->m_max_lut_data_ports);
}

bool vesk_has_connected_data_input(const CDB_ATOM_NODE* atom) {
  return connected_data_inputs(atom, 1) == 1;
}

bool vesk_has_inverted_data_input(const CDB_ATOM_NODE* atom) {
  const int inputs = VESK_DESIGN::Get()->m_max_lut_data_ports;
  for (int i = 0; i < inputs; ++i) {
    const CDB_ATOM_ITERM* iterm = atom->get_input_term_by_type(static_cast<DB_INPUT_PORT_TYPE>(DB_DATAA + i));
    // Needs a source rather than cdb_is_connected, so an undriven inverted input does not count.
    if (iterm && iterm->get_source() && iterm->is_inverted()) return true;
  }
  return false;
}

// Returns null as soon as a second output with local fanout is found. An atom with no such output
// also gives null.
CDB_ATOM_OTERM* vesk_single_fanout_oterm(const CDB_ATOM_NODE* atom) {
  CDB_ATOM_OTERM* found = nullptr;
  for (CDB_ATOM_OTERM* oterm : atom->oterms()) {
    if (!has_local_fanout(oterm)) continue;
    if (found) return nullptr;
    found = oterm;
  }
  return found;
}

bool vesk_is_lut_fed_ff_data(const CDB_ATOM_ITERM* iterm, bool strict) {
  if (!iterm) return false;
  const CDB_ATOM_NODE* reg = iterm->get_my_node();
  if (!reg->is_ff() || iterm->get_port_type() != DB_DATA_IN) return false;
  const CDB_ATOM_OTERM* source = iterm->get_source();
  if (!source || !source->get_my_node()->is_lcell_comb()) return false;
  const CDB_ATOM_NODE* lut = source->get_my_node();
  // An arithmetic LUT is rejected unless `strict` is set and the register reads its sum output.
  if (vesk_is_arith_lcell(lut) && !(strict && source->get_port_type() == DB_SUM_OUT)) return false;
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  // Packing can only be judged while the placer's LAB manager exists.
  if (!design->m_lab_mgr) return false;
  int reg_ale = -1, reg_frag = -1, lut_ale = -1, lut_frag = -1;
  const int reg_lab = design->m_lab_mgr->lab_of_atom(reg, &reg_ale, &reg_frag);
  const int lut_lab = design->m_lab_mgr->lab_of_atom(lut, &lut_ale, &lut_frag);
  // Both atoms must be in the same LAB and the same ALE. If both ALE indices are -1, that is
  // accepted without a fragment check.
  if (reg_lab == -1 || lut_lab == -1 || reg_lab != lut_lab || reg_ale != lut_ale) return false;
  if (reg_ale == -1) return true;
  int first = 0, second = 0;
  // lut_frag must be 0 or 3 (asserted inside). The register must sit in one of the fragments this
  // returns.
  design->get_lut_register_frags(source, lut_frag, first, &second);
  return reg_frag == first || reg_frag == second;
}

bool vesk_get_packed_ff(const CDB_ATOM_NODE* lut, CDB_ATOM_ITERM** ff_iterm,
                        CDB_ATOM_OTERM** ff_oterm) {
  if (!lut->is_lcell_comb()) return false;
  const CDB_ATOM_OTERM* out = vesk_single_fanout_oterm(lut);
  if (!out) return false;
  // Only the first load that passes the packed-register test is considered. If that register has
  // no single fanout output, the result is false and later loads are not tried.
  for (CDB_ATOM_ITERM* load : out->fanout()) {
    if (!vesk_is_lut_fed_ff_data(load, false)) continue;
    CDB_ATOM_OTERM* reg_out = vesk_single_fanout_oterm(load->get_my_node());
    if (!reg_out) return false;
    if (ff_iterm) *ff_iterm = load;
    if (ff_oterm) *ff_oterm = reg_out;
    return true;
  }
  return false;
}

bool vesk_has_lut_data_source(const CDB_ATOM_NODE* atom) {
  if (atom->is_ff()) return vesk_is_lut_fed_ff_data(atom->get_input_term_by_type(DB_DATA_IN), false);
  if (atom->is_lcell_comb()) return vesk_get_packed_ff(atom);
  return false;
}

bool vesk_is_extended_lut(const CDB_ATOM_NODE* atom) {
  return atom->is_lcell_comb() && atom->test_bit(CDB_ATOM_BITS_EXTENDED_LUT);
}

bool vesk_is_pr_created_lut(const CDB_ATOM_NODE* atom) {
  return atom->is_lcell_comb() &&
         (atom->test_bit(CDB_ATOM_BITS_POST_ROUTE_CREATED) || ZPR::WIRELUTS::is_pr_input_wirelut(atom));
}

bool vesk_has_a2c_term_constraint(const CDB_ATOM_NODE* atom) {
  const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
  if (!a2c || !a2c->atom_has_a2c_constraints(atom)) return false;
  for (const CDB_ATOM_OTERM* oterm : atom->oterms())
    if (!a2c->get_atom_mapping(oterm, A2C_INTERFACE::OTERM).empty()) return true;
  for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    if (!a2c->get_atom_mapping(iterm, A2C_INTERFACE::ITERM).empty()) return true;
  return false;
}

// Unlike is_movable_register, an atom that is not a register can still count here if the
// marked-register test accepts it.
bool VESK_DESIGN::is_vimo_reg(const CDB_ATOM_NODE* atom) const {
  return CUT_ATOM_UTIL::is_vimo_marked_reg(atom) ||
         (atom->is_ff() && m_rfpar_regs.find(atom) != m_rfpar_regs.end());
}

bool VESK_DESIGN::is_movable_register(const CDB_ATOM_NODE* atom) const {
  return atom->is_ff() && !CUT_ATOM_UTIL::is_vimo_marked_reg(atom) &&
         m_rfpar_regs.find(atom) == m_rfpar_regs.end();
}

CDB_ATOM_OTERM* VESK_DESIGN::single_comb_out(const CDB_ATOM_NODE* atom) const {
  CDB_ATOM_OTERM* comb = atom->get_output_term_by_type(DB_COMB_OUT);
  int with_fanout = 0;
  CDB_ATOM_OTERM* only = nullptr;
  for (CDB_ATOM_OTERM* oterm : atom->oterms()) {
    if (!has_local_fanout(oterm)) continue;
    ++with_fanout;
    only = oterm;
  }
  // With no loaded output, the comb output is returned even though it drives nothing; it may be
  // null. With exactly one loaded output, it is returned only if it is the comb output.
  if (with_fanout == 0) return comb;
  return with_fanout == 1 && only == comb ? comb : nullptr;
}

void VESK_DESIGN::get_lut_register_frags(const CDB_ATOM_OTERM* lut_oterm, int lut_frag,
                                         int& first, int* second) const {
  VESK_ASSERT((lut_frag == 0) || (lut_frag == 3));
  // By default a LUT in fragment 0 feeds fragments 1 and 2, and one in fragment 3 feeds 4 and 5.
  int a = lut_frag + 1;
  int b = lut_frag + 2;
  if (vimo_slot_family(get_family())) {
    const CDB_ATOM_NODE* lut = lut_oterm->get_my_node();
    VESK_ASSERT(lut->is_lcell_comb());
    // On the two slot families, a LUT with six or more connected inputs may feed only fragment 4,
    // whatever lut_frag is. A sum-used output keeps only lut_frag+1 (fragment 3 gives 4,4); any
    // other output keeps only lut_frag+2 (fragment 3 gives 5,5).
    if (vesk_count_connected_data_inputs(lut) >= 6) {
      a = b = 4;
    } else if (lut_oterm->is_used_as(SUM_USAGE)) {
      b = a;
    } else {
      a = b;
    }
  }
  first = a;
  if (second) *second = b;
}

void VESK_DESIGN::get_lut_fragment_inputs(const CDB_ATOM_OTERM* lut_oterm, int lut_slot,
                                          int& first, int* second) const {
  VESK_ASSERT((lut_slot >= 0) && (lut_slot < (int)m_lab_mgr->num_bles_per_lab()));
  const int frag_per_ale = m_lab_mgr->num_frags_per_ale();
  // The slot must start a half ALE. With six fragments per ALE, slot 9 gives ALE 1 and fragment 3,
  // so the default outputs are slots 10 and 11.
  VESK_ASSERT((lut_slot % (frag_per_ale / 2)) == 0);
  const int ale = lut_slot / frag_per_ale;
  int a = 0, b = 0;
  get_lut_register_frags(lut_oterm, lut_slot % frag_per_ale, a, &b);
  first = ale * frag_per_ale + a;
  if (second) *second = ale * frag_per_ale + b;
}

CDB_ATOM_NODE* VESK_DESIGN::get_paired_register(const CDB_ATOM_NODE* atom) const {
  if (!atom->is_ff() || !m_lab_mgr) return nullptr;
  int ale = -1, frag = -1;
  const int lab = m_lab_mgr->lab_of_atom(atom, &ale, &frag);
  if (lab == -1 || ale == -1) return nullptr;
  int partner;
  switch (frag) {
    // Register fragments pair 1 with 2 and 4 with 5. A register in any other fragment has no
    // partner.
    case 1: partner = 2; break;
    case 2: partner = 1; break;
    case 4: partner = 5; break;
    case 5: partner = 4; break;
    default: return nullptr;
  }
  // The partner slot may be empty, in which case null is returned.
  return m_lab_mgr->lab_slots(lab)[ale * m_lab_mgr->num_frags_per_ale() + partner];
}

int VESK_DESIGN::get_vimo_location_kind(const CDB_ATOM_NODE* atom) const {
  // Kind 0 means "no in-routing location". It is also the answer when there is no route info or
  // the atom is not a marked register.
  if (!m_route_info || !atom || !CUT_ATOM_UTIL::is_vimo_marked_reg(atom)) return 0;
  const unsigned gid = atom->get_location_index();
  const VIMO::UTIL vimo(DMGR_UTILITY::get_current_device());
  if (static_cast<int>(gid) >= -1) return vimo.is_lab_vimo(gid, m_place_info) ? 4 : 0;
  const DYGR_ROUTE_ELEMENT* element = m_route_info->get_route_element(gid);
  if (!element) return 0;
  const int re_elem = element->get_element_enum();
  // A LEIM element is classified by its first fanout: a LAB LEIM gives 1, any element other than
  // WB gives 3, and WB gives 2. Kind 2 is asserted to come only from a LEIM_WB element.
  if (re_elem == DEV_ELEMENT_LEIM_VR || re_elem == DEV_ELEMENT_LEIM_WB) {
    const auto fanout = m_route_info->begin_fanout_gids(gid);
    VESK_ASSERT(fanout != m_route_info->end_fanout_gids(gid));
    const int fanout_kind = get_gid_element_enum(static_cast<int>(*fanout));
    if (fanout_kind == DEV_ELEMENT_LAB_LEIM) return 1;
    if (fanout_kind != DEV_ELEMENT_WB) return 3;
    VESK_ASSERT(re_elem == DEV_ELEMENT_LEIM_WB);
    return 2;
  }
  // A location whose flavour allows only bypass counts as kind 0, so get_node_kind reports it as
  // invalid.
  return vimo.get_vimo_flavour(gid).m_bypass_only ? 0 : 5;
}

VESK_CELL_MODE VESK_DESIGN::get_node_kind(const CDB_ATOM_NODE* atom) const {
  // Order matters: memory and DSP kinds win over register tests, and comb bypass must be tested
  // before sequential bypass.
  if (atom->is_lutram()) return TAV_LATRAM;
  if (atom->is_ram()) return TAV_RAM;
  if (atom->is_mac()) return TAV_DSP;
  if (atom->is_fp_mac()) return FP_MAC;
  if (vesk_is_bypassed_ff_no_port8_source(atom)) return COMB_BYPASS;
  if (vesk_is_bypassed_ff(atom)) return SEQ_BYPASS;
  if (!is_vimo_reg(atom)) return ALM_FF;
  // Location kinds 1–5 map to the in-routing register modes. Kind 0, or any other value, gives
  // INVALID_VESK_CELL_MODE.
  switch (get_vimo_location_kind(atom)) {
    case 1: return LAB_LEIM;
    case 2: return WB_LEIM;
    case 3: return IO_LEIM;
    case 4: return LAB_VIMO;
    case 5: return DIM_FF;
    default: return INVALID_VESK_CELL_MODE;
  }
}
