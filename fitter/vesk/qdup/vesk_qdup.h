// VESK_QDUP: the early high-fanout duplication pass, before clustering.
// It finds registers (and, in revert mode, LUTs) whose loads are many, cross
// I/O columns, lie far apart or are asked for by user assignments, splits
// each one's loads into location clusters, moves the driver to its first
// cluster and gives each further cluster a copy placed among its loads.
// Atoms are moved by float location only; no LAB is assigned.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/vesk_algorithm.h"
#include "h/vesk_kcluster.h"
#include "qdup/vesk_qdup_manager.h"
#include "timing/vesk_timing_types.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class DYGR_FLOORPLAN_INFO;
class VESK_TDB_API;

// Bits of VESK_QDUP_CANDIDATE::flags: rule violations a duplication may override.
constexpr uint64_t VESK_QDUP_FLAG_GLOBAL = 0x80;
constexpr uint64_t VESK_QDUP_FLAG_CLOCK = 0x100;
constexpr uint64_t VESK_QDUP_FLAG_ASYNC = 0x20000;

struct VESK_QDUP_CANDIDATE {
  CDB_ATOM_OTERM* oterm = nullptr;
  VESK_QDUP_BBOX bbox;
  uint64_t flags = 0;
  bool has_filtered_iterms = false;
};

using VESK_QDUP_CLUSTERS = std::vector<std::vector<CDB_ATOM_ITERM*>>;

// The location of a load: its atom's, or the mean of the leaf loads behind
// a hierarchical atom; false without one.
bool vesk_qdup_load_location(const CDB_ATOM_ITERM* iterm, float& x, float& y);
// False as soon as one load has no location.
bool vesk_qdup_fanout_bbox(const CDB_ATOM_OTERM* oterm, VESK_QDUP_BBOX& box);
// Loads without a location are skipped.
VESK_QDUP_BBOX vesk_qdup_iterms_bbox(const std::vector<CDB_ATOM_ITERM*>& loads);
uint32_t vesk_count_distinct_load_nodes(const std::vector<CDB_ATOM_ITERM*>& iterms);

class VESK_QDUP : public VESK_ALGORITHM_BASE {
 public:
  VESK_QDUP(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain);
  ~VESK_QDUP() override;

  VESK_ALGORITHM_KIND kind() const override { return VESK_ALGORITHM_KIND::QDUP; }
  bool run() override;

  bool duplicate_candidates(int fanout_threshold, bool check_maxfan, bool check_user_dup);
  bool duplicate_with_revert(int fanout_threshold, bool check_maxfan, bool check_user_dup);

  // --- candidate search
  bool find_candidates(std::list<VESK_QDUP_CANDIDATE>& out, int threshold, bool check_maxfan,
                       bool check_user_dup);
  std::pair<bool, int> collect_sync_fanout(CDB_ATOM_OTERM* oterm, std::string& reason);
  std::pair<bool, int> get_load_sync_constraint(CDB_ATOM_ITERM* load, std::string& reason,
                                                std::vector<int>& ports);
  int read_sync_fanin_assignment(CDB_ATOM_NODE* load_atom, std::vector<int>& ports,
                                 std::string* reason);
  bool ok_qdup(CDB_ATOM_OTERM* oterm, uint64_t& flags, int user_dups, const char** reject_reason);
  bool has_location_constraint(CDB_ATOM_NODE* atom);
  void order_candidates(const std::list<VESK_QDUP_CANDIDATE>& in,
                        std::list<VESK_QDUP_CANDIDATE>& out) const;
  unsigned count_io_columns_crossed(const VESK_QDUP_BBOX& box) const;

  // --- duplication of one candidate
  bool duplicate_candidate(VESK_QDUP_CANDIDATE& candidate, int threshold);
  void get_cluster_location(const std::vector<CDB_ATOM_ITERM*>& cluster, float x0, float y0,
                            float& x, float& y) const;
  VESK_QDUP_CLUSTERS separate_async_loads(const VESK_QDUP_CLUSTERS& in, bool keep_first) const;

