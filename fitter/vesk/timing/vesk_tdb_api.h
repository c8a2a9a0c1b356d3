// VESK_TDB_API: the one object through which the passes of a call read and
// update timing. It binds the atom netlist to the host's timing netlist,
// batches or forwards netlist changes and commits them, and answers margin,
// slack, WNS, hold and change-tracking queries. The design context creates
// and owns it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "timing/vesk_timing_types.h"
#include "orvik/orvik_delay_budget.h"
#include "vcm/vcm_types.h"
#include "sta/sta_types.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class CMP_FACADE;
class FDI_TIMING_MODEL;
class CDB_RE_ROUTING_INCREMENTAL_DB;
class FITCC_ENV;
class LCHIP_VIMO_MANAGER;
class PTI_DELAY_ANNOTATOR;
class TDC_INCR;
class TDB_NETLIST;
class TDB_NODE;
class TDB_EDGE;
template <class T>
class AMM_ATOM_ATTR_SPARSE;
class VESK_ANNO;
class VESK_TRACKER;
enum VESK_STRATEGY_TYPE : int;
struct VESK_OPTIONS;

// Atoms ordered by id, so host calls go in the same order from run to run.
struct VESK_ATOM_ID_LESS {
  bool operator()(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) const;
};
// Output terminals ordered by their atom's id: one terminal per atom.
struct VESK_OTERM_ATOM_LESS {
  bool operator()(const CDB_ATOM_OTERM* a, const CDB_ATOM_OTERM* b) const;
};

// A placement fix-up starts a new register from clock delay 0, pulse off.
void vesk_reset_fixup_register_data(CDB_ATOM_NODE* reg);

class VESK_TDB_API {
 public:
  // Why an atom must not be changed for timing.
  enum TIMING_DONT_TOUCH_REASON : int {
    DONT_TOUCH_NONE = 0,
    DONT_TOUCH_FLAGGED_EDGE = 1,        // a node touches a specially flagged edge
    DONT_TOUCH_MAX_SKEW = 2,            // a node has a maximum-skew constraint
    DONT_TOUCH_NOT_INCREMENTAL = 3,     // a node's slack cannot be updated incrementally
    DONT_TOUCH_CROSS_CLOCK_SOURCE = 4,  // a register launching into one the fitter will not retime
  };

  // The standard budget callback: moves a budget by the worst setup margin
  // and hold slack of the sink and of the sinks sharing its top-level port.
  struct VESK_CHANGE_DB_UPDATE {
    VESK_CHANGE_DB_UPDATE(VESK_TDB_API* tdb, const VESK_WNS_MAP* map) : m_tdb(tdb), m_wns_map(map) {}
    bool operator()(CDB_ATOM_ITERM* iterm, ORVIK::DELAY_BUDGET& budget) const;
    VESK_TDB_API* m_tdb;
    const VESK_WNS_MAP* m_wns_map;
  };

  // A budget callback: may move the budget of the segment into the iterm and
  // answers whether it did.
  using VESK_BUDGET_CALLBACK = std::function<bool(CDB_ATOM_ITERM*, ORVIK::DELAY_BUDGET&)>;

  VESK_TDB_API(FITCC_ENV* env, CDB_ATOM_NETLIST* netlist, VESK_STRATEGY_TYPE type, bool use_vcm,
               const VESK_OPTIONS* options);
  ~VESK_TDB_API();
  VESK_TDB_API(const VESK_TDB_API&) = delete;
  VESK_TDB_API& operator=(const VESK_TDB_API&) = delete;

  // --- windows opened and closed by their owners
  bool has_vcm_pending_changes() const { return m_has_vcm_pending_changes; }
  void set_vcm_pending_changes(bool on) { m_has_vcm_pending_changes = on; }
  void set_skew_commit_mode(bool on) { m_skew_commit_mode = on; }
  // Bulk rewrites of clock-edge delays switch incremental timing off and on
  // again around themselves; changed-register tracking ends with it.
  void set_incremental_timing(bool on);
  // The option of every full timing update of the post-route and RACAD stages.
  bool full_update_option() const { return m_is_post_route || m_is_racad; }

