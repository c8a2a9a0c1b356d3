// The modification context of one call: the only gateway for edits of the
// netlist, placement and LUT masks. Before routing (direct mode) each edit
// goes through the host's atom-modification utility and, while a marker is
// held in the change tree, leaves a change record so that it can be undone.
// After routing (change-manager mode, `m_vcm` set) each edit is queued in the
// host's change manager, which owns undo through its checkpoints; the edit
// only opens the timing interface's pending window.
//
// Every recording edit has a worker (`*_impl` and the other workers below)
// that makes the change without recording; the records' undo and redo call
// the workers only.
#pragma once

#include <boost/range/iterator_range.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "amm/amm_connection.h"
#include "cdb/cdb_atom_node.h"
#include "ztl/ztl_hash_lite.h"
#include "ztl/ztl_hash_set_lite.h"
#include "vcm/vcm_types.h"

class AMM_ATOM_MOD_UTILITY;
class DYGR_PLACE_INFO;
class DYGR_ROUTE_INFO;
class CDB_RE_ROUTING;
class VCM;
class ZTL_BOOL_VECTOR;
class FITCC_DESIGN;
class FMAIN_LAB_MANAGER;
class PTI_DEM;
class TDB_NODE;
class VESK_TDB_API;
class VESK_CTREE;

// The host's connection descriptor with the timing node that drove the load
// before a disconnect, so that a reconnect rebuilds the same timing edge.
struct VESK_CONNECTION : AMM_CONNECTION {
  TDB_NODE* src_node = nullptr;
  // Names the load by its terminal alone.
  void reset_destination(CDB_ATOM_ITERM* load);
};

class VESK_AMU {
 public:
  // After the design context; a second call changes nothing.
  static void create_instance(bool use_dem);
  static void destroy_instance();
  static VESK_AMU* Get();

  // The change tree, created on first use.
  VESK_CTREE* ctree();
  bool is_tracking_enabled() const;

  // --- connectivity
  void connect_iterm(const VESK_CONNECTION& connection, bool annotate);
  void disconnect_iterm(CDB_ATOM_ITERM* iterm, VESK_CONNECTION* old_connection, bool then_delete);
  // All terms share one driver; the old driver must keep a load while tracking.
  void change_iterms_source(const std::vector<CDB_ATOM_ITERM*>& iterms, CDB_ATOM_OTERM* new_source);
  // Change-manager mode: takes the input off its net and returns what it had.
  // In both modes the inversion goes with the connection: a signal moved to
  // another port takes its flag along, and the port left keeps none.
  VCM_CONNECTION diconnect_iterm_vcm(CDB_ATOM_ITERM* iterm);
  // Deletes an unconnected, non-clock input; deferred while tracking.
  void delete_iterm(CDB_ATOM_ITERM* iterm);
  void disconnect_all_inputs(CDB_ATOM_NODE* atom, bool keep_clock, bool with_records);
  // True when moving `count` loads away would leave the driver without one.
  static bool is_lonely_oterm(const CDB_ATOM_OTERM* oterm, size_t count);

  // --- atoms
  CDB_ATOM_NODE* create_lut(CDB_ATOM_NODE* model, const std::string& name, const CDB_LUTMASK& mask,
                            bool copy_location_constraint);
  CDB_ATOM_NODE* create_register(CDB_ATOM_NODE* model, CDB_ATOM_ITERM* clk, CDB_ATOM_ITERM* ena,
                                 CDB_ATOM_ITERM* aclr, CDB_ATOM_ITERM* sclr, const std::string& name);
  CDB_ATOM_NODE* duplicate_register(CDB_ATOM_NODE* model, const std::string& name, bool clock_only);
  // A LUT-RAM slice of `depth` words of `width` bits at the model's place;
  // `file` (may be null) names its memory-initialisation file.
  CDB_ATOM_NODE* create_lutram(int address_width, int depth, int width, int slice, CDB_ATOM_NODE* model,
                               const std::string& name, const char* file, const ZTL_BOOL_VECTOR& contents);
  // The atom must drive nothing; while tracking it stays, disconnected, until
  // its record is finalised.
  void delete_atom(CDB_ATOM_NODE* atom);
  bool is_deleted_node(CDB_ATOM_NODE* atom) const { return m_deleted_nodes.contains(atom); }

  // --- LUT masks and inversion
  void set_lutmask(CDB_ATOM_NODE* atom, uint64_t mask);
  // A LUT input through the mask; another atom's input where its port has
  // programmable inversion (change-manager mode only).
  bool can_invert_iterm(const CDB_ATOM_ITERM* iterm) const;
  bool invert_iterm(CDB_ATOM_ITERM* iterm);
  bool invert_lut_output(CDB_ATOM_OTERM* oterm);

