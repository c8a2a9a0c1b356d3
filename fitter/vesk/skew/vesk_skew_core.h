// VESK_SKEW_CORE: the useful-skew step. It gives registers, RAM and DSP
// blocks one of a few discrete clock-delay values, within the LAB clock lines
// and the row clocks of their half-sector region, and keeps a value only when
// its clock domain's timing improves. The flow builds one step per clock
// domain and repetition; consecutive steps form a run, whose first step
// prepares the process-wide tables and whose last step commits in its
// postlude. The variants differ in their mode: greedy (the device's physical
// settings), global and skew-based RACAD (ideal clock-edge delays; RACAD
// hands the skews to the caller instead of committing them).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/vesk_algorithm.h"
#include "cut/cut_block_util.h"
#include "h/vesk_design.h"
#include "retime/vesk_retime_base.h"
#include "skew/vesk_skew_block.h"
#include "timing/vesk_timing_types.h"
#include "ztl/ztl_hash_lite.h"
#include "ztl/ztl_hash_set_lite.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class LCHIP_VIMO_MANAGER;
class TDB_EDGE;
class VESK_RTM_FLOP_MGR;
class VESK_TDB_API;
struct VESK_RTM_FLOP;

// Keys of LAB clock locations hash by their low 32 bits.
template <>
struct ZTL_LITE_HASH<long long, void> {
  uint32_t operator()(long long key) const { return static_cast<uint32_t>(key); }
};

enum VESK_SKEW_MODE : int { SKEW_MODE_GREEDY = 0, SKEW_MODE_GLOBAL = 1, SKEW_MODE_RACAD = 2 };

// The result of one try; 6 means the change stays.
enum VESK_SKEW_TRY_RESULT : int {
  SKEW_TRY_NO_IMPROVEMENT = 0,
  SKEW_TRY_LACKS_MARGIN = 1,
  SKEW_TRY_SHORT_HOLD = 2,
  SKEW_TRY_LAB_CLOCK_LIMIT = 3,
  SKEW_TRY_REVERSED_OR_CEILING = 4,
  SKEW_TRY_KEPT = 6,
  SKEW_TRY_REFUSED = 7,
};

// What the flop loop knows of a candidate: its worse side and whether its
// last try was undone.
struct VESK_SKEW_OPT_INFO {
  int worst_margin = 0;
  int margin_gap = 0;
  bool output_side = false;  // the register needs an earlier clock
  bool failed = false;
  bool failed_move() const { return failed; }
};

// The one entry of the flop queue.
struct VESK_SKEW_FLOP_ENTRY {
  int clock_node = -1;         // routing index of the LAB clock line, or the row-clock region of a DIM_FF
  long long clk_loc_key = -1;  // the LAB location key x << 32 | y, or a DIM_FF's atom id
  VESK_RTM_FLOP* flop = nullptr;
  VESK_SKEW_OPT_INFO info;
  std::vector<CDB_ATOM_NODE*> partners;  // the other atoms of an ALM group
  int output_margin = 0;
  int input_margin = 0;
  uint8_t ref_index = 0;  // value index of the current clock delay
};

// One LAB clock line of a location: the value index it carries (negative
// for a negative delay, 0 when free) and how many registers use it.
struct VESK_SKEW_LINE {
  int8_t index = 0;
  uint8_t users = 0;
};
using VESK_SKEW_VECTOR = std::vector<VESK_SKEW_LINE>;

// A spare row clock of a half-sector region reserved for skew.
struct VESK_ROW_CLOCK_RECORD {
  unsigned rowclock;
  int init_gid;    // the row clock the sinks moved onto this one came from; -1 while none
  uint16_t delay;  // setting, 0 while unassigned
};

// Where a sink stood when the run started: what the commit compares the
// chosen value with, and puts back when the commit made the design worse.
struct VESK_SKEW_PIN_START {
  int setting_index;  // datum 72 of a register
  int rowclock;       // -1 when on none
  int value;          // the sink's value (ps) as the run found it
};

// What the skew steps of one stage did: said in one line by its last skew step.
struct VESK_SKEW_STAGE_TOTALS {
  uint32_t tried = 0;
  uint32_t kept = 0;
  int changed_pins = 0;  // pins whose setting or row clock a run's end found changed
  bool ran = false;      // some run of the stage was prepared
};

