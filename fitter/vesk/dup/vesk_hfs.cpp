/*
 * Splits the loads of high-fanout registers among placed copies. find_candidates scans every
 * flattened register that has a single-fanout output. It keeps those whose fanout exceeds a limit
 * (with a large enough timing gap when vesk_late_rdup_use_hfs is on) or whose fanout box is too
 * wide, and is_candidate then vets the driver and its loads. split_one carves load clusters one at
 * a time, copies the register at its own place for each, and lets the move-only generator relocate
 * the copy. A copy the engine does not accept is undone.
 */
#include "dup/vesk_hfs.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "apply/vesk_apply.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "design/vesk_node_kind.h"
#include "design/vesk_terminals.h"
#include "dup/vesk_dup_soln.h"
#include "dup/vesk_hfs_cluster.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "hdb/hdb_assignment.h"
#include "hdb/hdb_instance_name.h"
#include "modify/vesk_ctree.h"
#include "msg/msg.h"
#include "place/lab_manager.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

namespace {

// Assignment variable ids for find_option and the operation code for the modification check; they
// are used as given.
constexpr int OPTION_NO_MAX_FANOUT = 552;
constexpr int OPTION_MAX_FANOUT = 526;
constexpr int OP_DUPLICATE = 7;

// Searches the instance's source component along its hierarchy path to the root; null for a null
// instance or one with no component.
const HDB_ASSIGNMENT* find_option(const HDB_INSTANCE_NAME* instance, int variable) {
  if (!instance) return nullptr;
  const HDB_SOURCE_COMPONENT* component = instance->get_source_component();
  return component ? component->find(instance->get_hpath_to_root(), variable, true) : nullptr;
}

bool option_is_set(const HDB_INSTANCE_NAME* instance, int variable) {
  const HDB_ASSIGNMENT* option = find_option(instance, variable);
  if (!option) return false;
  const std::string& v = option->get_value_string();
  // Only these seven spellings count as set, so "yes" or "0" do not.
  return v == "1" || v == "on" || v == "ON" || v == "true" || v == "TRUE" || v == "On" || v == "True";
}

// 0 when the instance has no such option or its value is not a number.
int int_option(const HDB_INSTANCE_NAME* instance, int variable) {
  const HDB_ASSIGNMENT* option = find_option(instance, variable);
  return option ? std::atoi(option->get_value_string().c_str()) : 0;
}

// A negative coordinate marks an unplaced atom.
bool located(const CDB_ATOM_NODE* atom) { return atom->m_eplace_x >= 0.0f && atom->m_eplace_y >= 0.0f; }

}  // namespace

// A no-max-fanout option on either name returns 0, meaning no limit. Otherwise the terminal's own
// max-fanout option wins, even when its value reads 0. Example: terminal unset and atom 500 give
// 500; terminal 200 and atom 500 give 200.
int vesk_get_instance_max_fanout(const CDB_ATOM_OTERM* oterm, bool include_atom) {
  const HDB_INSTANCE_NAME* own = oterm->get_instance_name();
  const HDB_INSTANCE_NAME* atom = include_atom && oterm->get_my_node() ? oterm->get_my_node()->get_instance_name()
                                                                       : nullptr;
  if (option_is_set(own, OPTION_NO_MAX_FANOUT) || option_is_set(atom, OPTION_NO_MAX_FANOUT)) return 0;
  if (find_option(own, OPTION_MAX_FANOUT)) return int_option(own, OPTION_MAX_FANOUT);
  return int_option(atom, OPTION_MAX_FANOUT);
}

VESK_HFS::VESK_HFS()
    : m_use_hfs(cfg_is_on("vesk_late_rdup_use_hfs", true)),
      m_ignore_dont_touch(vesk_dup_options().rdup_ignore_dont_touch),
      m_max_fanout_bbox(cfg_get_int_value("vesk_rdup_max_fanout_bbox", 0)),
      m_bbox_limit(cfg_get_int_value("vesk_rdup_bbox_limit", 20)),
      m_max_fanout(cfg_get_int_value("vesk_rdup_max_fanout", 3000)),
      m_verbose(cfg_get_int_value("vesk_rdup_verbose", 0)),
      m_any(vesk_dup_options().rdup_any),
      m_move(cfg_get_int_value("vesk_rdup_move", 1)) {}

bool VESK_HFS::find_candidates(std::vector<CANDIDATE>& out, bool early) {
  VESK_DESIGN* design = VESK_DESIGN::Get();
  VESK_TDB_API* tdb = design->m_tdb_api.get();
  VESK_WNS_MAP map;
  tdb->get_wns_map(map);
  for (CDB_ATOM_NODE* atom : design->m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    if (!atom->is_ff() || design->is_vimo_reg(atom)) continue;
    CDB_ATOM_OTERM* oterm = vesk_single_fanout_oterm(atom);
    if (!oterm) continue;
    // A positive vesk_rdup_max_fanout overrides the per-instance limit; a limit of 0 turns the
    // fanout test off for this register.
    int limit = m_max_fanout;
    if (limit <= 0) limit = vesk_get_instance_max_fanout(oterm, true);
    bool candidate = false;
    if (limit > 0 && oterm->has_fanout_greater_than(limit, CDB_TRAVERSE::FLATTEN)) {
      if (!m_use_hfs) {
        candidate = true;
      } else {
        // 64 bits: a negative output margin below a missing input margin
        // would overflow an int.
        const int64_t gap = static_cast<int64_t>(tdb->get_flop_input_margin(atom, map)) -
                            static_cast<int64_t>(tdb->get_oterm_margin(oterm, map));
        // Example: input margin 3000 and output margin 500 give a gap of 2500, enough both early
        // and late; a gap of 1500 passes only late.
        candidate = gap >= (early ? 2500 : 1000);
      }
    }
    // The bounding-box test runs only when the fanout test did not already pick the register, so
    // the stored limit may then be 0.
    if (!candidate && m_max_fanout_bbox > 0) candidate = VESK_HFS_CLUSTER::fanout_bbox(oterm) > m_max_fanout_bbox;
    if (candidate && is_candidate(oterm)) out.emplace_back(oterm, limit);
  }
  return !out.empty();
}

