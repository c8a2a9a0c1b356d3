// The design context of one call of `vesk`: a process-wide singleton that
// binds the host databases the passes need, holds the call's strategy and
// options and answers the design-level queries. Passes reach it through
// VESK_DESIGN::Get(), never through arguments.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "h/vesk_strategy.h"
#include "ztl/ztl_hash_set_lite.h"

class AMM_ATOM_MOD_UTILITY;
template <class T>
class AMM_ATOM_ATTR_SPARSE;
class CDB_ATOM_ITERM;
class CDB_ATOM_LOGICAL_PORT;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CDB_CHIP_DB_ENTRY;
class CDB_RE_ROUTING;
class DYGR_DIE_INFO;
class DYGR_PLACE_BLOCK;
class DYGR_PLACE_INFO;
class DYGR_ROUTE_INFO;
class FITCC_DESIGN;
class FITCC_ENV;
class FMAIN_LAB_MANAGER;
class FMAIN_VPR_FACADE;
class LBLK_LAB;
class LBLK_TX_ON_ATOMS;
class VESK_TDB_API;
template <class T>
class AMM_ATOM_ATTR_SPARSE;

// A request of VESK_DESIGN::cannot_modify_node, filled by the caller.
struct VESK_MOD_CHECK {
  int op = 0;  // e_AMM_ATOM_MOD_OPS, for the host's modification rules
  bool check_slm = false;       // refuse LUTs of an SLM pair
  bool check_a2c = false;       // refuse atoms with atom-to-cell constraints
  bool check_vimo = false;      // refuse in-routing registers
  bool check_bypassed = false;  // refuse bypassed registers
  bool strict_timing_dont_touch = false;  // else a cross-clock-source mark does not refuse
  const uint64_t* ignored_drc_flags = nullptr;  // rule flags the caller tolerates
};

// The cell mode of an atom for the clock-skew passes.
enum VESK_CELL_MODE : int {
  INVALID_VESK_CELL_MODE = 0,
  COMB_BYPASS = 1,
  SEQ_BYPASS = 2,
  TAV_LATRAM = 3,
  LAB_VIMO = 4,
  LAB_LEIM = 5,
  IO_LEIM = 6,
  WB_LEIM = 7,
  TAV_RAM = 8,
  TAV_DSP = 9,
  FP_MAC = 10,
  ALM_FF = 11,
  DIM_FF = 12,
};

class VESK_DESIGN {
 public:
  VESK_DESIGN(VESK_STRATEGY_TYPE strategy, VESK_OPTIONS options);
  ~VESK_DESIGN();
  VESK_DESIGN(const VESK_DESIGN&) = delete;
  VESK_DESIGN& operator=(const VESK_DESIGN&) = delete;

  // The singleton; null outside a call.
  static VESK_DESIGN* Get();

  // The device family code of the compile facade (the design does not keep it).
  int get_family() const;

