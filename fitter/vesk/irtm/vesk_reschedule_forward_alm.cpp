// Forward rescheduling into ALM registers: when a sink of the register's net
// has no slot in front of it, the in-routing registers feeding a group of
// LUTs of one ALE go, and registers behind those LUTs take their place.
#include <algorithm>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cga/cga.h"
#include "design/vesk_node_kind.h"
#include "dev/dygr_place_info.h"
#include "apply/vesk_apply_post_route.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "irtm/vesk_reschedulable.h"
#include "irtm/vesk_vimo_scheduling.h"
#include "place/place_db.h"
#include "redb/cdb_re_routing.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "vcm/vcm_types.h"

namespace {
// Cap on the loads of the register's Q; a Q with no loads, or with more than this many, is refused
// before any edit.
constexpr int MAX_LOADS = 6;

// Linear search; callers use it to keep crossed and to_delete free of duplicates.
bool contains(const std::vector<CDB_ATOM_NODE*>& atoms, const CDB_ATOM_NODE* atom) {
  return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

// A load that may join the crossed set: a forward sink, and not a register's clock.
bool joins(const CDB_ATOM_NODE* reg, CDB_ATOM_ITERM* load) {
  CDB_ATOM_NODE* atom = load->get_my_node();
  return vesk_is_alm_ff_forward_sink(reg, atom) && !(atom->is_ff() && load->get_port_type() == DB_CLOCK);
}

// A bypassed ALM register with nothing but data and clock connected.
bool plain_bypassed(const CDB_ATOM_NODE* reg) {
  return reg->is_ff() && vesk_is_bypassed_ff(reg) && vesk_is_simple_ff(reg);
}
}  // namespace

// Checks run in order: LUT or register, not arithmetic, then for a register bypassed and on reg's
// clock source, and last the may-modify query.
bool vesk_is_alm_ff_forward_sink(const CDB_ATOM_NODE* reg, CDB_ATOM_NODE* atom) {
  if (!atom->is_lcell_comb() && !atom->is_ff()) return false;
  if (vesk_is_arith_lcell(atom)) return false;
  if (atom->is_ff() && (!vesk_is_bypassed_ff(atom) || !vesk_same_port_source(atom, reg, DB_CLOCK))) return false;
  return vesk_reschedule_may_modify(atom, true);
}

bool vesk_reschedule_forward_to_alm_ff(CDB_ATOM_OTERM* q, std::vector<CDB_ATOM_NODE*>* created) {
  if (!vesk_forward_to_alm_ff_enabled()) return false;
  if (!q->has_fanout() || q->has_fanout_greater_than(MAX_LOADS)) return false;
  VESK_DESIGN* design = VESK_DESIGN::Get();
  VESK_AMU* amu = VESK_AMU::Get();
  CDB_ATOM_NODE* reg = q->get_my_node();
  bool high = false;
  if (!vesk_get_power_up(reg, high)) return false;  // moves only registers whose power-up does not matter
  std::vector<CDB_ATOM_NODE*> crossed;  // LUTs and bypassed registers, in the order met
  // Every load of Q must join, else the move is refused; an atom read through several inputs
  // enters crossed once. Example: Q feeding inputs a and b of LUT L and the data input of bypassed
  // register R gives crossed = {L, R}.
  for (CDB_ATOM_ITERM* load : q->fanout(CDB_TRAVERSE::LOCAL)) {
    if (!joins(reg, load)) return false;
    if (!contains(crossed, load->get_my_node())) crossed.push_back(load->get_my_node());
  }
  // Grows the group to closure: every driven non-clock input of a crossed atom must come from an
  // in-routing register whose other loads all lie in one ALE and join, and each new atom is added
  // to crossed and worked in turn.
  std::vector<CDB_ATOM_NODE*> work = crossed;
  std::vector<CDB_ATOM_ITERM*> rewired;
  std::vector<CDB_ATOM_NODE*> to_delete;
  while (!work.empty()) {
    CDB_ATOM_NODE* atom = work.back();
    work.pop_back();
    for (CDB_ATOM_ITERM* input : atom->iterms()) {
      if (input->is_used_as(DB_CLOCK) || !input->get_source()) continue;
      CDB_ATOM_NODE* from = input->get_source()->get_my_node();
      if (!design->is_vimo_reg(from)) return false;
      const int gid = static_cast<int>(from->get_location_index());
      if (gid >= 0) {
        const DYGR_PLACE_BLOCK* block = design->m_place_info->get_place_block(static_cast<unsigned>(gid));
        LAB::LAB_SUBLOCATION_INFO info{};
        if (block && amu->find_lab_sublocation(block->get_z(), info) && info.type == 4) return false;
      }
      bool from_high = false;
      if (!vesk_get_power_up(from, from_high)) return false;
      // Its loads are fed from its data's driver, which carries no inversion.
      const CDB_ATOM_ITERM* from_data = from->get_input_term_by_type(DB_DATA_IN);
      if (!vesk_is_reschedulable_ff_input(from_data) || from_data->is_inverted() ||
          !vesk_same_port_source(from, reg, DB_CLOCK) || !vesk_same_power_up(from, reg) ||
          !vesk_reschedule_may_modify(from, true))
        return false;
      const std::vector<CDB_ATOM_NODE*> ale = PLACE_DB::get()->get_ale_atoms_of(crossed.back());
      for (CDB_ATOM_ITERM* load : from->get_output_term_by_type(DB_REG_OUT)->fanout(CDB_TRAVERSE::LOCAL)) {
        CDB_ATOM_NODE* other = load->get_my_node();
        if (!contains(ale, other)) return false;
        if (contains(crossed, other)) continue;
        if (!joins(reg, load)) return false;
        crossed.push_back(other);
        work.push_back(other);
      }
      // Recorded only once all of the register's loads have passed; a register read by several
      // inputs is deleted once.
      rewired.push_back(input);
      if (!contains(to_delete, from)) to_delete.push_back(from);
    }
  }
  VESK_DISCONNECT_FLAG_SCOPE flag(false);
  // The checkpoint is taken before the first edit, so fail() also undoes the rewiring and any
  // register switched on or created.
  const uint64_t checkpoint = amu->get_vcm_checkpoint();
  const CDB_RE_ROUTING* routing = amu->m_routing;
  // Each rewired input now reads its register's data source directly, keeping its own inversion.
  for (CDB_ATOM_ITERM* input : rewired) {
    const CDB_ATOM_ITERM* data = input->get_source()->get_my_node()->get_input_term_by_type(DB_DATA_IN);
    vesk_move_load(input, data->get_source());
  }
  std::vector<CDB_ATOM_NODE*> recorded;
  const auto fail = [&] {
    amu->restore_vcm_checkpoint(checkpoint);
    return false;
  };
  // A crossed register leaves bypass and holds the data itself; a LUT's combinational loads are
  // either registers behind it in the ALE or share one new register.
  for (CDB_ATOM_NODE* atom : crossed) {
    if (atom->is_ff()) {
      amu->set_bool_parameter(atom, CGA_BOOL_DATA_FF_BYPASS, false, false);
      recorded.push_back(atom);
      continue;
    }
    CDB_ATOM_OTERM* out = atom->get_output_term_by_type(DB_COMB_OUT);
    if (!out) continue;
    amu->m_vcm_disconnect_mode = true;
    CDB_ATOM_OTERM* copy_q = nullptr;
    std::vector<CDB_ATOM_ITERM*> loads;
    // Copied first because moving loads changes the fanout being walked.
    for (CDB_ATOM_ITERM* load : out->fanout(CDB_TRAVERSE::LOCAL)) loads.push_back(load);
    for (CDB_ATOM_ITERM* load : loads) {
      CDB_ATOM_NODE* sink = load->get_my_node();
      // A register load with no sink index in the routing counts as one of the ALE's own
      // registers; with no routing, every load goes to the new register.
      if (sink->is_ff() && routing && routing->get_sink_index(load) == -1) {
        // A register of the ALE behind the LUT: switched on when it only waits.
        if (!plain_bypassed(sink)) return fail();
        amu->set_bool_parameter(sink, CGA_BOOL_DATA_FF_BYPASS, false, false);
        recorded.push_back(sink);
        continue;
      }
      if (!copy_q) {
        // Made once per LUT with don't-care power-up, first fed from reg's data source, then moved
        // onto the LUT output.
        copy_q = vesk_dup_ff_with_same_input(reg, true);
        vesk_move_load(copy_q->get_my_node()->get_input_term_by_type(DB_DATA_IN), out);
        recorded.push_back(copy_q->get_my_node());
      }
      vesk_move_load(load, copy_q);
    }
    if (copy_q) {
      const int gid = vesk_find_ff_location_near_lut(atom, copy_q->get_my_node());
      // With no free location in the LUT's ALM, the whole move is undone.
      if (gid == -1) return fail();
      amu->set_gid(copy_q->get_my_node(), static_cast<unsigned>(gid), false);
    }
  }
  // created is filled only on success; the fed-around registers are deleted last, once nothing
  // reads them.
  if (created) created->insert(created->end(), recorded.begin(), recorded.end());
  for (CDB_ATOM_NODE* from : to_delete) vesk_delete_unloaded_register(from);
  return true;
}