  // --- change batch (tainting mode) and commit
  void record_new_atom(CDB_ATOM_NODE* node);
  void record_modified_atom(CDB_ATOM_NODE* node);
  void record_modified_oterm(CDB_ATOM_OTERM* oterm);
  // A location whose atom or configuration changed, for the port-mapping update.
  void record_changed_location(unsigned gid) { m_param_changed_locations.insert(gid); }
  // Sets the clock-delay parameter to the value of `index` (0..4 -> 0, 1, 2, 4, 5).
  void set_atom_enum_data(CDB_ATOM_NODE* node, unsigned char index);
  // False when after routing a changed connection found no route (reported
  // as a warning): the design is then unroutable as edited, and the caller
  // undoes the edit (whose own commit routes the connections back).
  bool commit_changes();
  // Post-route, a batch of clock-delay settings and row-clock moves only:
  // delays change while connections and port maps stay (but for rerouted
  // in-routing clocks, which go through routing and port mapping as in
  // commit_changes), so the touched cells are refreshed in place and nothing
  // is re-timed; the caller times once when it needs timing.
  void commit_clock_settings();
  // Post-route without the change manager: the clocks of new atoms on
  // in-routing slots are unrouted and routed again, their nets marked in the
  // routing record. Nothing without a slot manager. True when a clock was
  // rerouted.
  bool reroute_vimo_clocks();
  bool has_pending_new_atoms() const { return !m_new_atoms.empty(); }

  // --- edits forwarded at once (tainting off)
  void notify_connect_oterm(CDB_ATOM_OTERM* new_oterm, CDB_ATOM_ITERM* iterm);
  void notify_change_source(TDB_NODE* source, CDB_ATOM_ITERM* iterm);
  void notify_disconnect(CDB_ATOM_ITERM* iterm);
  // Expands a hierarchical input into its leaf loads; a saved source node
  // restores the very edge an undo took apart.
  void notify_connect(CDB_ATOM_OTERM* new_oterm, TDB_NODE* saved_source, CDB_ATOM_ITERM* iterm);
  void notify_move_load_leaf(CDB_ATOM_OTERM* new_oterm, CDB_ATOM_ITERM* iterm);
  void notify_move_load(CDB_ATOM_OTERM* new_oterm, CDB_ATOM_ITERM* iterm);
  // Rebuilds the atom behind a created or replaced combinational output.
  void notify_comb_out_changed(CDB_ATOM_OTERM* comb_out);
  // Post Quench: re-annotates the inputs of one ALE's slots after a placement change.
  void reannotate_lab_slot_inputs(std::pair<int, int> lab_ale);

  // --- port mapping at teardown (tainting off): every LUT (and register,
  // with vesk_u2b2_ff) marked in `seen` is mapped again in one incremental run
  void run_seen_atom_port_mapping(const AMM_ATOM_ATTR_SPARSE<int>& seen);

  // --- delay annotation
  // The delta of a node: the first value for both maximum delays, the second
  // for both minimums. Nothing without an annotator in delta mode.
  void set_anno_delta(const TDB_NODE* node, int max_delta, int min_delta);

  // --- timing queries
  TDB_NODE* get_iterm_node(const CDB_ATOM_ITERM* iterm) const;
  // Commits first.
  void get_wns_map(VESK_WNS_MAP& map);
  int get_domain_wns(const TDC_INCR_WNS_DOMAIN& domain);
  int get_iterm_margin(const CDB_ATOM_ITERM* iterm, const VESK_WNS_MAP& map) const;
  int get_oterm_margin(const CDB_ATOM_OTERM* oterm, const VESK_WNS_MAP& map) const;
  int get_atom_margin(const CDB_ATOM_NODE* atom, const VESK_WNS_MAP& map) const;
  int get_flop_input_margin(const CDB_ATOM_NODE* atom, const VESK_WNS_MAP& map) const;
  int get_iterm_worst_slack(const CDB_ATOM_ITERM* iterm) const;
  int get_oterm_worst_slack(const CDB_ATOM_OTERM* oterm) const;
  int get_node_worst_slack(TDB_NODE* node) const;
  int get_atom_input_worst_slack(const CDB_ATOM_NODE* atom) const;
  int get_atom_output_worst_slack(const CDB_ATOM_NODE* atom) const;
  int get_atom_worst_slack(const CDB_ATOM_NODE* atom) const;
  int get_node_wns_cost(TDB_NODE* node) const;
  int get_flop_domain_index(const CDB_ATOM_NODE* atom) const;
  void get_flop_domains(const CDB_ATOM_NODE* atom, std::vector<TDC_INCR_WNS_DOMAIN>& out) const;
  bool atom_has_domain(const CDB_ATOM_NODE* atom, const TDC_INCR_WNS_DOMAIN* domain, bool flag) const;
  bool node_has_domain(TDB_NODE* node, const TDC_INCR_WNS_DOMAIN* domain, bool flag) const;
  CDB_ATOM_ITERM* get_critical_fanout_iterm(const CDB_ATOM_OTERM* oterm, TDB_NODE*& out_node,
                                            const VESK_WNS_MAP& map) const;
  CDB_ATOM_ITERM* get_critical_fanout_node(TDB_NODE* node, TDB_NODE*& out_node,
                                           const VESK_WNS_MAP& map) const;
  CDB_ATOM_OTERM* get_worst_margin_oterm(const CDB_ATOM_NODE* atom, TDB_NODE*& out_node,
                                         const VESK_WNS_MAP& map) const;
  void get_oterm_fanout_nodes(const CDB_ATOM_OTERM* oterm, std::vector<TDB_NODE*>& out) const;
  TDB_EDGE* get_data_ic_fanin_edge(TDB_NODE* node) const;
  // The delay of a connection inside one location: the annotator's cached
  // delay (0, 0, 0, 0) when it has one, else the placer's intra-LAB delay,
  // rounded to ps; 0 without a placer.
  int get_connection_delay_ps() const;

