// "Post-Route ALM Rotation": after routing, the driver's ALM group (the
// driver and what hangs on it through unrouted in-ALM connections) moves to
// empty slots of its LAB, or else swaps places with another ALE of the LAB,
// each try implemented with incremental routing and kept only when the
// critical connection's local slack improves without a worse WNS cost or
// negative hold slack on a changed register.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "apply/vesk_apply_soln.h"
#include "timing/vesk_timing_types.h"
#include "vcm/vcm_types.h"

class CDB_ATOM_NODE;
class PLACE_DB;

// What rotation learned of an atom: whether it may rotate, and how many
// rotations were asked for on its behalf.
struct VESK_ALM_ROT_ATTEMPT {
  bool m_eligible = false;
  int m_tries = 0;
};
// By atom id; the generator owns it for its life and lends it to each rotation.
using VESK_ALM_ROT_ATTEMPTS = std::unordered_map<uint32_t, VESK_ALM_ROT_ATTEMPT>;

// The change manager's LAB sub-location table, by z.
using VESK_LAB_SUBLOCATIONS = std::map<int, LAB::LAB_SUBLOCATION_INFO>;

struct VESK_ALM_SLOT {
  CDB_ATOM_NODE* m_atom;
  LAB::LAB_SUBLOCATION_INFO m_info;
};

struct VESK_ALM_GROUP {
  std::vector<VESK_ALM_SLOT> m_comb_atoms;
  std::vector<VESK_ALM_SLOT> m_registers;
  std::vector<VESK_ALM_SLOT> m_vimo_registers;

  size_t size() const { return m_comb_atoms.size() + m_registers.size() + m_vimo_registers.size(); }
  // Registers, comb atoms, then in-routing registers.
  std::vector<const VESK_ALM_SLOT*> slots() const;
  // False when the atom has no sub-location record: it stays out.
  bool add_atom(CDB_ATOM_NODE* atom, const VESK_LAB_SUBLOCATIONS& table);
  bool contains(const CDB_ATOM_NODE* atom) const;
};

struct VESK_ALM_SWAP_CANDIDATE {
  VESK_ALM_GROUP m_contents;
  int m_key;  // the smallest setup margin or hold slack of its atoms
};

// The sub-location record of the atom's place; false when the table has none.
bool vesk_find_sublocation(const CDB_ATOM_NODE* atom, const VESK_LAB_SUBLOCATIONS& table,
                           LAB::LAB_SUBLOCATION_INFO& info);
// The atom and the registers of its ALE fed from the group through unrouted
// data inputs, with the unrouted sources of its registers.
VESK_ALM_GROUP vesk_collect_alm_group(CDB_ATOM_NODE* atom, const PLACE_DB* place_db, const VESK_LAB_SUBLOCATIONS& table);
// Everything in the atom's ALE, with the LAB-level in-routing and fixed
// registers that feed its registers unrouted. False when an atom of the
// ALE has no sub-location record (the contents are then unusable).
bool vesk_collect_ale_contents(CDB_ATOM_NODE* atom, const PLACE_DB* place_db, const VESK_LAB_SUBLOCATIONS& table,
                               VESK_ALM_GROUP& contents);

class VESK_PR_ALM_ROT_SOLN : public VESK_APPLY_SOLN {
 public:
  VESK_PR_ALM_ROT_SOLN(VESK_WNS_MAP* wns_map, VESK_ALM_ROT_ATTEMPTS* attempts, unsigned msg_level);
  const char* name() const override { return "Post-Route ALM Rotation"; }
  VESK_SOLN_KIND kind() const override { return VESK_SOLN_KIND::PR_ALM_ROT; }
  bool implement() override;

  // Computed once per atom and kept in the attempt table.
  bool is_eligible(CDB_ATOM_NODE* atom);
  VCM_IMPLEMENT_ARGS build_implement_args(const VESK_ALM_GROUP& group) const;
  // {moved, tries left}.
  std::pair<bool, int> move_to_empty_slots(const VESK_ALM_GROUP& group);
  bool swap_locations(const VESK_ALM_GROUP& group, int left);

  int m_fanout_limit;
  int m_attempts;
  bool m_allow_vimo_on_input;
  bool m_allow_vimo_on_output;
  unsigned m_msg_level;
  PLACE_DB* m_place_db;
  VESK_WNS_MAP* m_wns_map;
  VESK_ALM_ROT_ATTEMPTS* m_attempt_table;

 private:
  // What a stage compares each try with.
  struct STAGE {
    uint64_t checkpoint;
    VESK_WNS_MAP baseline;
    int local_slack;
    VCM_IMPLEMENT_ARGS args;
  };
  STAGE begin_stage(const VESK_ALM_GROUP& group) const;
  int local_slack() const;
  // Implements the placed group; the VCM status and whether it passed.
  std::pair<int, bool> try_placement(const STAGE& stage) const;
  void restore(const STAGE& stage) const;
  // False, with nothing changed, when another atom holds the site.
  bool place(CDB_ATOM_NODE* atom, unsigned gid, bool vimo) const;
  // The device location of a slot record moved into the ALE of `anchor` at (x, y).
  unsigned slot_gid(int x, int y, const LAB::LAB_SUBLOCATION_INFO& own, const LAB::LAB_SUBLOCATION_INFO& anchor) const;
  // The LAB-level slot for an in-routing register of `own`'s kind serving
  // `ale`; false when the table has none.
  bool vimo_slot_gid(int x, int y, int ale, const LAB::LAB_SUBLOCATION_INFO& own, unsigned& gid) const;
  bool group_swap(const VESK_ALM_GROUP& group, int left);
  bool single_swap(const VESK_ALM_GROUP& group, int left);

  VESK_LAB_SUBLOCATIONS m_sublocations;
  ZTL::DENSE_HASH<VCM_LAB_VIMO_KEY, int> m_vimo_slots;
};