  // --- names and positions
  // The timing node's name when the terminal has one; else the atom's
  // hierarchy path, followed for a leaf atom by "/" and the port name.
  std::string get_iterm_name(const CDB_ATOM_ITERM* iterm) const;
  // "NewLut" for a null oterm.
  std::string get_oterm_name(const CDB_ATOM_OTERM* oterm) const;
  std::string get_node_hpath(const CDB_ATOM_NODE* atom) const;
  // The facade's position, else the eplace position, else the place block's;
  // false for an unplaced atom or a negative coordinate.
  bool get_iterm_location(const CDB_ATOM_ITERM* iterm, int& x, int& y) const;
  bool get_oterm_location(const CDB_ATOM_OTERM* oterm, int& x, int& y) const;
  // The box of the atom's locked location constraint, else of its region;
  // false with all four -1 when it has neither or the region floats.
  bool get_location_constraint_box(const CDB_ATOM_NODE* atom, int& xmin, int& ymin, int& xmax,
                                   int& ymax) const;
  // The input terminal a logical port names; null when there is none.
  CDB_ATOM_ITERM* get_iterm_of_logical_port(const CDB_ATOM_LOGICAL_PORT& port) const;
  // The same for an output port.
  CDB_ATOM_OTERM* get_oterm_of_logical_port(const CDB_ATOM_LOGICAL_PORT& port) const;
  // The other terminals whose routes end at the same routed pin as `iterm`'s;
  // empty when it or the design is unrouted.
  std::vector<CDB_ATOM_ITERM*> get_shared_tlp_iterms(const CDB_ATOM_ITERM* iterm) const;
  // The other terminals below the LAB input line `iterm`'s pin hangs from;
  // empty as above.
  std::vector<CDB_ATOM_ITERM*> get_shared_lab_line_iterms(const CDB_ATOM_ITERM* iterm) const;
  // The routing index of the LAB clock line ("CLKA" or "CLKB") feeding a
  // clock pin, `is_clka` telling which (may be null); for an I/O-line
  // register (cell mode 6) the tile's clock tap also ends the walk, for a
  // DIM_FF (12) the pin's own sink. -1 without routing or when none feeds it.
  int find_lab_clock_node(const CDB_ATOM_ITERM* clock_pin, int cell_mode, bool* is_clka) const;
  // The chip's routing; null before routing or without the device's routes.
  const CDB_RE_ROUTING* get_routing() const;
  std::string get_location_name(int gid) const;
  // Device element kind at a location: 0 for -1, the routing element's kind
  // for other negative gids, the place block's kind otherwise.
  int get_gid_element_enum(int gid) const;
  bool is_register_element_location(int gid) const;

  // --- placement after the quench
  // The LUTs and movable registers with an output with a load that sit in
  // no LAB (all of them without a LAB manager), in netlist order. The
  // passes after the quench put what they create into the LABs of such
  // atoms: with any of them floating they do nothing.
  std::vector<const CDB_ATOM_NODE*> floating_atoms() const;
  // Why those passes do nothing: "'ra' is in no LAB", or "'ra' and 5 more
  // LUTs and registers are in no LAB" (the list is not empty).
  std::string floating_atoms_text(const std::vector<const CDB_ATOM_NODE*>& floating) const;

  // --- classification
  // Marked as an in-routing register by the host, or a register of the rfpar set.
  bool is_vimo_reg(const CDB_ATOM_NODE* atom) const;
  // A register that is neither Vimo-marked nor in the rfpar set.
  bool is_movable_register(const CDB_ATOM_NODE* atom) const;
  // 0 none, 1 LAB LEIM, 2 wide-bus LEIM, 3 IO LEIM, 4 LAB Vimo, 5 DIM register.
  int get_vimo_location_kind(const CDB_ATOM_NODE* atom) const;
  VESK_CELL_MODE get_node_kind(const CDB_ATOM_NODE* atom) const;
  // No output with local fanout: the combinational output (may be null);
  // exactly one: it, when it is the combinational output; else null.
  CDB_ATOM_OTERM* single_comb_out(const CDB_ATOM_NODE* atom) const;
  // The register fragments a LUT in fragment 0 or 3 feeds directly.
  void get_lut_register_frags(const CDB_ATOM_OTERM* lut_oterm, int lut_frag, int& first,
                              int* second = nullptr) const;
  // The same in LAB slot numbers, for a LUT in `lut_slot`.
  void get_lut_fragment_inputs(const CDB_ATOM_OTERM* lut_oterm, int lut_slot, int& first,
                               int* second = nullptr) const;
  // The other register of the same ALE half, or null.
  CDB_ATOM_NODE* get_paired_register(const CDB_ATOM_NODE* atom) const;

  // --- walks
  // The final loads behind `start` through in-routing registers, breadth
  // first; false when more than `limit` would be needed or a load is reached
  // twice, with what was collected so far left in `out`.
  bool collect_vimo_fanout(CDB_ATOM_ITERM* start, std::vector<CDB_ATOM_ITERM*>& out,
                           unsigned limit) const;

  // --- actions
  void dump_atom_netlist(const std::string& path) const;
  // During a fast-recompile place fix-up: the routing at the atom's location
  // is not preserved.
  void veto_atom_routing_preservation(const CDB_ATOM_NODE* atom) const;