bool VESK_HFS::is_candidate(CDB_ATOM_OTERM* oterm) const {
  CDB_ATOM_NODE* atom = oterm->get_my_node();
  if (!atom) return false;
  const int type = oterm->get_port_type();
  // Arithmetic cells, unplaced atoms and drivers of a pad output enable are refused, along with
  // every port type other than the two listed.
  if ((type != 9 && type != 10) || vesk_is_arith_lcell(atom) || !located(atom) ||
      vesk_feeds_pad_output_enable(oterm))
    return false;
  bool any_load = false, ram_load = false;
  for (CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN)) {
    const CDB_ATOM_NODE* load_atom = load->get_my_node();
    // A single unplaced load refuses the whole driver.
    if (!load_atom || !located(load_atom)) return false;
    // Every load, not only the last: one global load anywhere keeps the register whole.
    if (load->is_global()) return false;
    ram_load = ram_load || load_atom->is_ram() || load_atom->is_lutram();
    any_load = true;
  }
  // At least one load is needed, and unless m_any is set, one of them must be a RAM or LUT-RAM.
  if (!any_load || !(m_any || ram_load)) return false;
  if (!m_ignore_dont_touch) {
    VESK_MOD_CHECK request;
    request.op = OP_DUPLICATE;
    if (VESK_DESIGN::Get()->cannot_modify_node(atom, request)) return false;
  }
  return true;
}

void VESK_HFS::split_high_fanout(bool early) {
  std::vector<CANDIDATE> candidates;
  if (!find_candidates(candidates, early)) return;
  for (const CANDIDATE& candidate : candidates) split_one(candidate);
}

void VESK_HFS::split_one(const CANDIDATE& candidate) {
  VESK_DESIGN* design = VESK_DESIGN::Get();
  VESK_AMU* amu = VESK_AMU::Get();
  CDB_ATOM_OTERM* driver = candidate.first;
  CDB_ATOM_NODE* atom = driver->get_my_node();
  // Candidates were checked as placed; an unplaced one here is reported as an internal error
  // before its coordinates are read.
  if (!located(atom)) MSG_INTERNAL_ERROR::report("ok", "VESK", __FILE__, __LINE__);
  const float x = atom->m_eplace_x, y = atom->m_eplace_y;
  // The count starts at 1 for the original register, which keeps the loads that no copy took.
  int clusters = 1;
  for (;;) {
    VESK_HFS_CLUSTER cluster;
    cluster.m_verbose = m_verbose;
    std::vector<CDB_ATOM_ITERM*> loads;
    // The copy is tried even when carve returns false, but the loop stops after it and that copy
    // is not counted.
    const bool carved = cluster.carve(driver, candidate.second, m_bbox_limit, loads);
    // The marker lets a rejected copy, with its placement, be undone in one step.
    VESK_CTREE_MARKER* marker = amu->ctree()->get_marker();
    CDB_ATOM_OTERM* copy = amu->dup_oterm(driver, loads);
    bool accepted = false;
    if (copy) {
      CDB_ATOM_NODE* copy_atom = copy->get_my_node();
      const int lab = design->m_lab_mgr ? design->m_lab_mgr->lab_of_atom(atom) : -1;
      // Through the modification context either way, so the marker undoes it.
      amu->set_location(copy_atom, -1, x, y, true);
      if (lab != -1) amu->add_to_lab(copy_atom, lab, -1, -1);
      // With m_move 0 nothing accepts the copy, so it is always undone and the loop ends after one
      // pass.
      if (m_move != 0) {
        VESK_MDUP generator(2, false);
        VESK_APPLY engine;
        accepted = engine.try_oterm(&generator, copy, true);
      }
      if (accepted)
        vesk_print_message(2, "Loads: %d  Dup: %s", static_cast<int>(loads.size()),
                           design->get_oterm_name(copy).c_str());
    }
    // Example: two carved, accepted copies followed by a rejected one leave 3 clusters, and the
    // third copy is undone.
    if (!accepted) amu->ctree()->goto_marker(marker);
    amu->ctree()->free_marker(marker);
    if (carved && accepted) ++clusters;
    if (!carved || !accepted) break;
  }
  vesk_print_message(2, "Created %d clusters", clusters);
  // Mode 2 also tries to move the original register once the copies are settled.
  if (m_move == 2) {
    VESK_MDUP generator(2, false);
    VESK_APPLY engine;
    engine.try_oterm(&generator, driver, false);
  }
}