// The value tables of the physical settings (ps, by setting index).
constexpr int VESK_SKEW_MAX_VALUE = 2147483647;
extern const std::vector<int> vesk_skew_three_values;   // 0, 100, 225, 350
extern const std::vector<int> vesk_skew_four_values;    // 0, 50, 110, 150, 250
extern const std::vector<int> vesk_skew_dim_ff_values;  // 0, 100, 200, 500
extern const std::vector<int> vesk_skew_row_values;     // 0, 100, 200, 500
extern const std::vector<int> vesk_skew_row5_values;    // 0, 100, 200, 500, max

// Load-time settings of the skew steps (vesk_read_skew_options).
extern bool s_activate_2clock_flow;
extern bool s_activate_flop_dup;
extern bool s_alm_leim_opt;
extern int s_pessimism_delta;
extern bool s_skew_cache_debug;
extern int s_skew_flop_id;
extern bool s_skew_flop_value_debug;
extern int s_debug_timing_gap_limit;
void vesk_read_skew_options();

// The device (or its base) has four register delay values (trait 58).
bool vesk_device_has_4skew();
// A register of this mode uses the four-value table on such a device.
bool vesk_is_four_value_mode(VESK_CELL_MODE mode);
// The cell-mode name of the skew dumps.
const char* vesk_cell_mode_name(int mode);
// The physical value (ps) of setting `index` for a sink of that mode; false
// when its table has no such setting.
bool vesk_skew_setting_value(VESK_CELL_MODE mode, bool block, bool has_4skew, int index, int& value);
// The row clock a clock sink is routed on in the design's routing and that
// row clock's setting, in any call; {-1, -1} when on none or unrouted.
std::pair<int, int> vesk_routed_rowclock_setting(const CDB_ATOM_ITERM* sink);

class VESK_SKEW_CORE : public VESK_ALGORITHM_BASE, public VESK_RETIME_BASE<long long> {
 public:
  VESK_SKEW_CORE(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain);
  ~VESK_SKEW_CORE() override;

  VESK_ALGORITHM_KIND kind() const override { return VESK_ALGORITHM_KIND::SKEW_CORE; }
  float success_rate() const override;
  bool postlude() override;

  // The second base's hooks: a finished try's transaction reports here.
  void record_retimed_lut(long long key, bool non_alm) override { move_succeeded(key, non_alm); }
  void mark_failed_move(long long key, bool non_alm) override { move_failed(key, non_alm); }
  void move_succeeded(long long key, bool non_alm);
  void move_failed(long long key, bool non_alm);

  // Set by the flow's maker after construction.
  void set_mode(VESK_SKEW_MODE mode) { m_skew_mode = mode; }
  VESK_SKEW_MODE mode() const { return m_skew_mode; }

  // --- run protocol
  bool run_gate();
  void watch_netlist(bool on);
  void print_statistics();
  virtual void begin_run() = 0;
  virtual void end_run() = 0;

  // --- values, tables and cell modes
  void prepare_run();
  void build_value_index_maps(bool greedy);
  // The cell mode and current value of every clock sink that takes part;
  // returns the atoms whose sinks the measurement and the row clocks cover:
  // modifiable registers, and blocks with RAM/DSP row-clock optimisation,
  // honouring the debug filter (one netlist walk per run for both).
  std::vector<CDB_ATOM_NODE*> collect_cell_modes();
  bool is_skew_capable(const CDB_ATOM_NODE* atom, VESK_CELL_MODE mode) const;
  static void collect_block_clock_iterms(CDB_ATOM_NODE* block, std::vector<CDB_ATOM_ITERM*>& out);
  // The value index of `value`: the block map unless `register_value`, else
  // the three-value map unless ideal or `four_value`, else the four-value map.
  uint8_t get_skew_value_index(int value, bool register_value, bool four_value) const;
  // Whether the clock pin's value is a register value: a register's, and in
  // the ideal flows a DIM_FF register's too (its tries take register values).
  bool has_register_value(const CDB_ATOM_NODE* atom, VESK_CELL_MODE mode) const;
  int get_clock_skew_value(CDB_ATOM_ITERM* clock) const;
  // The physical value of setting `index` for a sink of that mode; false
  // when its table has no such setting.
  bool setting_value(VESK_CELL_MODE mode, bool block, int index, int& value) const;
  // The setting of the sink's own table nearest to an ideal value without
  // going past it: the largest delay not above the value, 0 for a value at
  // or below 0.
  uint8_t nearest_setting(VESK_CELL_MODE mode, bool block, int value) const;