  // Marks the LUT-RAM locations in m_lutram_grid, once.
  void build_location_grid();
  // A grid position a moved or new atom may be placed at: a LAB, I/O, DSP
  // or RAM position, or a LUT-RAM capable LAB without a LUT-RAM on it.
  bool is_lab_location(int x, int y);

  // --- LABs: the placer's LAB manager, or after routing (where there is no
  // placer) a view of the LABs built from the atoms' locations. The view
  // follows the change manager's edits: a location change or a checkpoint
  // restore marks it stale and the next call rebuilds it. Null when there is
  // neither.
  FMAIN_LAB_MANAGER* lab_view();
  void note_placement_changed() { m_lab_view_stale = true; }

  // --- LAB legality (needs the LAB manager). Mode 0 is silent; 2 reports and
  // dumps an illegal LAB to "lab<n>.json"; 3 reports and always dumps; any
  // other mode reports only. LAB -1 skips the chip-level veto.
  bool check_lab_legality(int lab, int mode);
  bool check_all_labs_legal();
  bool apply_lab_with_lchip(LBLK_LAB* lab_state, LBLK_TX_ON_ATOMS* atoms, int lab);
  // Refreshes the chip-level view and writes LAB positions onto their atoms
  // (at stage 2, LABs move to the mean of their atoms' positions first).
  void update_lchip(VESK_STRATEGY_TYPE strategy);

  // --- LAB repairs before routing (need the LAB manager); settings change in
  // place and are not recorded in the change tree.
  // Capacity mode: per LAB, registers of one clock and enable pair agree, one
  // pair may use width 3 and two width 2. Local-clock mode: a non-default
  // width on a non-global clock goes.
  void reset_pulse_widths(bool local_clock_only);
  // Dedicated-disable on a register's data input fed by its partner, when the
  // register has a pulse width and the previous compile mapped the input.
  void infer_dedicated_disable();
  // The sync-data inputs of a register pair with one driver share the setting.
  void repair_sdata_dedicated_disable();

  // --- modifiability
  // True when the node must not be modified for this request; `reason` gets
  // the report database's text (null when it may be modified), `hit_flags`
  // the tolerated rule flags that were met.
  bool cannot_modify_node(CDB_ATOM_NODE* node, const VESK_MOD_CHECK& request,
                          const char** reason = nullptr, uint64_t* hit_flags = nullptr) const;
  // Structure, locks and placement allow a move or duplication.
  bool is_atom_modifiable(const CDB_ATOM_NODE* node, bool check_a2c, bool check_vimo,
                          bool check_bypassed) const;
  // The atom is in no LAB or in a modifiable one.
  bool node_lab_flag(const CDB_ATOM_NODE* node) const;
  // Some atom at (x, y) carries a timing don't-touch; asked once per LAB and call.
  bool lab_has_timing_dont_touch(int x, int y);
  bool lut_is_slm(const CDB_ATOM_NODE* node) const;
  bool in_id_set(const ZTL_HASH_SET_LITE<int>& set, int id) const;
  // End-of-stage LAB clean-up (needs the LAB manager): atoms follow their
  // LAB's position, routing preservation is vetoed where LABs changed or may
  // not be trusted, then pulse widths and dedicated-disable are repaired.
  // Locations set here are not recorded in the change tree.
  void invalidate_unmodifiable_labs();
  // During a fast-recompile place fix-up: the drivers of the node's inputs
  // lose their routing preservation.
  void veto_routing_preservation(const CDB_ATOM_NODE* node);
  void collect_mixed_fanout_atoms();
  void collect_clock_driver_locations();

  // --- c-cycle counts per register and clock domain
  int get_keyed_atom_value(const CDB_ATOM_NODE* atom, int domain) const;
  // With `increment` the atom's count (as get_keyed_atom_value reads it) goes
  // up by one and `value` is unused.
  void update_ccycle_count(const CDB_ATOM_NODE* atom, int domain, int value, bool increment);
  // The totals of earlier stages, by clock name, from the generic retiming database.
  void read_ccycle_counts();
  // Adds the steps counted in this stage to the database's totals.
  void write_ccycle_report();

