// VESK_RETIME: the register-retiming step of a flow ("vesk_retime"). One
// object retimes the registers of one clock domain (or all) before the
// APL-BLE step (16), after it (1) or after quench (8). A run works in
// iterations: take the next critical register from the manager's queue, build
// its candidate moves (forward into its fanout LUTs, or backward across the
// LUT that drives its critical input; carry chains as a whole) and try them in
// order, one transaction each, until one is kept; stop by the stop rules;
// check for floating atoms, move registers along wires, print statistics.
#pragma once

#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/vesk_algorithm.h"
#include "h/vesk_export.h"
#include "retime/vesk_retime_base.h"
#include "retime/vesk_rtm_state.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class TDB_NODE;
struct VESK_BWD_INPUT;
struct VESK_CTREE_MARKER;
class VESK_FLOW;
class VESK_RTM_DEVICE;
class VESK_RTM_FLOP_MGR;
class VESK_TDB_API;
struct VESK_RTM_FLOP;
template <class T>
class AMM_ATOM_ATTR_SPARSE;

// The transaction of one retiming move.
using VESK_RTM_MOVE = VESK_RTM_STATE<CDB_ATOM_NODE*>;
// Inputs whose inversion a backward move leaves to an inverter LUT.
using VESK_RTM_ITERM_SET = std::unordered_set<CDB_ATOM_ITERM*>;

// How the registers at an output read it at their data inputs.
enum class VESK_RTM_DATA_POLARITY { NONE, PLAIN, INVERTED, MIXED };
VESK_RTM_DATA_POLARITY vesk_rtm_data_polarity(const CDB_ATOM_OTERM* out);
// The register reads its (driven) data input inverted.
bool vesk_rtm_reads_data_inverted(const CDB_ATOM_NODE* reg);
// Forward: the cell's mask can take the inversion of each input whose
// register reads its data inverted.
bool vesk_rtm_cell_takes_fanin_inversions(const VESK_RTM_DEVICE& device, const CDB_ATOM_NODE* cell);
// Backward: the registers at the output read it in one polarity (two that
// differ in it are not the same register), and inverted only at a LUT's
// output (a carry cell's sum is no function its mask alone gives) whose other
// register pins on it can be inverted in place.
bool vesk_rtm_output_takes_fanout_inversions(const CDB_ATOM_OTERM* out);

// One candidate move: the LUT output to cross (a carry chain's first sum
// output), the register that represents the move and what the move is worth.
struct VESK_RTM_CANDIDATE {
  CDB_ATOM_OTERM* m_lut_out = nullptr;
  VESK_RTM_FLOP* m_flop = nullptr;
  RTM_LUT_INFO m_info;
};
// Most critical first: not failed, then the smaller margin, then the larger
// gain; full ties by the LUT's atom id.
struct VESK_RTM_CANDIDATE_LT {
  bool operator()(const VESK_RTM_CANDIDATE& a, const VESK_RTM_CANDIDATE& b) const;
};

// The settings of a step, read at construction.
struct VESK_RETIME_SETTINGS {
  explicit VESK_RETIME_SETTINGS(int strategy);

  int m_crit_range;   // vesk_rtm_crit_range: candidates beyond this margin are dropped (0: none)
  int m_flop_range;   // vesk_retime_flop_range: percent of the registers queued
  bool m_convex_hull_place_flops;  // strategy 1 only
  bool m_run_pre_apl_retime;
  bool m_run_early_retime;
  bool m_freeze_lut_count;
  bool m_disable_carry_chain;
  bool m_bypass_recover;
  bool m_demux_recover;
  bool m_fix_skip_ff;
  bool m_defer_legal;
  bool m_defer_bwd_legal;
  bool m_bwd_legalize_fix;
  bool m_check_lut_inputs;
  bool m_check_slack_discontinuity;
  bool m_early_reset_anno;
  bool m_dup_bwd_flops;
  bool m_run_late_retime;
  bool m_low_effort_post_apl_ble_retime;
  bool m_demux_all;  // also on with the design's c-cycle hybrid retiming
  bool m_along_wire;
  bool m_check_location_constraints;
  bool m_create_inv_luts;  // strategies 16 and 1 only
  int m_msg_level;         // 2 with vesk_rtm_debug_msg, else 3
  int m_max_queue_size;
  int m_legal_max_moves;
  int m_wire_retime_distant;
  int m_flop_dup_max_fanout;
  int m_parallel_threshold_fanout;
  int m_min_fanout_flopterm_caching;
  int m_wire_retime_margin_diff;
  int m_deep_critical_thre;  // ns
  int m_max_non_crit_accepts;
};

