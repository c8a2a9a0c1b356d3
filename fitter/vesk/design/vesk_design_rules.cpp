// Whether a pass may touch an atom: the don't-touch test with its reason, the
// structural test beneath it, and the design-wide sets they consult.
#include "amm/amm_atom_mod_ops.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "core/vesk_startup.h"
#include "design/vesk_node_kind.h"
#include "dev/dev_family.h"
#include "dev/dygr_place_info.h"
#include "h/vesk_atom_attr.h"
#include "timing/vesk_tdb_api.h"
#include "design/vesk_terminals.h"
#include "fitcc/fitcc_atom_mod_drc.h"
#include "fitcc/fitcc_env.h"
#include "h/vesk_design.h"
#include "hdb/hdb_instance_name.h"
#include "place/lab_manager.h"
#include "rdb/rdb_dup_reasons.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "util/vesk_message.h"
#include "zhd/zhd.h"

namespace {

// Duplication rule bits that a duplicate may ignore.
constexpr uint64_t DUPLICATE_IGNORED_FLAGS = 0x1e000000;

// The flags of a refusal that the request tolerates are taken out (and noted
// in `hit_flags`); what is left refuses.
bool refuses(uint64_t& flags, const VESK_MOD_CHECK& request, uint64_t* hit_flags) {
  // For a duplicate, the ignorable bits are cleared first; any other operation refuses outright
  // unless the request carries an ignored-flags mask. Bits covered by a nonzero mask are recorded
  // in hit_flags and cleared, and any bit left over refuses. For example, flags 0x3 with mask 0x1
  // records 0x1 and refuses on 0x2.
  if (request.op == AMM_OP_DUPLICATE) flags &= ~DUPLICATE_IGNORED_FLAGS;
  else if (!request.ignored_drc_flags) return true;
  if (request.ignored_drc_flags && *request.ignored_drc_flags != 0) {
    if (hit_flags) *hit_flags |= flags & *request.ignored_drc_flags;
    flags &= ~*request.ignored_drc_flags;
  }
  return flags != 0;
}

// Returns the text of the lowest bit, among the first 40, that has user text; if none has text,
// the generic oterm reason is used.
const char* flag_reason(uint64_t flags) {
  for (int bit = 0; bit < 40; ++bit)
    if ((flags >> bit) & 1u)
      if (const char* text = amm_get_flag_user_str(bit)) return text;
  return RDB_DUP_DT_REASON_OTERM;
}

// Walks from the node's own partition up through its parents; any reconfigurable partition on that
// path counts.
bool in_reconfigurable_partition(const CDB_ATOM_NODE* node) {
  ZHD_ROOT* root = ZHD_ROOT::get();
  ZHD_DESIGN* design = root ? root->get_design("") : nullptr;
  if (!design) return false;
  for (ZHD_PARTITION* partition = design->get_partition_of(node->get_instance_name()->get_hpath_to_root());
       partition; partition = partition->get_parent())
    if (partition->is_reconfigurable()) return true;
  return false;
}

}  // namespace

// Checks in order: the DRC on each output terminal, SLM LUTs, mixed global fanout, timing
// don't-touch, structural modifiability, and finally retiming inside partial reconfiguration. The
// first refusal returns true. Refusals that set no reason of their own keep the node reason, and
// reason is null when nothing refuses.
bool VESK_DESIGN::cannot_modify_node(CDB_ATOM_NODE* node, const VESK_MOD_CHECK& request,
                                     const char** reason, uint64_t* hit_flags) const {
  if (reason) *reason = RDB_DUP_DT_REASON_NODE;
  const FITCC_ATOM_MOD_DRC* drc = m_fitcc_env ? m_fitcc_env->get_atom_mod_drc() : nullptr;
  for (const CDB_ATOM_OTERM* oterm : node->oterms()) {
    uint64_t flags = 0;
    // An output terminal is skipped when there is no DRC or the DRC allows the operation;
    // otherwise its refused flags go through refuses.
    if (!drc || drc->atom_mod_allowed_for_operation(oterm, static_cast<e_AMM_ATOM_MOD_OPS>(request.op),
                                                    nullptr, &flags, nullptr, false))
      continue;
    if (refuses(flags, request, hit_flags)) {
      if (reason) *reason = request.op == AMM_OP_DUPLICATE ? flag_reason(flags) : RDB_DUP_DT_REASON_OTERM;
      return true;
    }
  }
  if (request.check_slm && lut_is_slm(node)) return true;
  if (m_mixed_global_fanout_atoms.contains(node)) return true;
  VESK_TDB_API::TIMING_DONT_TOUCH_REASON dont_touch = VESK_TDB_API::DONT_TOUCH_NONE;
  // A timing don't-touch refuses unless it is the cross-clock-source kind and the request is not
  // strict.
  if (m_tdb_api && m_tdb_api->m_dont_touch && m_tdb_api->m_dont_touch->get(node, dont_touch) &&
      dont_touch != VESK_TDB_API::DONT_TOUCH_NONE &&
      (request.strict_timing_dont_touch || dont_touch != VESK_TDB_API::DONT_TOUCH_CROSS_CLOCK_SOURCE)) {
    if (reason) *reason = RDB_DUP_DT_REASON_TIMING;
    return true;
  }
  if (!is_atom_modifiable(node, request.check_a2c, request.check_vimo, request.check_bypassed)) {
    if (reason) *reason = RDB_DUP_DT_REASON_LOCKED;
    return true;
  }
  if (m_disable_retime_in_pr && request.op == AMM_OP_RETIME && m_has_pr_partition &&
      in_reconfigurable_partition(node))
    return true;
  if (reason) *reason = nullptr;
  return false;
}