  // --- clock-delay tables and row clocks
  void measure_clock_delays(const std::vector<CDB_ATOM_NODE*>& atoms, int setting);
  // With `start_settings` the registers take the settings the run found
  // instead of `setting`.
  void apply_setting_to_all(const std::vector<CDB_ATOM_NODE*>& atoms, ZTL_HASH_LITE<CDB_ATOM_ITERM*, int>* initial,
                            int setting, bool start_settings = false);
  bool move_clock_to_setting(CDB_ATOM_ITERM* sink, ZTL_HASH_LITE<CDB_ATOM_ITERM*, int>* initial,
                             ZTL_HASH_LITE<CDB_ATOM_ITERM*, int>& done, std::vector<CDB_ATOM_ITERM*>& moved,
                             int setting);
  void move_iterm_to_rowclock(CDB_ATOM_ITERM* sink, unsigned rowclock, std::vector<CDB_ATOM_ITERM*>& moved);
  void assign_rowclock_to_delay(int rowclock, int setting);
  void setup_row_clocks(const std::vector<CDB_ATOM_NODE*>& atoms);
  // The records of the spare row clocks of `sink`'s half-sector region, made
  // once per run; with `assign` the first three take settings 1 to 3 (the
  // greedy tries), else each takes the setting of its first move.
  void reserve_row_clocks(CDB_ATOM_ITERM* sink, bool assign);
  void shift_clock_edges(int offset, bool shift);
  void collect_register_clock_edges(std::vector<TDB_EDGE*>& out) const;
  // The clock sinks whose edges the ideal flows and RACAD rewrite (the loads
  // of every driver of a register or block clock pin, in netlist order),
  // each with its live clock edge; sinks without one are left out.
  static std::vector<std::pair<const CDB_ATOM_ITERM*, TDB_EDGE*>> collect_clock_sink_edges(
      const CDB_ATOM_NETLIST* netlist, const VESK_TDB_API& tdb_api);
  // A clock edge's four delays per loaded corner, rise and fall exchanged
  // for an edge of inverted sense; and the write of such a vector, `offset`
  // added to every delay.
  std::vector<VESK_EDGE_DELAY> read_edge_delays(const TDB_EDGE* edge) const;
  void write_edge_delays(TDB_EDGE* edge, const std::vector<VESK_EDGE_DELAY>& delays, int offset = 0) const;

  // --- flop queue and loop
  void optimize_flops();
  // The loops' stop rules on consecutive non-critical acceptances and on the
  // try limit, each said at level 1.
  bool reached_try_limits() const;
  // --- RAM/DSP loop and block records
  void optimize_ram_dsp();
  int try_block_skew(VESK_SKEW_BLOCK& block, unsigned position);
  bool half_sector_full(CDB_ATOM_ITERM* clock_pin, uint8_t value_index) const;
  bool apply_block_delay(CDB_ATOM_ITERM* clock_pin, TDB_EDGE* edge, const std::vector<VESK_EDGE_DELAY>& saved,
                         std::vector<CDB_ATOM_ITERM*>& moved, int delta, uint8_t old_index, uint8_t new_index);
  // True when no hold slack of the moved pins' atoms is below the limit.
  bool check_hold_after_skew(const std::vector<CDB_ATOM_ITERM*>& moved, int kind, bool collect, bool is_fwd);
  void collect_ram_dsp_blocks();
  void collect_ram_inputs(CDB_ATOM_NODE* node, VESK_SKEW_BLOCK& block);
  void collect_dsp_stage_masks(CDB_ATOM_NODE* node, VESK_SKEW_BLOCK& block, unsigned stage);
  // Every record's margins, hold and clock pin anew, then the loop's order.
  void refresh_ram_dsp_records();
  void update_block_outputs(VESK_SKEW_BLOCK& block);
  void update_dsp_inputs(VESK_SKEW_BLOCK& block);
  void update_ram_inputs(VESK_SKEW_BLOCK& block);
  void choose_dsp_clock(VESK_SKEW_BLOCK& block);
  bool collect_skew_flops();
  bool build_flop_queue(std::vector<VESK_SKEW_FLOP_ENTRY>& queue, bool wns_changed, int last_result);
  void consider_flop(VESK_RTM_FLOP* flop, std::vector<VESK_SKEW_FLOP_ENTRY>& queue,
                     ZTL_HASH_SET_LITE<unsigned>& seen_other, ZTL_HASH_SET_LITE<unsigned>& seen_alm);
  void collect_alm_group(VESK_RTM_FLOP* flop, std::vector<CDB_ATOM_NODE*>& partners);
  static long long get_loc_key(const CDB_ATOM_NODE* atom);
  int get_rowclock_region(const CDB_ATOM_ITERM* clock_pin) const;

