// VESK_RTM_FLOP_MGR: the register records of one retiming or skew step (one
// clock domain, or all). It collects the retimable registers of its domain,
// keeps their costs current through the analyser's changed-register tracking,
// and hands out a queue of candidate registers, most critical first.
//
// Calling order within a step: [reset_wns_cache] -> track_changed_flops ->
// collect_flops -> rounds of refresh_costs (with create_flop / find_flop from
// the moves) -> end_tracking.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/vesk_multithreading.h"
#include "retime/vesk_rtm_flop.h"
#include "retime/vesk_rtm_flop_queue.h"
#include "sta/sta_types.h"
#include "timing/vesk_timing_types.h"
#include "ztl/ztl_hash_lite.h"

class CDB_ATOM_NODE;
class VESK_TDB_API;

class VESK_RTM_FLOP_MGR : public VESK_MULTITHREADING {
 public:
  // A record enters a queue only when its two sides differ by more than
  // `min_imbalance` ps.
  VESK_RTM_FLOP_MGR(const TDC_INCR_WNS_DOMAIN& domain, int msg_level, int min_imbalance, bool skew_mode);
  ~VESK_RTM_FLOP_MGR();
  VESK_RTM_FLOP_MGR(const VESK_RTM_FLOP_MGR&) = delete;
  VESK_RTM_FLOP_MGR& operator=(const VESK_RTM_FLOP_MGR&) = delete;

  // Records of the domain's registers; the queue's target size is `percent`
  // of them, at most `max_size`, at least `min_size` (or all when fewer).
  void collect_flops(unsigned percent, unsigned max_size, unsigned min_size);
  // A record for a register; null when it is not retimable.
  VESK_RTM_FLOP* create_flop(CDB_ATOM_NODE* ff);
  // The live record of a register; null for others.
  VESK_RTM_FLOP* find_flop(const CDB_ATOM_NODE* atom) const;
  // Builds the domain caches and switches the analyser's tracking on; once per run.
  void track_changed_flops(bool skew_tracking);
  // One round's update: re-initialises modified registers and refreshes
  // costs: every record with `full`; else, when forced or when `consumed`
  // reached the end of the last queue, those the analyser reports changed
  // with the queue rebuilt; else those reported changed, the queue rebuilt
  // only when there were any. The reports are kept until a refresh reads
  // them. True when the queue was rebuilt (its cursor starts again).
  bool refresh_costs(const VESK_WNS_MAP& wns, int consumed, bool full, bool force, int crit);
  // Clears the process-wide caches; `enable` switches domain caching.
  static void reset_wns_cache(bool enable);
  // Tracking off; every record is freed.
  void end_tracking();

  // A register created or rewired since the last round: re-initialised or
  // given a record at the next refresh.
  void add_modified_atom(CDB_ATOM_NODE* atom) { m_modified_atoms.insert(atom); }
  // A register created by a move: a modified atom, and pending for the
  // process-wide domain cache.
  void add_new_register(CDB_ATOM_NODE* atom);
  // The register left the netlist: its record expires.
  void on_register_removed(const CDB_ATOM_NODE* atom);

  unsigned queue_size() const { return m_queue_size; }
  // A queue of registers a caller picked itself (the skew follow-up pass).
  void set_queue_size(unsigned size) { m_queue_size = size; }
  int queue_length() const { return m_queue_length; }
  const std::vector<VESK_RTM_FLOP*>& flops() const { return m_flops; }
  // The candidates are the queue's qualified entries, most critical first
  // up to queue_length().
  const VESK_RTM_FLOP_QUEUE& queue() const { return m_queue; }
  const TDC_INCR_WNS_DOMAIN& domain() const { return m_domain; }

 private:
  void gather_candidate_registers(std::vector<CDB_ATOM_NODE*>& out) const;
  // Fills the process-wide domain list when empty and makes the index map
  // match it (a refilled list may number its domains anew).
  void refresh_domain_index();
  void cache_flop_domains(CDB_ATOM_NODE* ff);
  bool in_domain(const CDB_ATOM_NODE* ff) const;
  void update_costs(const VESK_WNS_MAP& wns, bool full, int crit, const std::vector<VESK_RTM_FLOP*>& remade);
  // The incremental update alone; false, with nothing touched, when no
  // record changed.
  bool update_changed_costs(const VESK_WNS_MAP& wns, int crit, const std::vector<VESK_RTM_FLOP*>& remade);
  // The records the analyser reports changed, and those in `remade`, marked
  // with the sides to refresh, in atom-id order.
  void changed_records(const std::vector<VESK_RTM_FLOP*>& remade, std::vector<VESK_RTM_FLOP*>& refreshed);
  void refresh_records(std::vector<VESK_RTM_FLOP*>& refreshed, const VESK_WNS_MAP& wns, bool full);
  void mark_changed_flops(const VESK_FLOP_MAP* map, std::vector<VESK_RTM_FLOP*>& set, bool output) const;
  bool qualifies(const VESK_RTM_FLOP* flop, int crit) const;
  void build_full_queue(int crit);
  // Drops the stale entries (expired, invalid or refreshed records) and puts
  // the refreshed records back in.
  void merge_into_queue(std::vector<VESK_RTM_FLOP*>& refreshed, int crit);
  void collect_garbage();

  std::unordered_map<const CDB_ATOM_NODE*, VESK_RTM_FLOP*> m_atom_flop_map;
  std::unordered_set<CDB_ATOM_NODE*> m_modified_atoms;
  std::vector<VESK_RTM_FLOP*> m_flops;  // slots; may hold null or an expired record
  std::vector<uint32_t> m_free_slots;
  std::vector<VESK_RTM_FLOP*> m_expired_flops;  // displaced from reused slots
  VESK_RTM_FLOP_QUEUE m_queue;
  // Queued records that expired or turned invalid since the last merge; they
  // keep their places (and stay allocated) until it.
  std::vector<VESK_RTM_FLOP*> m_queue_suspects;
  int m_queue_crit = 0;  // the criticality the entries' qualified flags were decided with
  VESK_TDB_API* m_tdb_api;
  int m_msg_level;
  int m_min_imbalance;
  // By the domain's two key words; 1-based positions in the domain list.
  ZTL_HASH_LITE<std::pair<int, int>, uint16_t> m_domain_index_map;
  uint64_t m_domain_index_generation = 0;  // of the list the map was built from
  TDC_INCR_WNS_DOMAIN m_domain;
  uint16_t m_domain_index = 0;
  bool m_tracking = false;
  int m_free_threshold;
  int m_queue_length = 0;
  uint32_t m_queue_size = 0;
  bool m_skew_mode;
  bool m_skew_tracking = false;
};

// Read once at load (vesk_cache_flop_domain): registers' clock domains are
// cached process-wide.
extern bool vesk_cache_flop_domain;