  // --- delay budgets for the incremental router (change-manager mode)
  // Per final sink behind `sink` (through in-routing registers, at most
  // `max_sinks`), one budget per routing segment from its current delays,
  // moved by `callback` once per terminal; then sinks on one routed pin agree.
  // True when the callback adjusted something; false on a refusal (unrouted,
  // a global, unmodifiable or don't-touch terminal, a clock-network node), with
  // the table possibly partly written.
  bool compute_delay_budgets(CDB_ATOM_ITERM* sink, unsigned max_sinks, VCM_BUDGET_TABLE& budgets,
                             VESK_BUDGET_CALLBACK callback, bool clear_budgets);

  // --- hold slacks (callers commit first)
  int get_atom_worst_hold_slack(const CDB_ATOM_NODE* atom, bool flag, int threshold) const;
  int get_worst_hold_slack_of_flops(const VESK_FLOP_MAP& flops, bool flag, int threshold) const;
  // The worst hold slack around a reroute of the driver's net: the driver and
  // every distinct source in its reroute forest; 0 unless negative.
  int worst_reroute_hold_slack(const CDB_ATOM_OTERM* driver, bool flag) const;
  // The minimum over the atom's outputs with fanout and the sources of its
  // non-clock inputs; 0x7fffffff with neither.
  int get_atom_worst_reroute_hold_slack(const CDB_ATOM_NODE* atom, bool flag) const;

  // --- changed-register tracking
  void track_changed_flops(bool on, bool second);
  void reset_changed_flops();
  VESK_FLOP_MAP* get_changed_flops(bool own);
  VESK_FLOP_MAP* trace_affected_flops(bool from_atoms, bool from_analyser);
  // Registers whose clock-delay change the skew passes track.
  void add_tracked_atom(CDB_ATOM_NODE* atom) { m_tracked_atoms[atom] = 1; }
  // Row clocks whose sinks the skew passes moved.
  void add_changed_rowclock(int rowclock) { m_changed_rowclocks.insert(rowclock); }
  const std::set<int>& changed_rowclocks() const { return m_changed_rowclocks; }

  // --- clock-edge delays
  std::vector<TDB_EDGE*> get_clock_edges(const CDB_ATOM_NODE* atom) const;
  TDB_EDGE* get_single_clock_edge(CDB_ATOM_NODE* reg);
  int get_clock_edge_delay(const CDB_ATOM_NODE* reg) const;
  void set_edge_delays(TDB_EDGE* edge, const std::vector<VESK_EDGE_DELAY>& delays,
                       bool current_corner_only, bool ideal);
  void set_clock_edge_delay(CDB_ATOM_NODE* reg, int delay, bool current_corner_only);
  void set_clock_edge_corner_delays(CDB_ATOM_NODE* reg, const std::vector<VESK_EDGE_DELAY>& delays);
  void dump_edges() const;