class VESK_RETIME : public VESK_ALGORITHM_BASE, public VESK_RETIME_BASE<CDB_ATOM_NODE*> {
 public:
  VESK_RETIME(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain);
  ~VESK_RETIME() override;

  VESK_ALGORITHM_KIND kind() const override { return VESK_ALGORITHM_KIND::RETIME; }
  float success_rate() const override;
  bool postlude() override;
  // Always true; the outcome is the success rate.
  bool run() override;

  void record_retimed_lut(CDB_ATOM_NODE* lut, bool forward) override;
  void mark_failed_move(CDB_ATOM_NODE* lut, bool forward) override;

  // The domain is too critical to retime: its clock would need more than
  // vesk_rtm_deep_critical_thre ns.
  bool check_fmax();
  void watch_netlist(bool on);
  void on_atom_created(const CDB_ATOM_NODE& atom);
  void on_atom_deleted(const CDB_ATOM_NODE& atom);
  // The run's move records: created by the prologue, gone at the end.
  void begin_move_records();
  void end_run();
  void log_move_try(const VESK_RTM_FLOP* flop, const char* move) const;
  // After Post Quench every LUT and movable register with a load sits in a
  // LAB: those that do not, in netlist order (none at other strategies).
  std::vector<const CDB_ATOM_NODE*> floating_atoms() const;
  // The run left none floating.
  void check_floating_atoms() const;

  // The moves; true when the move was kept.
  bool fwd_comb(CDB_ATOM_OTERM* lut_out, VESK_RTM_FLOP* flop);
  bool fwd_cc(CDB_ATOM_OTERM* lut_out, VESK_RTM_FLOP* flop);
  bool bwd_comb(CDB_ATOM_OTERM* lut_out, VESK_RTM_FLOP* flop);
  bool bwd_cc(CDB_ATOM_OTERM* lut_out, VESK_RTM_FLOP* flop);
  // Registers moved along their wires after the run; `early` at strategy 1.
  void retime_along_wire(bool early);

  // --- candidates
  // The sorted candidates of the next register of the manager's queue that
  // has any; advances m_queue_pos.
  std::vector<VESK_RTM_CANDIDATE>& collect_candidates(std::vector<VESK_RTM_CANDIDATE>& out, bool changed, bool first);
  // At most one candidate for `lut_out` in that direction.
  void build_candidates(CDB_ATOM_OTERM* lut_out, bool forward, std::unordered_set<CDB_ATOM_OTERM*>& visited,
                        std::vector<VESK_RTM_CANDIDATE>& out);
  // The sum outputs of the carry chain through the cell, first cell first;
  // empty when a cell of the chain is not a LUT.
  std::vector<CDB_ATOM_OTERM*> carry_chain_sum_outputs(CDB_ATOM_OTERM* sum_out) const;
  // The LUT outputs a forward move of the register can go into.
  void forward_candidate_luts(VESK_RTM_FLOP* flop, std::vector<CDB_ATOM_OTERM*>& outs);
  // The timing node of a register's load, null when its atom may not take part.
  TDB_NODE* retimable_fanout_node(CDB_ATOM_ITERM* iterm) const;
  void fanout_nodes_parallel(CDB_ATOM_OTERM* out, std::vector<TDB_NODE*>& nodes);
  // --- registers that read their data input inverted (vesk_retime_inversions)
  // A move across `cells` (one LUT output, or a chain's sum outputs) can
  // carry every such inversion of the registers it moves (the two tests
  // above); a refusal is counted for the statistics and reported at the
  // step's message level.
  bool carries_data_inversions(const std::vector<CDB_ATOM_OTERM*>& cells, bool forward);
  // Backward: when the registers at `lut_out` read it inverted, the LUT
  // computes the complement and every pin on it is inverted, so they read it
  // plainly and merge, demux and move as any others.
  void fold_fanout_inversions(CDB_ATOM_OTERM* lut_out);

  // The forward precondition: the registers that feed the cell of `lut_out`
  // can become one register (demux aside), added to `state`.
  bool collect_fanin_flops(CDB_ATOM_OTERM* lut_out, VESK_RTM_STATE<CDB_ATOM_NODE*>& state, int* demux_mask,
                           VESK_RTM_FLOP* reference);

  // --- forward moves (vesk_retime_fwd)
  // The rewrite of one cell: a copy of `flop` after the cell takes its loads
  // (none for a carry cell without loads), the cell's inputs bypass their
  // registers. `carry_state` and `share_state` are given for a carry cell only.
  bool move_flop_forward(CDB_ATOM_OTERM* lut_out, VESK_RTM_FLOP* flop, VESK_RTM_MOVE* state,
                         CDB_ATOM_NODE** new_flop, int* carry_state, int* share_state);
  // A register without loads leaves its LAB, then the netlist.
  void delete_flop(CDB_ATOM_NODE* atom);
  // "LRTM" after quench, else "RTM".
  const char* new_register_suffix() const;