  // --- partitioning
  struct FANOUT_GROUP {
    std::vector<CDB_ATOM_ITERM*> iterms;
    uint32_t clusters = 0;
  };
  bool partition_fanout(VESK_QDUP_CANDIDATE& candidate, VESK_QDUP_CLUSTERS& clusters,
                        uint32_t threshold);
  std::vector<FANOUT_GROUP> group_fanout(VESK_QDUP_CANDIDATE& candidate, uint32_t user_constraint,
                                         uint32_t threshold);
  bool cluster_iterms(const std::vector<CDB_ATOM_ITERM*>& iterms, VESK_QDUP_CLUSTERS& clusters,
                      uint32_t k, int mode);
  bool partition_by_io_columns(const std::vector<CDB_ATOM_ITERM*>& iterms,
                               VESK_QDUP_CLUSTERS& clusters, const std::string& name,
                               uint32_t threshold);

  VESK_QDUP_CANDIDATE_MANAGER& candidate_manager() { return m_candidate_manager; }
  int iteration_duplicates() const { return m_iteration_duplicates; }

 private:
  void print_opening_messages(int threshold, bool check_maxfan, bool check_user_dup) const;
  void refresh_wns_map();
  void log_candidate(CDB_ATOM_OTERM* oterm, const std::string& reason, uint32_t user_copies,
                     bool accepted, const char* reject_reason, const VESK_QDUP_CANDIDATE& record,
                     std::list<VESK_QDUP_CANDIDATE>& work);
  // One iteration of the search and duplication; `handle` duplicates one
  // candidate and says whether the iteration made progress with it.
  template <class HANDLE>
  int iterate(int threshold, bool check_maxfan, bool check_user_dup, HANDLE handle);

 public:
  int m_io_column_fanout_threshold;
  int m_trigger_dist;
  int m_cluster_dist;
  int m_slide_dist;
  int m_iterations;
  int m_max_auto_duplicates;
  int m_iteration_duplicates = 0;
  bool m_min_slide_bbox;
  bool m_check_io_columns;
  bool m_only_comb;
  bool m_only_ff;
  bool m_early_hff_dup;
  int m_skip_margin;
  int m_cdup_skip_margin;
  VESK_TDB_API* m_tdb_api;
  VESK_WNS_MAP m_wns_map;
  VESK_KCLUSTER m_kcluster;
  bool m_verbose;
  int m_cluster_method;
  bool m_report_fmax_per_phase;
  bool m_duplicate_async;
  bool m_duplicate_region;
  bool m_duplicate_region_with_fanout_check;
  bool m_duplicate_global;
  bool m_duplicate_clocks;
  bool m_filter_async;
  bool m_separate_async;
  bool m_ignore_setup_margin;
  bool m_auto_derive_duplicates;
  bool m_two_pass;
  bool m_enable_lut_dup;
  std::unordered_map<std::string, std::vector<int>> m_sync_port_types;
  std::unordered_map<CDB_ATOM_NODE*, std::pair<bool, std::vector<int>>> m_sync_load_ports;
  std::unordered_map<CDB_ATOM_NODE*, std::pair<std::string, int>> m_sync_load_reasons;
  VESK_QDUP_CANDIDATE_MANAGER m_candidate_manager;
  const DYGR_FLOORPLAN_INFO* m_floorplan = nullptr;
  // Drivers whose negative user duplicate count was reported.
  std::unordered_set<const CDB_ATOM_OTERM*> m_negative_user_dups;
};

// The early stage of the dispatcher's register duplication with
// `vesk_early_rdup_use_qdup` on: the pass in distance mode, between fmax
// reports, without a duplication report. False when the switch is off.
bool vesk_run_early_qdup(VESK_FLOW* flow);