  // --- candidates and LAB bookkeeping
  void make_flop_entry(VESK_RTM_FLOP* flop, const std::vector<CDB_ATOM_NODE*>& partners, int clock_node,
                       long long clk_loc_key, std::vector<VESK_SKEW_FLOP_ENTRY>& queue);
  bool GetSkewOptInfo(long long clk_loc_key, const VESK_RTM_FLOP* flop, VESK_SKEW_OPT_INFO& info) const;
  void check_lab_skew_count(const std::array<std::vector<CDB_ATOM_ITERM*>, 2>& lists, const VESK_RTM_FLOP* flop) const;
  void check_lab_skew_vectors();
  // Whether the entry's LAB can carry its registers' settings once `group`
  // is at ideal `value` (ideal flows): a global run that writes its values
  // as settings leaves no LAB on more distinct non-zero settings than it
  // has; other runs write none.
  bool lab_carries_settings(const VESK_SKEW_FLOP_ENTRY& entry, const std::vector<CDB_ATOM_NODE*>& group,
                            int value) const;
  void dump_skew_vector(const VESK_SKEW_VECTOR& vector, const std::vector<std::pair<int, int>>* values,
                        int org_index, int next_index, int vec_index, int node_id, long long clk_loc_key,
                        bool register_tables) const;

  // --- next value
  uint8_t next_ideal_skew_index(long long key, uint8_t current, bool forward, uint8_t& line, uint8_t& share,
                                bool margin_reversed) const;
  uint8_t next_flop_skew_index(const VESK_SKEW_FLOP_ENTRY& entry, uint8_t current, uint8_t& share, uint8_t& line);
  void collect_lab_skew_values(const VESK_SKEW_FLOP_ENTRY& entry, std::vector<int>& values,
                               std::map<int, int>& value_flags) const;
  // The LAB line a greedy move onto `next` takes: the one already carrying
  // `next`, else the one the moving registers leave, else a free one.
  uint8_t lab_line_for(long long key, int current, int next) const;

  // --- one try
  VESK_SKEW_TRY_RESULT try_flop_skew(const VESK_SKEW_FLOP_ENTRY& entry);
  int check_skew_margins(const VESK_SKEW_FLOP_ENTRY& entry, int current_value, int new_value, uint8_t share,
                         int dim_step, std::vector<CDB_ATOM_NODE*>& group, int& delta);
  bool apply_trial_skew(uint8_t current, uint8_t next, const std::vector<CDB_ATOM_NODE*>& group,
                        std::vector<CDB_ATOM_ITERM*>& clocks, VESK_CELL_MODE mode, bool forward);
  void finish_trial_skew(const VESK_SKEW_FLOP_ENTRY& entry, const std::vector<CDB_ATOM_NODE*>& group, uint8_t next,
                         uint8_t current, bool accepted, uint64_t checkpoint, bool forward, uint8_t line,
                         bool checkpoint_taken);
  bool fix_hold_by_reroute(CDB_ATOM_ITERM* input, const CDB_ATOM_NODE* tried, int hold_slack, bool& implemented);
  void collect_hold_registers(const std::vector<CDB_ATOM_NODE*>& group, int step, int reason);

  // --- commit and postlude
  bool ends_run() const;
  // No later algorithm of the flow is a skew step.
  bool ends_stage() const;
  // Adds the step's tries to the stage's totals; the stage's last skew step
  // says them at the default level.
  void say_stage_summary();
  // The pins whose setting or row clock differs from the run's start.
  int count_changed_pins() const;
  // The commit writes nothing: under the RACAD manager, in a skew-based
  // RACAD run, or with the timing-gap key at -999.
  bool commit_leaves_run() const;
  // The commit writes the run's kept values into the netlist as settings
  // (and they are not changes through the change manager already).
  bool commits_settings() const;
  // True when it wrote the chosen values into the netlist.
  bool commit_skews();
  // The sinks whose value the run changed.
  int count_kept_values() const;
  // Takes what the greedy tries added on a committed pin's clock edge off
  // again: the measured delta of `value_index` less that of the setting the
  // run started from.
  void reset_clock_pin_delay(CDB_ATOM_ITERM* clock_pin, VESK_CELL_MODE mode, uint8_t value_index,
                             uint8_t start_index = 0);
  int report_fmax(bool ideal);
  void commit_racad_skews();
  // Empties a skew map that no caller collected (a skew-based RACAD stage
  // of its own): its edges may be gone from the timing netlist.
  static void drop_uncollected_skews();
  static void clear_static_caches();
  // The skew clock pins of an atom: a register's clock input, a block's
  // clock sinks (with RAM/DSP row-clock optimisation on).
  void skew_clock_pins(CDB_ATOM_NODE* atom, std::vector<CDB_ATOM_ITERM*>& out) const;