  // --- backward moves (vesk_retime_bwd, vesk_retime_bwd_cc, vesk_retime_bwd_move)
  bool gather_fanout_flops(CDB_ATOM_OTERM* out, VESK_RTM_MOVE* state, unsigned* demux_mask, VESK_RTM_FLOP* ref);
  // The register that stands for every register at `out` after merges and
  // demuxes; null on failure.
  VESK_RTM_FLOP* demux_fanout_flops(VESK_RTM_MOVE* state, unsigned demux_mask, VESK_RTM_FLOP* flop,
                                    CDB_ATOM_OTERM* out, CDB_ATOM_OTERM** new_out);
  bool demux_flop(CDB_ATOM_OTERM* driver, unsigned demux_mask, VESK_RTM_FLOP* flop, VESK_RTM_MOVE* state,
                  CDB_ATOM_NODE** demux_node, bool* merged, CDB_ATOM_OTERM* driver2);
  void merge_flop_into(CDB_ATOM_NODE* keep, CDB_ATOM_NODE* remove);
  bool dup_bwd_flops(VESK_RTM_MOVE* state, bool skip_shared, bool* wns_changed);
  bool is_retimeable_carry_chain(const std::vector<CDB_ATOM_OTERM*>& chain);
  bool check_carry_chain_ales(const std::vector<CDB_ATOM_OTERM*>& chain) const;
  // True for null and for an atom without a location (a register made at
  // strategy 16 carries its constraints instead).
  static bool is_in_location_box(CDB_ATOM_NODE* atom, int x1, int y1, int x2, int y2);
  // False only when the power-up values cannot be kept; nothing changed then.
  bool move_flop_backward(VESK_RTM_FLOP* flop, VESK_RTM_MOVE* state, CDB_ATOM_OTERM* comb_out, bool create_inv_luts,
                          bool record_reused, std::vector<CDB_ATOM_NODE*>* new_regs, VESK_RTM_FLOP* ref, int* carry,
                          int* share);
  CDB_ATOM_NODE* find_equivalent_fanin_flop(CDB_ATOM_OTERM* out, VESK_RTM_FLOP* templ);
  CDB_ATOM_NODE* create_rtm_flop(CDB_ATOM_NODE* templ_atom, CDB_ATOM_NODE* cell);
  // The register's record, made when it has none (a register this run made).
  VESK_RTM_FLOP* record_of(CDB_ATOM_NODE* reg);
  // The cost snapshot of a move; after a convex-hull re-placement of its new
  // registers, or, for a backward move at strategy 1, duplicate recovery,
  // where those apply.
  bool save_move_cost(VESK_RTM_MOVE& state, bool skip_shared, bool* wns_changed);
  // With vesk_check_slack_discontinuity: incremental timing equals a full
  // update, else the run stops.
  void check_slack_discontinuity() const;

  // --- power-up values (vesk_retime_init_state, vesk_retime_bwd_init_state)
  bool resolve_forward_initial_state(CDB_ATOM_NODE* cell, std::vector<CDB_ATOM_ITERM*>& sinks, int* carry_state,
                                     int* share_state, bool* sinks_changed, bool* d_needs_inverter,
                                     VESK_RTM_MOVE* state);
  // `output_high`: the removed register powers up high, so the cell must be
  // high with its new registers.
  bool resolve_backward_initial_state(CDB_ATOM_NODE* cell, int* carry, int* share, VESK_RTM_ITERM_SET* inverted,
                                      VESK_RTM_MOVE* state, bool output_high);
  void collect_lut_inputs(CDB_ATOM_NODE* cell, VESK_BWD_INPUT* records, int* carry, int* share, int* kind) const;
  static bool feeds_other_luts(const CDB_ATOM_ITERM* iterm);

  // --- demux and inverter LUTs (vesk_retime_demux)
  bool apply_demux(VESK_RTM_FLOP& flop, CDB_ATOM_OTERM* driver, unsigned demux_mask, bool place_in_lab,
                   CDB_ATOM_NODE** demux_lut, bool* merged);
  void create_inverter_luts(const std::vector<CDB_ATOM_ITERM*>& sinks);

