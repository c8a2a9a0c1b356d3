// VESK_RTM_STATE<T>: the transaction of one retiming or skew move. A move
// builds one on its stack, adds the registers it moves (keyed by the output
// they sit behind), begins it (a baseline snapshot of timing cost with a
// change-tree marker), makes its edits, saves further snapshots, finalises it
// and lets it go: the end keeps the netlist at the last accepted snapshot, so
// a move without an accepted snapshot is undone. It also updates the owner's
// counters and move records and commits the verification hints.
//
// T is the LUT (or carry cell) crossed for retiming, a 64-bit key for skew.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <unordered_set>
#include <vector>

#include "retime/vesk_retime_base.h"
#include "timing/vesk_timing_types.h"
#include "timing/vesk_wns_compare.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class VESK_VERILOG;

// The register's power-up value does not matter.
bool vesk_rtm_power_up_dont_care(const CDB_ATOM_NODE* atom);
struct VESK_CTREE_MARKER;
struct VESK_RTM_FLOP;
namespace FITTER::FFV {
class RTM_FV_HINT_MANAGER;
}
using VESK_RTM_HINTS = std::shared_ptr<FITTER::FFV::RTM_FV_HINT_MANAGER>;

template <class T>
class VESK_RTM_STATE;

// One snapshot of timing cost, tied to a change-tree marker that it frees
// when it goes (no marker through the netlist-change manager).
struct VESK_RTM_STATE_COST {
  // The baseline takes the registers' recorded margins; a later snapshot
  // measures the atoms the move created.
  template <class T>
  VESK_RTM_STATE_COST(const VESK_RTM_STATE<T>& state, bool baseline);
  ~VESK_RTM_STATE_COST();
  VESK_RTM_STATE_COST(const VESK_RTM_STATE_COST&) = delete;
  VESK_RTM_STATE_COST& operator=(const VESK_RTM_STATE_COST&) = delete;

  // Accepted after `last`: a better WNS cost, or the same cost with neither
  // margin worse.
  bool improves_on(const VESK_RTM_STATE_COST& last) const;

  VESK_CTREE_MARKER* m_marker = nullptr;
  int m_atom_margin = 0x7fffffff;  // worst margin of the atoms involved
  int m_node_margin = 0x7fffffff;  // worst margin of the keys' outputs
  int m_wns_cost = 0;              // of the design's WNS map
};

template <class T>
std::shared_ptr<VESK_RTM_STATE_COST> vesk_make_rtm_state_cost(const VESK_RTM_STATE<T>& state, bool baseline);

// Outputs in atom-id order, then by port, so that walks over the keys go in
// the same order from run to run.
struct VESK_RTM_KEY_LESS {
  bool operator()(const CDB_ATOM_OTERM* a, const CDB_ATOM_OTERM* b) const;
};
// Records in the order of their atoms' ids.
struct VESK_RTM_FLOP_ID_LESS {
  bool operator()(const VESK_RTM_FLOP* a, const VESK_RTM_FLOP* b) const;
};

// The atoms of a move's Verilog dump (appended once each) and the clock of
// its first register, null when it has none.
CDB_ATOM_OTERM* vesk_rtm_dump_region(
    const std::map<CDB_ATOM_OTERM*, std::vector<VESK_RTM_FLOP*>, VESK_RTM_KEY_LESS>& rtm_flops, bool forward,
    std::vector<CDB_ATOM_NODE*>& atoms);

template <class T>
class VESK_RTM_STATE {
 public:
  VESK_RTM_STATE(VESK_RETIME_BASE<T>* owner, bool forward, T subject, int subject_id);
  // Ends the move: keeps or undoes it and counts one try.
  ~VESK_RTM_STATE();
  VESK_RTM_STATE(const VESK_RTM_STATE&) = delete;
  VESK_RTM_STATE& operator=(const VESK_RTM_STATE&) = delete;

  // A register behind `key`; a null or expired one makes the key's list
  // exist (empty), once.
  void add_flop(CDB_ATOM_OTERM* key, VESK_RTM_FLOP* flop);
  // Drops repeated registers inside each key's list, keeping the first.
  void uniquify();
  std::vector<VESK_RTM_FLOP*>& get_flops(CDB_ATOM_OTERM* key);
  void build_unique_flops();
  // The baseline snapshot; with `dump_verilog`, the region of the move is
  // written as "rtm_orig", and again as "rtm_retimed" when the move is kept
  // (else its files go).
  void begin(bool dump_verilog, const VESK_RTM_HINTS& hints);
  // A snapshot, kept when it improves on the last kept one; `wns_changed`
  // tells whether its WNS cost differs from that one's.
  bool save_cost(bool* wns_changed);
  // Whether a snapshot now would be kept; nothing is kept.
  bool would_improve();
  int first_flop_margin() const;
  void add_created_atom(T atom);
  void add_recorded_iterm(CDB_ATOM_ITERM* iterm);
  // A register placed on a cell input while not every moving register has
  // its power-up don't-care flag: the flag is cleared when the move is kept.
  void add_clear_dont_care(CDB_ATOM_NODE* atom);
  void finalize(const VESK_RTM_HINTS& hints);

  VESK_RETIME_BASE<T>* owner() const { return m_owner; }
  bool succeeded() const { return m_operation_succeeded; }

  std::map<CDB_ATOM_OTERM*, std::vector<VESK_RTM_FLOP*>, VESK_RTM_KEY_LESS> m_rtm_flops;
  std::vector<std::shared_ptr<VESK_RTM_STATE_COST>> m_saved_costs;
  std::vector<CDB_ATOM_ITERM*> m_recorded_iterms;
  std::set<VESK_RTM_FLOP*, VESK_RTM_FLOP_ID_LESS> m_unique_flops;
  std::unordered_set<CDB_ATOM_NODE*> m_clear_dont_care_atoms;
  std::vector<CDB_ATOM_NODE*> m_changed_luts;
  std::vector<T> m_created_atoms;
  T m_node;
  VESK_RETIME_BASE<T>* m_owner;
  bool m_forward;
  bool m_operation_succeeded = false;
  bool m_fmax_improved = false;
  bool m_finalized = false;
  bool m_uniquified = false;
  bool m_unique_flops_built = false;
  bool m_all_dont_care = false;
  int m_domain_id = -1;
  int m_node_id;
  std::unique_ptr<VESK_VERILOG> m_vl;

 private:
  void end_move();
};

extern template class VESK_RTM_STATE<CDB_ATOM_NODE*>;
extern template class VESK_RTM_STATE<long long>;