  // --- clock regions (post-route recipe): every atom fed by a global signal
  // is locked into the bounding box of the LABs that signal reaches (nothing
  // without a LAB manager)
  void infer_clock_region_constraints();

  // --- registers the router duplicated (names ending in "DUPLICATE")
  void merge_router_duplicated_registers();
  bool merge_duplicate_register(CDB_ATOM_NODE* reg);

  // --- the host objects of this call (borrowed)
  AMM_ATOM_MOD_UTILITY* m_amu = nullptr;
  FMAIN_LAB_MANAGER* m_lab_mgr = nullptr;  // the facade's; null without a facade
  CDB_CHIP_DB_ENTRY* m_chip_db_entry = nullptr;
  CDB_ATOM_NETLIST* m_atom_netlist = nullptr;
  FMAIN_VPR_FACADE* m_facade = nullptr;  // null for post-route strategies
  FITCC_ENV* m_fitcc_env = nullptr;
  FITCC_DESIGN* m_fitcc_design = nullptr;

  // --- call-wide switches
  bool m_recompile_place_fixup = false;
  bool m_post_route_full_reroute = true;
  bool m_rfpar_enabled = false;
  bool m_vimo_family = false;
  bool m_has_pr_partition = false;
  bool m_has_facade = false;
  bool m_disable_retime_in_pr = true;
  bool m_ccycle_hybrid_retiming = false;
  bool m_ccycle_report = true;
  bool m_use_vcm = false;
  int m_max_lut_inputs = 0;
  // The LUT data ports of the family, 12 upward (CUT_LCELL_UTIL::max_data_inputs):
  // a scan of a LUT's data inputs covers them all, the mask's and an extended LUT's.
  int m_max_lut_data_ports = 0;
  int m_strategy;
  VESK_OPTIONS m_options;

  // The LAB view after routing; see lab_view().
  std::unique_ptr<FMAIN_LAB_MANAGER> m_lab_view;
  bool m_lab_view_stale = true;

  // Per-atom high-fanout counts "vesk_hf_cnt"; made by its first user
  // during a fast-recompile place fix-up.
  std::unique_ptr<AMM_ATOM_ATTR_SPARSE<int>> m_hf_cnt_attr;

  // --- the device (borrowed)
  DYGR_PLACE_INFO* m_place_info = nullptr;
  DYGR_ROUTE_INFO* m_route_info = nullptr;  // post-route strategies only
  DYGR_DIE_INFO* m_die_info = nullptr;

  // Per column x, per row y: 1 where a LUT-RAM has its eplace position; empty
  // until built.
  std::vector<std::vector<unsigned char>> m_lutram_grid;
  // Registers that count as in-routing registers without the host's mark.
  ZTL_HASH_SET_LITE<const CDB_ATOM_NODE*> m_rfpar_regs;
  // Atoms whose loads mix global and local connections (Post Quench).
  ZTL_HASH_SET_LITE<const CDB_ATOM_NODE*> m_mixed_global_fanout_atoms;
  // Keys of clock-network drivers: LAB indexes at Post Quench, packed x, y after routing.
  ZTL_HASH_SET_LITE<int> m_clock_driver_locations;
  // C-cycle counts: per domain the atoms' counts, the highest count, and the
  // totals read at the start of the stage.
  std::map<int, std::unique_ptr<AMM_ATOM_ATTR_SPARSE<int>>> m_ccycle_attrs;
  std::map<int, int> m_max_ccycle_per_domain_map;
  std::map<int, int> m_read_ccycle_per_domain_map;
  // The answers of lab_has_timing_dont_touch by (x, y).
  std::map<std::pair<int, int>, bool> m_lab_timing_dont_touch;
  // Trick keywords refused in this call: each is warned about once.
  std::set<std::string> m_refused_tricks;

  // The timing interface of this call, over the host's timing netlist; null
  // when the host has none. Declared last so it goes first: its teardown
  // commit still reads the design.
  std::unique_ptr<VESK_TDB_API> m_tdb_api;
};

// Creates the singleton unless one exists.
void vesk_create_design(VESK_STRATEGY_TYPE strategy, VESK_OPTIONS options);
// Destroys the singleton, if any.
void vesk_delete_design();
