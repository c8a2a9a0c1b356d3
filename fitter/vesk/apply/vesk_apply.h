// VESK_APPLY: the engine that applies the generators of one trick list. It
// picks drivers (critical-path, TNS, post-DFS and test modes), asks the
// generators for solutions and tries each: implemented under a change-tree
// marker, timed, held against the accept rule, its LABs legalised, then kept
// or undone. A window over the WNS gains of the latest tries stops a run
// whose gains have dried up.
//
// A stack object for one run; it owns the drivers and solutions it gets.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "apply/vesk_apply_soln.h"
#include "timing/vesk_timing_types.h"

class AMM_ATOM_MOD_UTILITY;
template <class T>
class AMM_ATOM_ATTR_SPARSE;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class TDB_NODE;
class VESK_APPLY_FILTER;
class VESK_CTREE;
class VESK_DESIGN;
class VESK_SOLN_DUMP;
class VESK_TDB_API;

// Printed tries of the process: 0 at load, never reset.
extern int vesk_try_cnt;
// The RACAD mode of the critical-path mode under the host's global skew
// option: 3 at load; the post-route in-routing-register recipe sets 2.
extern int vesk_global_racad_mode;
// Above 0, a sweep that collects more drivers ends its pass (read at load).
extern int vesk_max_driver_count;
void vesk_read_apply_options();

using VESK_MARKED_ATTR = AMM_ATOM_ATTR_SPARSE<int>;

class VESK_APPLY {
 public:
  VESK_APPLY();
  ~VESK_APPLY();
  VESK_APPLY(const VESK_APPLY&) = delete;
  VESK_APPLY& operator=(const VESK_APPLY&) = delete;

  // --- the try machinery
  void add_driver(CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm);
  void generate_solns(VESK_APPLY_DRIVER* driver);
  void clear_drivers();
  void clear_solns();
  // The solutions in list order until one is accepted; all are deleted.
  bool try_solns(bool post_dfs);
  // One try. `undo_on_reject` false keeps the change whatever the outcome;
  // `post_dfs` accepts by legality alone; `nested` runs inside another
  // solution's implement, which holds a marker of its own.
  bool try_soln(VESK_APPLY_SOLN* soln, bool undo_on_reject, bool post_dfs, bool nested);
  bool accept_test(VESK_APPLY_SOLN* soln, bool check_mi);
  bool legalize_soln(VESK_APPLY_SOLN* soln);
  // After an undo: the timing must be what it was before the try.
  void undo_cost_check(VESK_APPLY_SOLN* soln);
  // One generator on one pair, solutions in pooled order; true when one is accepted.
  bool try_target(VESK_SOLN_GENERATOR* generator, CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm,
                  bool post_dfs);
  // One generator on an output and its most critical load.
  bool try_oterm(VESK_SOLN_GENERATOR* generator, CDB_ATOM_OTERM* oterm, bool nested);
  void add_to_bump_blacklist(CDB_ATOM_NODE* atom);
  bool is_marked(const CDB_ATOM_NODE* atom) const;
  // Every further try is refused (vesk_apply_max_accept).
  bool accept_limit_reached() const { return m_max_accept > 0 && m_accept_cnt >= m_max_accept; }

  // --- critical-path mode (vesk_apply_crit.cpp)
  void apply_crit_paths(std::vector<VESK_SOLN_GENERATOR*>& generators, const TDC_INCR_WNS_DOMAIN* domain);
  void apply_crit_paths_one(VESK_SOLN_GENERATOR* generator, const TDC_INCR_WNS_DOMAIN* domain);
  void apply_domains(std::vector<VESK_SOLN_GENERATOR*>& generators, const TDC_INCR_WNS_DOMAIN* domain);
  bool apply_domain(std::vector<VESK_SOLN_GENERATOR*>& generators, const TDC_INCR_WNS_DOMAIN* domain);
  bool apply_generator_pass(VESK_SOLN_GENERATOR* generator, const TDC_INCR_WNS_DOMAIN* domain);
  void collect_critical_drivers(const TDC_INCR_WNS_DOMAIN* domain);

  // --- TNS and post-DFS modes (vesk_apply_tns.cpp)
  void apply_tns(std::vector<VESK_SOLN_GENERATOR*>& generators, int crit_range, int max_iterations, bool new_tns);
  void apply_tns_one(VESK_SOLN_GENERATOR* generator, int crit_range, int max_iterations, bool new_tns);
  bool apply_tns_outer(std::vector<VESK_SOLN_GENERATOR*>& generators, int crit_range, int max_iterations,
                       bool new_tns);
  bool apply_tns_by_source(VESK_SOLN_GENERATOR* generator, int crit_range);
  bool apply_tns_by_node(VESK_SOLN_GENERATOR* generator, int crit_range);
  // The register owning a critical input and the input's source, as drivers
  // of that input.
  void add_node_drivers(TDB_NODE* node, VESK_MARKED_ATTR& seen);
  void apply_post_dfs(VESK_SOLN_GENERATOR* generator);