  // --- atom parameters; `fallback` stands for a value the atom does not report
  void set_bool_parameter(CDB_ATOM_NODE* atom, int id, bool value, bool fallback);
  void set_enum_parameter(CDB_ATOM_NODE* atom, int id, int value);
  // Change-manager mode: a register's power-up value, or don't-care.
  void set_power_up_vcm(CDB_ATOM_NODE* flop, bool high, bool dont_care);

  // --- annotation and SLM pairs
  // Deferred: only the record marks the atom, its edges are refreshed on undo.
  void annotate_atom(CDB_ATOM_NODE* atom, bool inputs, bool outputs, bool deferred);
  // The LUT and its partner in the other LUT fragment of the ALE stop sharing.
  void break_slm_pair(CDB_ATOM_NODE* atom, bool annotate_atom_itself, bool annotate_partner);
  void delete_slm_data(CDB_ATOM_NODE* atom);
  void clear_deltas_and_roll(CDB_ATOM_NODE* atom);
  void set_anno_delta(CDB_ATOM_ITERM* iterm, int d1, int d2);

  // --- load moves and duplication
  CDB_ATOM_OTERM* dup_oterm(CDB_ATOM_OTERM* oterm, const std::vector<CDB_ATOM_ITERM*>& loads);
  void move_all_loads(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to);

  // --- placement: LAB slots, coordinates, location gid
  // LAB -1 does nothing.
  void add_to_lab(CDB_ATOM_NODE* atom, int lab, int ale, int frag);
  void remove_from_lab(CDB_ATOM_NODE* atom);
  // LAB -1 keeps the membership and moves only the coordinates.
  void set_location(CDB_ATOM_NODE* atom, int lab, float x, float y, bool annotate);
  // Into the slot, at the LAB's location rounded to ints.
  void move_to_lab(CDB_ATOM_NODE* atom, int lab, int ale, int frag);
  void set_gid(CDB_ATOM_NODE* atom, unsigned gid, bool in_routing);
  void set_ble_location(CDB_ATOM_NODE* atom, int x, int y);
  void swap_iterms_a2c(CDB_ATOM_ITERM* first, CDB_ATOM_ITERM* second);

  // --- change-manager mode: a caller takes a checkpoint while nothing is
  // pending, edits, implements, compares timing and restores on rejection.
  // Status 12 is success; 9 when the edits went in but the analyser lost its
  // incremental state. The pending window stays open after any failure.
  VCM_RESULT implement_vcm_changes(VCM_IMPLEMENT_ARGS* args);
  // Refused while edits are pending.
  uint64_t get_vcm_checkpoint() const;
  // The present state becomes checkpoint 0; refused while edits are pending.
  void clear_vcm_checkpoints();
  // Re-times; changed-register tracking is left as it was, emptied.
  VCM_RESTORE_RESULT restore_vcm_checkpoint(uint64_t id);
  // The same, and the analyser's incremental state reset when it was lost:
  // what a rejected try goes back to.
  void return_to_vcm_checkpoint(uint64_t id);
  // Every edit queued in the change manager, by the context or by a pass
  // calling the change manager itself, opens the timing interface's pending
  // window; a successful implement or a restore closes it.
  void open_pending_window();
  void connect_iterm_vcm(const VCM_CONNECTION& connection);
  // Takes an in-routing slot for a register of that clock in the change
  // manager's slot legality.
  void place_vimo_register_vcm(unsigned gid, CDB_ATOM_OTERM* clk_oterm, bool inverted);
  // Whether a register on that clock may take the free slot, clock routing included.
  bool can_place_vimo(unsigned gid, CDB_ATOM_OTERM* clk_oterm, bool inverted) const;
  // The free sites of the atom's kind at (x, y), each with its preference.
  std::vector<std::pair<unsigned, int>> find_all_locations_at_xy(const CDB_ATOM_NODE* atom,
                                                                 std::pair<unsigned, unsigned> xy) const;

  // --- rerouting (change-manager mode)
  // Queues a reroute of the iterm; mode 1 adds the iterms on its routed pin,
  // mode 2 those on its LAB line. With a table, the iterm's budget is copied
  // to the iterms on its pin (absent: an empty list, no bound).
  void reroute_iterm(CDB_ATOM_ITERM* iterm, int mode, VCM_BUDGET_TABLE* budgets);
  // Reroutes the critical part (slack below `threshold`, or failing hold) of
  // the iterms' reroute forests under delay budgets and implements; false,
  // with nothing queued, when nothing is critical, more than `limit` would
  // be rerouted or a budget is refused; else whether the implement succeeded.
  bool reroute_iterms(int threshold, const std::vector<CDB_ATOM_ITERM*>& iterms, int limit);