  // --- register arcs, clock network
  void get_corner_edge_delays(const TDB_EDGE* edge, std::vector<VESK_EDGE_DELAY>& out, bool swap) const;
  TDB_EDGE* get_flop_data_arc(const CDB_ATOM_NODE* atom) const;
  bool get_flop_data_arc_delays(const CDB_ATOM_NODE* atom, std::vector<VESK_EDGE_DELAY>& out) const;
  bool get_flop_clock_delays(const CDB_ATOM_NODE* atom, std::vector<VESK_EDGE_DELAY>& out) const;
  // The routing-hop delays of the iterm's last hop per corner; 0x80000001 where unset.
  void get_iterm_hop_delays(const CDB_ATOM_ITERM* iterm, std::vector<VESK_EDGE_DELAY>& out) const;
  TDB_EDGE* get_iterm_clock_edge(const CDB_ATOM_ITERM* iterm) const;
  bool is_input_in_clock_network(const CDB_ATOM_NODE* atom, int port_type) const;
  bool is_clock_network_atom(const CDB_ATOM_NODE* atom) const;

  // The pending-atom check of every margin query.
  void assert_committed() const;

  // --- read access for the passes
  // Null for the post-route strategies.
  std::unique_ptr<VESK_ANNO> m_anno;
  TDB_NETLIST* m_tdb_netlist = nullptr;
  std::unique_ptr<TDC_INCR> m_tdc_incr;
  // Null when the change manager is used.
  std::unique_ptr<PTI_DELAY_ANNOTATOR> m_delay_annotator;
  // Atoms that must not be changed for timing, with the reason.
  std::unique_ptr<AMM_ATOM_ATTR_SPARSE<TIMING_DONT_TOUCH_REASON>> m_dont_touch;
  // Atoms whose configuration the teardown redoes; null unless tainting is off.
  std::unique_ptr<AMM_ATOM_ATTR_SPARSE<int>> m_seen_atoms;
  // The device timing model: post-route strategies and strategy 1024 only.
  std::shared_ptr<const FDI_TIMING_MODEL> m_fdi_timing_model;
  // Post-route strategies without the change manager, on a routed design:
  // the in-routing register legality and clock routing, and the routing
  // record (when vesk_use_enhanced_u2b2_incr_mode is on) the commit diffs.
  std::unique_ptr<LCHIP_VIMO_MANAGER> m_vimo_manager;
  std::unique_ptr<CDB_RE_ROUTING_INCREMENTAL_DB> m_incr_routing_db;
  // Per LUT input: its largest arc delay to the output (ps), filled by retiming.
  std::vector<int> m_lut_input_delays;
  bool m_report_fmax_per_phase = false;
  bool m_no_show_fmax = false;
  bool m_use_tdc_taint = false;
  bool m_is_post_route = false;
  bool m_is_racad = false;
  bool m_track_changed_flops = false;

 private:
  bool batch_empty() const;
  void switch_to_default_corner();

  void rebuild_in_annotator();
  // The incremental routing record's connections routed; false (warned) when
  // one found no route.
  bool route_recorded_changes();
  void clear_batch();
  void mark_timing_dont_touch(CDB_ATOM_NETLIST* netlist);
  void annotate_batch();
  bool scan_for_slm_luts() const;

  FITCC_ENV* m_fitcc_env;
  CDB_ATOM_NETLIST* m_netlist;
  CMP_FACADE* m_facade;
  std::unique_ptr<VESK_TRACKER> m_tracker;

  // changed-flop state
  VESK_FLOP_MAP m_affected_flops;
  VESK_FLOP_MAP m_changed_flops;
  std::map<CDB_ATOM_NODE*, int> m_tracked_atoms;
  std::set<int> m_changed_rowclocks;

  // the change batch
  std::set<CDB_ATOM_NODE*, VESK_ATOM_ID_LESS> m_new_atoms;
  std::set<CDB_ATOM_OTERM*, VESK_OTERM_ATOM_LESS> m_changed_oterms;
  std::set<unsigned> m_modified_atom_ids;
  std::set<unsigned> m_param_changed_locations;
  std::set<CDB_ATOM_NODE*, VESK_ATOM_ID_LESS> m_param_changed_atoms;

  int m_strategy;
  bool m_has_slm_luts = false;
  bool m_has_vcm_pending_changes = false;
  bool m_skew_commit_mode = false;
  bool m_saved_tdc_tainting = false;
  bool m_disable_incr_timing_for_taint = false;
  bool m_use_enhanced_u2b2_incr_mode = false;
};