  // --- dump and commit checks
  // The clock-delay setting of every register and block clock pin the
  // design holds on a non-zero one, from the netlist: written at the end of
  // every family-28 stage with vesk_skew_flop_value_debug on.
  static void dump_skew_values();
  // The run's check of every LAB location's values (greedy runs, skew debug
  // messages on).
  void check_lab_locations();
  void check_lab_skew_values(long long location_key);
  void check_zero_delay_cache(ZTL_HASH_LITE<unsigned, std::vector<VESK_EDGE_DELAY>>& cache, bool record);

  // --- process-wide tables, emptied by the postlude of a run's last step
  static ZTL_HASH_LITE<CDB_ATOM_ITERM*, VESK_CELL_MODE> m_flop_cell_type;
  static ZTL_HASH_LITE<CDB_ATOM_ITERM*, int> m_clock_skew_values;
  static ZTL_HASH_LITE<CDB_ATOM_ITERM*, std::vector<std::vector<VESK_EDGE_DELAY>>> m_flop_clk_delay_cache;
  static std::array<int, 4> s_max_setting_increase;
  static ZTL_HASH_LITE<int, std::vector<CDB_ATOM_ITERM*>> m_half_sect_id_clks_map;
  static ZTL_HASH_LITE<int, std::vector<VESK_ROW_CLOCK_RECORD>> m_region_row_clocks;
  static ZTL_HASH_LITE<TDB_EDGE*, std::vector<VESK_EDGE_DELAY>> m_org_4delay_map;
  static ZTL_HASH_LITE<long long, std::array<std::vector<CDB_ATOM_ITERM*>, 2>> m_clk_root_sink_cache;
  static ZTL_HASH_LITE<long long, VESK_SKEW_VECTOR> m_clock_skew_type;
  static ZTL_HASH_LITE<CDB_ATOM_ITERM*, VESK_SKEW_PIN_START> m_run_start_pins;
  // The WNS cost before the run's first step; whether that step prepared.
  static int s_run_start_cost;
  static bool s_run_prepared;
  static VESK_SKEW_STAGE_TOTALS s_stage_totals;
  // Why the stage's steps did not run, when a key switched them off.
  static const char* s_stage_off_reason;
  // Clock edge -> skew (ps) of a skew-based RACAD run, until collected.
  static ZTL_HASH_LITE<TDB_EDGE*, int> m_tdb_edge_skew_map;

 protected:
  // The hooks' shared halves; `ideal` sets the global and RACAD flags.
  void begin_hooks(bool ideal, bool skew_tracking, bool clear_checkpoints);
  void end_hooks(bool ideal, bool clear_checkpoints);
  // The chip legality of in-routing registers the row-clock calls go to.
  LCHIP_VIMO_MANAGER* vimo_manager() const;
  // A run's common body after its gate: preparation, hooks and loops inside
  // the profiling bin.
  void run_body(const char* bin, const char* tag, bool ram_dsp_always);
  bool ideal() const { return m_skew_mode != SKEW_MODE_GREEDY; }
  // The index's value on the ideal register lists (negative list when `negative`).
  int ideal_flop_value(int index, bool negative) const;
  // Puts every pin the run's commit changed back where the run found it.
  void revert_commit(int committed_cost);
  // Puts every clock edge an ideal run saved back to its unskewed delays;
  // with `retime` the design is then timed again.
  void restore_ideal_delays(bool retime);
  // The value a try moves between: the physical tables in greedy mode.
  int greedy_value(VESK_CELL_MODE mode, int index) const;