  // --- LAB sub-locations (change-manager mode)
  using SUBLOCATION_RANGE = boost::iterator_range<std::vector<LAB::LAB_SUBLOCATION_INFO>::const_iterator>;
  // The sub-location of that z; false when there is none.
  bool find_lab_sublocation(int z, LAB::LAB_SUBLOCATION_INFO& info) const;
  // The sub-locations of one (ALE, half, type); on family 28 an in-routing
  // slot type missing for the half is looked up under the other half.
  SUBLOCATION_RANGE lab_z_range(int index, int half, int type) const;
  // The register slots an in-routing slot serves: its own half's, or both
  // halves' when the halves share it.
  SUBLOCATION_RANGE get_vimo_sublocations(int z) const;
  // The same-type slot in the other ALE half; -1 when there is none.
  unsigned get_partner_gid(unsigned gid) const;
  unsigned sublocation_gid(int x, int y, const LAB::LAB_SUBLOCATION_INFO& info) const;

  // --- workers: change the netlist, make no record
  CDB_ATOM_ITERM* connect_iterm_impl(const VESK_CONNECTION& connection, bool annotate,
                                     CDB_ATOM_ITERM** out);
  void disconnect_iterm_impl(CDB_ATOM_ITERM* iterm, VESK_CONNECTION* old_connection);
  void change_iterms_source_direct(const std::vector<CDB_ATOM_ITERM*>& iterms,
                                   CDB_ATOM_OTERM* new_source,
                                   const std::vector<TDB_NODE*>* new_src_nodes);
  // All loads of a routed driver moving to a placed one take its net along.
  void change_iterms_source_vcm(const std::vector<CDB_ATOM_ITERM*>& iterms, CDB_ATOM_OTERM* new_source);
  void free_iterm(CDB_ATOM_ITERM* iterm);
  void delete_atom_now(CDB_ATOM_NODE* atom);
  void set_lutmask_impl(CDB_ATOM_NODE* atom, uint64_t mask);
  void apply_bool_parameter(CDB_ATOM_NODE* atom, int id, bool value);
  void apply_enum_parameter(CDB_ATOM_NODE* atom, int id, int value);
  void annotate_atom_edges(CDB_ATOM_NODE* atom, bool inputs, bool outputs);
  CDB_ATOM_OTERM* dup_oterm_impl(CDB_ATOM_OTERM* oterm, const std::vector<CDB_ATOM_ITERM*>& loads);
  void move_all_loads_impl(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to);
  void move_loads_to_oterm(CDB_ATOM_OTERM* target, const std::vector<CDB_ATOM_ITERM*>& loads,
                           bool annotate);
  void add_to_lab_impl(CDB_ATOM_NODE* atom, int lab, int ale, int frag);
  void set_location_impl(CDB_ATOM_NODE* atom, int lab, int ale, int frag, float x, float y,
                         bool annotate);
  void move_to_lab_impl(CDB_ATOM_NODE* atom, int x, int y, int lab, int ale, int frag);
  void set_gid_impl(CDB_ATOM_NODE* atom, unsigned gid, bool in_routing);
  // LAB, ALE and fragment as the LAB manager has them; -1 where there is none.
  void lab_position(const CDB_ATOM_NODE* atom, int& lab, int& ale, int& frag) const;
  void swap_iterms_a2c_impl(CDB_ATOM_ITERM* first, CDB_ATOM_ITERM* second);
  // The deleted-pending set, kept by the atom records.
  void mark_deleted(CDB_ATOM_NODE* atom, bool deleted);

  // --- timing: tainting mode batches the change, otherwise it is forwarded at once
  bool tainting() const;
  bool immediate_timing() const;
  // The node that drives the iterm's timing input; null when none.
  TDB_NODE* timing_source_of(const CDB_ATOM_ITERM* iterm) const;
  void annotate_input_edges(const CDB_ATOM_NODE* atom, const CDB_ATOM_ITERM* iterm);
  void annotate_output_edges(const CDB_ATOM_NODE* atom, const std::vector<CDB_ATOM_ITERM*>* sinks);
  // The ALE refresh of the Post Quench stage: the atom's (LAB, ALE), noted
  // before an edit; after it, the inputs of that ALE are re-annotated.
  std::pair<int, int> ale_refresh_before(const CDB_ATOM_NODE* atom);
  void ale_refresh_after(std::pair<int, int> lab_ale);

  // --- global-signal types kept across rewiring
  void save_iterm_global(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* driver);
  void save_oterm_global(CDB_ATOM_OTERM* driver);
  bool saved_iterm_global(const CDB_ATOM_ITERM* iterm, int& type) const;
  int saved_oterm_global(const CDB_ATOM_OTERM* driver) const;

  ~VESK_AMU();
  VESK_AMU(const VESK_AMU&) = delete;
  VESK_AMU& operator=(const VESK_AMU&) = delete;