  // --- diagnostics and test modes (vesk_apply_diag.cpp)
  void check_slack(bool after_try);
  void unit_apply(VESK_SOLN_GENERATOR* generator, CDB_ATOM_NODE* atom, bool no_accept_rule);
  void apply_zhd_test(VESK_SOLN_GENERATOR* generator, bool all);
  bool apply_zhd_test_atom(CDB_ATOM_NODE* atom, bool all);
  // The golden dump of the solution's cone (vesk_apply_dump.cpp).
  void dump_soln_verilog(VESK_APPLY_SOLN* soln);

  // Commit and take the whole netlist's WNS map as the current one.
  void refresh_wns_map();
  // The candidate filter after routing, when `vesk_apply_tricks_ml` is on
  // (model/vesk_ml_context.cpp).
  void init_model_context();

  VESK_DESIGN* m_design;
  VESK_TDB_API* m_tdb_api;
  AMM_ATOM_MOD_UTILITY* m_mod_util;
  VESK_SOLN_GENERATOR* m_generator = nullptr;  // of the running pass
  VESK_MARKED_ATTR* m_marked = nullptr;        // atoms handled in the running pass
  std::unique_ptr<VESK_MARKED_ATTR> m_bump_blacklist;  // atoms the legaliser must not move
  std::vector<VESK_APPLY_SOLN*> m_solns;                // owned
  std::vector<VESK_APPLY_DRIVER*> m_drivers;            // owned
  std::vector<CDB_ATOM_OTERM*> m_sources;               // of a TNS sweep; null once deleted
  VESK_WNS_MAP m_wns_map;                               // refreshed by every try
  VESK_WNS_MAP m_saved_wns_map;                         // at the start of a try
  // The analyser's map at the start of a try, for the undo check: after
  // accepted post-DFS tries the engine's map is no longer current.
  VESK_WNS_MAP m_undo_reference;
  int m_cost_before = 0;
  int m_margin_before = -1;
  int m_local_cost_before = -1;
  bool m_local_measured = false;  // the try took the two local values above
  // The margin gain of a try that the "-mi" rule rejected; unset otherwise.
  std::optional<int> m_mi_shortfall;
  // The best WNS cost of the running critical-path pass; unset outside one.
  std::optional<int> m_pass_best_cost;

  // --- settings
  int m_max_bob;
  int m_cfi_check;  // 0 off, 1 check undone tries, 2 and stop on a mismatch
  int m_tns_only_neg;
  bool m_dfs_fix;
  bool m_dup_incremental;  // false: a full update before each accept test and after each undo
  bool m_use_bump_blacklist;
  bool m_use_racad;  // the critical-path mode times with clock skews (RACAD)
  int m_check_slack_start;
  int m_check_slack_mod;
  int m_check_slack_ie;
  int m_check_slack;
  int m_max_accept;
  int m_accept_cnt = 0;
  std::unique_ptr<VESK_SOLN_DUMP> m_soln_dumper;
  int m_min_window_gain;
  uint64_t m_window_size;  // 0: no window
  std::deque<int> m_window;
  int m_window_sum = 0;
  std::unique_ptr<VESK_APPLY_FILTER> m_model;  // the candidate filter; none by default

 private:
  // What makes two solutions the same try: driver, target, name, target LAB, margin gain and area.
  using SOLN_KEY = std::tuple<const CDB_ATOM_OTERM*, const CDB_ATOM_ITERM*, std::string, int, int, int>;
  static SOLN_KEY key_of(const VESK_APPLY_SOLN* soln);
  // Solutions whose gain fell short of "-mi" since the last accepted try: the
  // same try would measure the same gain, so they are not tried again.
  std::set<SOLN_KEY> m_short_of_mi;

  // The solutions in pooled order: margin gain down, area up, driver atom id up.
  void sort_pooled();
  // Tries `m_solns` in their order with `try_soln(soln, true, post_dfs, nested)`
  // until one is accepted, then deletes them.
  bool try_each(bool post_dfs, bool nested);
  // Ends a pass: blacklist, marked attribute, best cost and generator go.
  void end_pass();
  // After a kept try of a critical-path pass: a change that beats the pass's
  // best WNS cost raises it; one that does not is no progress, and its
  // driver (when it is still there) is not tried again in the pass.
  void judge_progress(const CDB_ATOM_NETLIST* netlist, unsigned driver_id);
};

// Commit, the timing accessories' preparation and a full update (all corners
// where the timing interface works on all).
void vesk_full_timing_update(VESK_TDB_API* tdb);
// The same after every edge is re-annotated from placement, with incremental
// timing off meanwhile; a plain full update without an annotator.
void vesk_full_update_with_annotation(VESK_TDB_API* tdb);

// After a try: the change tree holds the markers it held before the try, and
// without one no record (internal error otherwise).
void vesk_check_ctree_left_as_found(const VESK_CTREE* ctree, size_t outer_markers);

// The timing node of a solution's target; null without one.
TDB_NODE* vesk_soln_target_node(const VESK_APPLY_SOLN* soln);