 public:
  ZTL_HASH_LITE<long long, VESK_SKEW_OPT_INFO> m_skew_opt_info_attr[2];  // 0: not ALM_FF, 1: ALM_FF
  ZTL_HASH_LITE<long long, uint8_t> m_lab_key_flags;
  ZTL_HASH_LITE<int, int> m_flop_4skew_value_index_map;
  ZTL_HASH_LITE<int, int> m_flop_3skew_value_index_map;
  ZTL_HASH_LITE<int, int> m_dsp_skew_value_index_map;
  std::vector<int> m_ideal_flop_skews, m_ideal_flop_neg_skews, m_ideal_block_skews, m_ideal_block_neg_skews;
  std::vector<std::pair<CDB_ATOM_ITERM*, int>> m_hold_violations;
  std::vector<VESK_SKEW_BLOCK> m_ram_dsp_records;
  std::unique_ptr<CUT_MAC_UNIFIED_UTIL> m_mac_util;  // while the RAM/DSP loop runs
  // The clock edges a trial on ideal delays changed, with their delays before it.
  std::vector<std::pair<TDB_EDGE*, std::vector<VESK_EDGE_DELAY>>> m_trial_edges;
  ZTL_HASH_LITE<int, int> m_clock_port_types;
  std::vector<VESK_RTM_FLOP*> m_skew_group;
  std::vector<int> m_dsp_output_port_types;
  std::vector<int> m_dsp_input_port_types;
  CDB_ATOM_NETLIST* m_atom_netlist;
  std::unique_ptr<VESK_RTM_FLOP_MGR> m_flop_mgr;
  VESK_TDB_API* m_tdb_api;
  int m_msg_level;
  int m_max_non_crit_accepts;
  int m_max_queue_size;
  int m_min_skew_value;
  int m_crit_range;
  int m_racad_hold_violate_limit;
  int m_hold_fix_limit;
  int m_setup_delta;
  int m_hold_delta;
  struct WATCHERS;
  std::unique_ptr<WATCHERS> m_netlist_connections;
  bool m_watching = false;
  bool m_has_4skew;
  bool m_run_post_route_skewopt;
  float m_min_success_rate;
  bool m_ram_dsp_row_clock_opt;
  bool m_idea_skew_positive_only;
  int m_half_sector_clk_limit;
  int m_lab_clk_limit;
  VESK_SKEW_MODE m_skew_mode = SKEW_MODE_GREEDY;
  bool m_dim_row_clock_opt;
  bool m_held_regs_present = false;
  bool m_single_critical_flop = false;
  bool m_incr_flow;
  bool m_try_hold_fix = false;
  bool m_racad_hold_mode = false;
  bool m_netlist_changed = false;
  int m_iteration = 0;
  int m_flop_range;
  int m_queue_pos = -1;
};

class VESK_GREEDY_SKEW : public VESK_SKEW_CORE {
 public:
  using VESK_SKEW_CORE::VESK_SKEW_CORE;
  VESK_ALGORITHM_KIND kind() const override { return VESK_ALGORITHM_KIND::GREEDY_SKEW; }
  bool run() override;
  void begin_run() override;
  void end_run() override;
};

class VESK_GLOBAL_SKEW : public VESK_SKEW_CORE {
 public:
  using VESK_SKEW_CORE::VESK_SKEW_CORE;
  VESK_ALGORITHM_KIND kind() const override { return VESK_ALGORITHM_KIND::GLOBAL_SKEW; }
  bool run() override;
  void begin_run() override;
  void end_run() override;
  bool m_flow_call_global_skew_opt = false;
};

// The strategy value of the same name hides the class: outside its own
// members it is named as `class VESK_SKEW_BASED_RACAD`.
class VESK_SKEW_BASED_RACAD : public VESK_SKEW_CORE {
 public:
  using VESK_SKEW_CORE::VESK_SKEW_CORE;
  VESK_ALGORITHM_KIND kind() const override { return VESK_ALGORITHM_KIND::SKEW_BASED_RACAD; }
  bool run() override;
  void begin_run() override;
  void end_run() override;
  bool m_flow_call_global_skew_opt = false;
};

// The flow's makers of the three kinds: the global and RACAD ones set the
// mode and read flow_call_global_skew_opt after construction.
std::unique_ptr<VESK_ALGORITHM_BASE> vesk_make_greedy_skew(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain);
std::unique_ptr<VESK_ALGORITHM_BASE> vesk_make_global_skew(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain);
std::unique_ptr<VESK_ALGORITHM_BASE> vesk_make_skew_based_racad(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain);