  bool m_atom_delete_use_flag = false;
  // Passed to every disconnect of the change manager; while set, a change of
  // source keeps the old driver's port map and routing. Passes open it around
  // one operation.
  bool m_vcm_disconnect_mode = false;
  CDB_RE_ROUTING* m_routing = nullptr;     // the chip routing; null before routing
  AMM_ATOM_MOD_UTILITY* m_amm_util = nullptr;  // direct mode only
  std::unique_ptr<VCM> m_vcm;                  // change-manager mode only
  FITCC_DESIGN* m_fitcc_design = nullptr;
  FMAIN_LAB_MANAGER* m_lab_mgr = nullptr;  // null without the placer
  VESK_TDB_API* m_tdb_api = nullptr;       // the design's timing interface
  PTI_DEM* m_dem = nullptr;                // the delay-estimation model, when asked for
  ZTL_HASH_SET_LITE<CDB_ATOM_NODE*> m_deleted_nodes;
  // Change-manager mode on family 28: the device's clock-skew limits.
  std::unique_ptr<VCM_CLOCK_SKEW_LEGALITY> m_clock_skew_legality;
  // Change-manager mode: the LAB's sub-locations sorted by (ALE, type, z,
  // half), and per (ALE, half, type) the run [first, first + count) of them.
  std::vector<LAB::LAB_SUBLOCATION_INFO> m_lab_sublocations;
  ZTL::DENSE_HASH<VCM_LAB_VIMO_KEY, std::pair<int, int>> m_lab_z_map;

 private:
  explicit VESK_AMU(bool use_dem);
  void start_change_manager(const class VESK_DESIGN* design);
  void build_lab_sublocation_table();
  static bool skips_timing_refresh(const class VESK_DESIGN* design);
  // Commit and a full update.
  void refresh_timing(int strategy);
  CDB_ATOM_NODE* create_lut_vcm(CDB_ATOM_NODE* model, const std::string& name, const CDB_LUTMASK& mask);
  CDB_ATOM_NODE* create_register_vcm(CDB_ATOM_NODE* model, int impl,
                                     std::vector<std::pair<int, CDB_ATOM_ITERM*>>& port_map,
                                     const std::string& name);
  static void fix_copy_polarity(const CDB_ATOM_NODE* model, const CDB_ATOM_ITERM* template_iterm,
                                CDB_ATOM_ITERM* new_iterm);
  void delete_atom_vcm(CDB_ATOM_NODE* atom);
  void set_parameter_vcm(CDB_ATOM_NODE* atom, int id, int64_t value);
  void forget_globals_of(const CDB_ATOM_NODE* atom);
  CDB_ATOM_NODE* create_register_direct(CDB_ATOM_NODE* model, int impl,
                                        std::vector<std::pair<int, CDB_ATOM_ITERM*>>& port_map,
                                        const std::string& name);
  void add_change(class VESK_CTREE_CHANGE* change);
  void restore_global(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* driver);

  std::unique_ptr<VESK_CTREE> m_ctree;
  ZTL_HASH_LITE<CDB_ATOM_OTERM*, int> m_oterm_global_types;
  ZTL_HASH_LITE<CDB_ATOM_ITERM*, std::pair<CDB_ATOM_OTERM*, int>> m_iterm_global_types;
};

// Where a gid is: a place block's x, y, z with index -1, a routing element's
// x, y, z and index; all -1 for none.
struct VESK_LOCATION {
  int x = -1, y = -1, z = -1, index = -1;
  bool operator==(const VESK_LOCATION&) const = default;
};
// A place block's location; all -1 for a gid that names none.
VESK_LOCATION vesk_gid_to_xyz(const DYGR_PLACE_INFO& place, unsigned gid);
// Place blocks and routing elements; a gid other than -1 that names nothing
// is an internal error.
VESK_LOCATION vesk_gid_to_location(const DYGR_PLACE_INFO& place, const DYGR_ROUTE_INFO* routes, unsigned gid);

// Takes the atom and its terms out of every constraint of its netlist (a
// discarded copy leaves no reference behind).
void vesk_remove_atom_constraints(CDB_ATOM_NODE* node);
// A register's power-up: true when it is don't-care (`high` then untouched),
// else false with `high` set to its power-up value.
bool vesk_get_power_up(const CDB_ATOM_NODE* atom, bool& high);
// Both registers don't-care, or neither and with equal power-up values.
bool vesk_same_power_up(const CDB_ATOM_NODE* first, const CDB_ATOM_NODE* second);
// A LUT mask as a six-input value: repeated over the inputs it ignores.
uint64_t vesk_six_input_mask(const CDB_LUTMASK& mask);
// The atom's LUT mask as a six-input value.
uint64_t vesk_get_lutmask(const CDB_ATOM_NODE* atom);