// Rejects PR-created LUTs and locked atoms, and optionally A2C-constrained atoms, bypassed
// registers and VIMO registers. It then takes a key by strategy: the LAB after quench, the
// location key after routing. Atoms without a key, and all other strategies, are modifiable. A key
// among the clock-driver locations is not, and neither is a LUT with a global input while the skip
// option is on.
bool VESK_DESIGN::is_atom_modifiable(const CDB_ATOM_NODE* node, bool check_a2c, bool check_vimo,
                                     bool check_bypassed) const {
  if (vesk_is_pr_created_lut(node)) return false;
  if (m_lab_mgr && m_lab_mgr->locks_enabled() && m_lab_mgr->is_atom_locked(node)) return false;
  if (check_a2c && vesk_has_a2c_term_constraint(node)) return false;
  if (check_bypassed && vesk_is_bypassed_ff(node)) return false;
  if (check_vimo && is_vimo_reg(node)) return false;
  int key = -1;
  if (m_strategy == VESK_POST_QUENCH) {
    if (!m_lab_mgr) return true;
    key = m_lab_mgr->lab_of_atom(node);
  } else if (vesk_is_post_route_strategy(m_strategy)) {
    if (node->get_location_index() == CDB_ATOM_NO_LOCATION) return true;
    key = vesk_get_location_key(node);
  } else {
    return true;
  }
  if (key == -1) return true;
  if (in_id_set(m_clock_driver_locations, key)) return false;
  if (node->is_lcell_comb() && vesk_skip_global_signal_driven_lut)
    for (const CDB_ATOM_ITERM* iterm : node->iterms())
      if (iterm->is_global()) return false;
  return true;
}

// Without the LAB manager (after routing) an atom is in no LAB.
bool VESK_DESIGN::node_lab_flag(const CDB_ATOM_NODE* node) const {
  // An atom in no LAB, or in a modifiable LAB, gets true.
  if (!m_lab_mgr) return true;
  const int lab = m_lab_mgr->lab_of_atom(node);
  return lab == -1 || m_lab_mgr->is_lab_modifiable(lab);
}

bool VESK_DESIGN::lut_is_slm(const CDB_ATOM_NODE* node) const {
  return m_lab_mgr && m_lab_mgr->lut_is_slm(node);
}

bool VESK_DESIGN::in_id_set(const ZTL_HASH_SET_LITE<int>& set, int id) const { return set.contains(id); }

// Runs only after quench on the two named families. If the loads of an output disagree in global
// type, the output's atom and every load's atom are marked.
void VESK_DESIGN::collect_mixed_fanout_atoms() {
  m_mixed_global_fanout_atoms.clear();
  const int family = get_family();
  if (m_strategy != VESK_POST_QUENCH || (family != DEV_FAMILY_VARNEL && family != DEV_FAMILY_MORROWDALE))
    return;
  const auto global_type = [](const CDB_ATOM_ITERM* load) {
    const int type = load->get_global_type();
    // A load with no global type counts as local, so a mix of those two is not treated as mixed.
    return type == CDB_ATOM_ITERM_GLOBAL_NONE ? int{CDB_ATOM_ITERM_GLOBAL_LOCAL} : type;
  };
  for (CDB_ATOM_NODE* atom : m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    for (const CDB_ATOM_OTERM* oterm : atom->oterms()) {
      bool mixed = false;
      int first = 0;
      bool any = false;
      for (const CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN)) {
        if (any && global_type(load) != first) {
          mixed = true;
          break;
        }
        first = global_type(load);
        any = true;
      }
      if (!mixed) continue;
      m_mixed_global_fanout_atoms.insert(atom);
      for (const CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN))
        m_mixed_global_fanout_atoms.insert(load->get_my_node());
    }
  }
}

// Keys of atoms with an output in the clock network: the LAB index after quench, the location key
// after routing. After quench, an atom in no LAB, or any atom when there is no LAB manager, adds
// -1. is_atom_modifiable never looks that key up because it returns on -1 first.
void VESK_DESIGN::collect_clock_driver_locations() {
  m_clock_driver_locations.clear();
  if (m_strategy != VESK_POST_QUENCH && !vesk_is_post_route_strategy(m_strategy)) return;
  const TDB_NETLIST* tdb = m_tdb_api ? m_tdb_api->m_tdb_netlist : nullptr;
  if (!tdb) return;
  for (CDB_ATOM_NODE* atom : m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    bool drives_clock = false;
    for (const CDB_ATOM_OTERM* oterm : atom->oterms()) {
      TDB_NODE* node = tdb->get_tdb_node_from_oterm(oterm);
      if (node && sta_is_node_in_clock_network(node)) {
        drives_clock = true;
        break;
      }
    }
    if (!drives_clock) continue;
    if (m_strategy == VESK_POST_QUENCH) {
      m_clock_driver_locations.insert(m_lab_mgr ? m_lab_mgr->lab_of_atom(atom) : -1);
    } else if (atom->get_location_index() != CDB_ATOM_NO_LOCATION) {
      // A routed design may hold a clock driver without a location (a clock
      // source outside the fabric); it has no key to block.
      const int key = vesk_get_location_key(atom);
      if (key != -1) m_clock_driver_locations.insert(key);
    }
  }
}