  // --- legalisation and placement (vesk_retime_legal)
  void schedule_legalization(int lab);
  bool legalize_scheduled_labs(const std::vector<CDB_ATOM_NODE*>& atoms);
  bool improve_ff_margin_and_legalize(VESK_RTM_MOVE& state, const std::vector<CDB_ATOM_NODE*>& atoms);
  bool legalize_after_bwd_move(CDB_ATOM_OTERM* output, VESK_RTM_FLOP* flop, VESK_RTM_MOVE& state, bool now);
  bool check_fanout_labs(const std::vector<CDB_ATOM_OTERM*>& outputs, VESK_RTM_MOVE& state);
  void place_new_register(CDB_ATOM_OTERM* driver, CDB_ATOM_NODE* reg, CDB_ATOM_NODE* anchor, VESK_RTM_MOVE& state);
  void pack_with_driver(CDB_ATOM_OTERM* driver, CDB_ATOM_NODE* reg, CDB_ATOM_NODE* anchor, int lab, bool forward);

  // --- along wires (vesk_retime_wire)
  void move_flop_along_wire(VESK_RTM_FLOP* flop, bool strict);
  bool move_forward_along_wire(VESK_RTM_FLOP* flop, int budget, int x, int y, VESK_CTREE_MARKER** marker);
  bool move_backward_along_wire(VESK_RTM_FLOP* flop, int budget, int x, int y);

  const VESK_RETIME_SETTINGS& settings() const { return m_settings; }
  VESK_RTM_FLOP_MGR* flop_mgr() const { return m_flop_mgr.get(); }
  VESK_RTM_DEVICE* device() const { return m_device.get(); }
  int queue_pos() const { return m_queue_pos; }
  int iteration() const { return m_iteration; }

  std::unique_ptr<VESK_RTM_FLOP_MGR> m_flop_mgr;
  std::unordered_map<CDB_ATOM_OTERM*, std::vector<CDB_ATOM_ITERM*>> m_flop_term_cache;
  std::unordered_set<const CDB_ATOM_NODE*> m_flop_term_atoms;
  std::unique_ptr<AMM_ATOM_ATTR_SPARSE<bool>> m_retimed_lut_status;
  std::unique_ptr<AMM_ATOM_ATTR_SPARSE<RTM_LUT_INFO>> m_fwd_failure_info;
  std::unique_ptr<AMM_ATOM_ATTR_SPARSE<RTM_LUT_INFO>> m_bwd_failure_info;
  VESK_TDB_API* m_tdb_api;
  // Null on a family retiming does not serve: the step then does nothing.
  std::unique_ptr<VESK_RTM_DEVICE> m_device;
  std::set<int> m_labs_to_legalize;
  VESK_RTM_HINTS m_hint_mgr;

 private:
  struct NOTIFIER_SLOTS;
  // The flow's; the design's for a step made outside a flow.
  int strategy() const;
  // The run after its enable and success-rate tests.
  void run_enabled(const char* title);
  bool enabled(const char** title) const;
  bool previous_step_succeeded_enough() const;
  // The iterations; the stop message is printed here.
  void iterate();
  bool domain_is_hot(const VESK_WNS_MAP& map, int skip_domain_margin) const;
  bool try_candidates(const std::vector<VESK_RTM_CANDIDATE>& candidates);
  void print_statistics() const;
  AMM_ATOM_ATTR_SPARSE<RTM_LUT_INFO>* failure_info(bool forward) const;

  VESK_RETIME_SETTINGS m_settings;
  // Candidates refused since a move could not carry a register's inverted
  // data input.
  int m_num_inversion_skips = 0;
  std::unique_ptr<NOTIFIER_SLOTS> m_slots;
  bool m_netlist_watched = false;
  int m_iteration = 0;
  int m_queue_pos = -1;
};

// Process-wide: the smallest gain a candidate may have, the fastest LUT
// input's worst arc delay (ps); 0x7fffffff until the first step computes it.
extern int vesk_rtm_lut_delay_floor;
// Process-wide: the partial-reconfiguration notice is still to be posted.
extern bool vesk_rtm_pr_notice_pending;
// Process-wide: the next run resets the register managers' domain caches.
extern bool vesk_rtm_reset_cache_pending;
// Read once at load (vesk_rtm_ignore_initial_state): moves ignore power-up
// values, and inverter LUTs may be retimed.
extern bool vesk_rtm_ignore_initial_state;

// Fills the timing interface's per-input LUT delays and takes the floor from
// them, once per process.
void vesk_compute_lut_delay_floor(VESK_TDB_API* tdb);
// A register the retimer created, by the name parts it gives them.
VESK_EXPORT bool vesk_atom_was_retimed(CDB_ATOM_NODE* atom);
// The first of the two estimated-delay deltas the annotator keeps for the
// node; 0 when it keeps none or the node is outside its table.
int vesk_get_anno_delta(VESK_TDB_API* api, TDB_NODE* node);
// The eight delays (ps) of the cell arc (a, b), from the timing interface's
// cell-delay model or else the placer facade; the result is the last one.
int vesk_get_cell_arc_delays(VESK_TDB_API* tdb, unsigned a, unsigned b, int out[8], bool other_order);
