// IRTM_ENGINE: one run of the in-routing retimer, built on the step's stack.
// Per clock domain it queues the registers with negative slack, worst first,
// and tries the worst as one transaction: plan a move along the routed nets
// (forward into the slots of the register's output net, backward into a slot
// above its data input, across plain LUTs and carry chains), carry it out
// through the change manager, time it and keep it or restore the checkpoint.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "cdb/cdb_atom_logical_port.h"
#include "irtm/vesk_irtm_domain.h"
#include "irtm/vesk_irtm_hints.h"
#include "irtm/vesk_irtm_move.h"
#include "irtm/vesk_irtm_obj.h"
#include "irtm/vesk_irtm_queue.h"
#include "irtm/vesk_irtm_re_tree.h"
#include "irtm/vesk_irtm_types.h"
#include "ztl/ztl_hash_lite.h"
#include "ztl/ztl_hash_set_lite.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class FITCC_ENV;
class IRTM_INITIAL_STATE;
class VESK_AMU;
class VESK_TDB_API;

// The retimer's switches, read when the engine is built.
struct IRTM_SETTINGS {
  IRTM_SETTINGS();
  bool m_dump;              // vesk_vimo_dump
  bool m_verbose;           // vesk_vimo_verbose
  bool m_hold_costing;      // vesk_vimo_hold_costing
  bool m_fix_hold_wirelut;  // vesk_vimo_fix_hold_using_wirelut
  bool m_fix_hold_reroute;  // vesk_vimo_fix_hold_using_reroute
  bool m_reroute_setup_fix; // vesk_vimo_reroute_setup_fix
  int m_tco_gb;             // vesk_vimo_tco_gb, ps
  bool m_dump_verilog;      // vesk_irtm_dump_verilog or vesk_piecemeal_verification
  int m_debug_atom_id;      // vesk_vimo_debug_atom_id
  bool m_convert_to_alm;    // vesk_irtm_convert_to_alm
};

class IRTM_ENGINE {
 public:
  // `tried`, when given, seeds the tried masks of the registers and takes
  // them back at finalize.
  explicit IRTM_ENGINE(IRTM_TRIED_MASKS* tried = nullptr);
  ~IRTM_ENGINE();
  IRTM_ENGINE(const IRTM_ENGINE&) = delete;
  IRTM_ENGINE& operator=(const IRTM_ENGINE&) = delete;

  // --- the run
  void load_corners();
  // True when some pass of some domain committed a move.
  bool retime_all_domains();
  // Over every pass of every domain: the objects queued at the passes'
  // starts, the moves tried and the moves kept.
  struct TOTALS {
    int queued = 0;
    int tried = 0;
    int kept = 0;
  };
  const TOTALS& totals() const { return m_totals; }
  bool retime_domain(const TDC_INCR_WNS_DOMAIN* domain, int pass);
  void report_domain_stats(bool start);
  void reset_change_tracking();
  void purge_deleted_ffs();
  void finalize(bool result);
  // "vesk_vimo_rtm_%03d.atom" when vesk_vimo_dump is on or forced.
  void dump_atom_netlist(bool force);

  // --- queue objects
  // Null for a non-register or an unplaced atom.
  IRTM_FF* get_or_create_ff(CDB_ATOM_NODE* atom);
  // Null for the null port or a port of a deleted atom.
  IRTM_PIN* get_or_create_pin(const CDB_ATOM_LOGICAL_PORT& pin);
  IRTM_FF* find_ff(const CDB_ATOM_NODE* atom) const;
  // The object of a deleted atom waits for an undo until the pass ends.
  bool forget_ff(unsigned atom_id);

  // --- one transaction
  bool try_critical_ff(std::vector<IRTM_OBJ*>& list);
  bool try_move(int index, std::vector<IRTM_OBJ*>& list);
  // Undoes the records down to the first of `checkpoint` (0: all).
  int undo_moves(uint64_t checkpoint);
  bool undo_one_move();
  bool rtm_stack_empty() const { return m_move_stack.empty(); }
  IRTM_MOVE& top();

  // --- implement, judge, commit
  bool implement_move(IRTM_MOVE& move);
  bool evaluate_move();
  int collect_hold_failures();
  void commit_moves();
  bool checkpoint_changed();

  // --- repairs: slot power-up by inversion, hold, the setup chain
  bool check_power_up(IRTM_MOVE& move);
  // The registers flip their power-up and store the inverted value: the nets
  // of their data inputs and outputs are inverted around them.
  bool fix_power_up(const std::vector<CDB_ATOM_NODE*>& flips, IRTM_MOVE& move);
  // Inverts the net of `driver` for the registers of `inputs` that flip
  // their power-up; every other load keeps its value.
  bool fix_power_up_net(CDB_ATOM_OTERM* driver, const ZTL_HASH_SET_LITE<CDB_ATOM_LOGICAL_PORT>& inputs,
                        IRTM_MOVE& move);
  // A buffer (or inverter) LUT in front of the pin, placed near its driver.
  bool insert_pin_lut(IRTM_PIN* pin, IRTM_MOVE& move, bool invert);
  bool fix_hold(int index, std::vector<IRTM_OBJ*>& list);
  bool queue_setup_degraded(int index, std::vector<IRTM_OBJ*>& list);

  // --- routing-element trees of the current plan
  RE_NON_TERMINAL* create_src_node(CDB_ATOM_OTERM* oterm);
  RE_NON_TERMINAL* create_slot_node(unsigned gid, int hop);
  RE_LEAF* create_leaf_node(CDB_ATOM_ITERM* iterm);
  RE_NON_TERMINAL* find_src_node(const CDB_ATOM_OTERM* oterm) const;
  RE_NON_TERMINAL* find_slot_node(unsigned gid) const;
  RE_NODE* add_sink_path(CDB_ATOM_OTERM* src, CDB_ATOM_ITERM* sink, bool with_routing_slots);
  RE_NON_TERMINAL* build_net_tree(CDB_ATOM_OTERM* oterm);
  RE_LEAF* get_leaf(CDB_ATOM_ITERM* iterm);
  void clear_re_tree();

  // --- planning
  bool build_move(IRTM_OBJ* obj);
  bool plan_direction(IRTM_FF* ff, int kind);
  bool plan_pin_reroute(IRTM_PIN* pin, IRTM_MOVE& plan);
  bool extend_batch(int index, std::vector<IRTM_OBJ*>& batch);
  bool add_to_batch(CDB_ATOM_NODE* atom, std::vector<IRTM_OBJ*>& batch);
  bool absorb_sink_ff(IRTM_FF* ff, CDB_ATOM_ITERM* sink, IRTM_MOVE& plan, bool no_lab_controls);
  bool absorb_fanout(IRTM_FF* ff, CDB_ATOM_OTERM* oterm, IRTM_MOVE& plan, bool no_lab_controls);
  bool absorb_subtree(IRTM_FF* ff, RE_NON_TERMINAL* node, IRTM_MOVE& plan);
  bool mark_leaf(CDB_ATOM_ITERM* iterm, std::vector<RE_LEAF*>& marked);
  bool mark_lab_control_leaves(IRTM_FF* ff, std::vector<RE_LEAF*>& marked);
  IRTM_FF* get_alm_partner(IRTM_FF* ff);

  // --- forward moves
  bool plan_forward(IRTM_FF* ff, IRTM_MOVE& plan);
  bool plan_forward_tree(IRTM_FF* ff, IRTM_MOVE& plan);
  bool collect_forward_luts(IRTM_FF* ff, std::vector<CDB_ATOM_OTERM*>* lut_outputs,
                            std::vector<CDB_ATOM_ITERM*>& stray_sinks, IRTM_MOVE* plan);
  bool place_forward_slots(RE_NON_TERMINAL* node, CDB_ATOM_OTERM* clk, bool clk_inverted, IRTM_MOVE& plan,
                           int budget);
  bool enable_sink_ff(IRTM_FF* ff, RE_NODE* leaf, IRTM_MOVE& plan);
  bool bypass_lab_control_source(IRTM_MOVE& plan, CDB_ATOM_ITERM* iterm);
  int slot_hop_delay(const RE_NON_TERMINAL* slot) const;

  // --- backward moves
  bool plan_backward(IRTM_FF* ff, IRTM_MOVE& plan);
  bool plan_backward_into_slot(IRTM_FF* ff, IRTM_MOVE& plan, std::vector<RE_LEAF*>& marked);
  bool plan_backward_plain_lut(IRTM_FF* ff, IRTM_MOVE& plan, std::vector<RE_LEAF*>& marked);
  bool plan_backward_adder_chain(IRTM_FF* ff, IRTM_MOVE& plan, std::vector<RE_LEAF*>& marked);
  bool plan_backward_qfbk(IRTM_FF* ff, IRTM_MOVE& plan, std::vector<RE_LEAF*>& marked);
  bool retime_lut_backward(IRTM_FF* ff, CDB_ATOM_NODE* lut, IRTM_MOVE& plan, std::vector<RE_LEAF*>& marked);
  bool plan_lab_control_group(IRTM_FF* ff, bool group_may_follow, IRTM_MOVE& plan,
                              std::vector<RE_LEAF*>& marked);
  bool build_lab_control_group(IRTM_FF* ff, std::vector<IRTM_FF*>& others);
  bool place_backward_regs(IRTM_FF* ff, std::vector<RE_LEAF*>& marked, IRTM_MOVE& plan);
  RE_NON_TERMINAL* find_backward_slot(IRTM_FF* ff, RE_LEAF* leaf, CDB_ATOM_OTERM* clk, bool clk_inverted,
                                      IRTM_MOVE& plan);

  // --- slot registers of accepted moves into ALM registers
  // The slot registers the moves on the stack created, top move first.
  std::vector<CDB_ATOM_NODE*> new_slot_registers() const;
  // Each into an ALM register at its (x, y), implemented; kept when neither
  // the WNS cost nor hold gets worse. False leaves the edits for the moves'
  // undo to take back.
  bool convert_vimo_to_alm(const std::vector<CDB_ATOM_NODE*>& regs);
  bool convert_one_to_alm(CDB_ATOM_NODE* reg);

  // --- carrying a plan out
  bool create_vimo_atoms(IRTM_FF* ff, IRTM_MOVE& move);
  CDB_ATOM_OTERM* create_vimo_atom(CDB_ATOM_NODE* model, CDB_ATOM_OTERM* data, CDB_ATOM_OTERM* clk,
                                   bool clk_inverted, unsigned gid);
  void remove_vimo_atom(CDB_ATOM_NODE* reg);
  bool reconnect_iterm(CDB_ATOM_OTERM* new_source, CDB_ATOM_ITERM* iterm, bool inverted);
  bool move_touches_dont_touch_lab(IRTM_MOVE& move);

  // --- read access (tests, the step)
  IRTM_DOMAIN& domain() { return m_domain; }
  IRTM_FF_QUEUE& queue() { return m_queue; }
  IRTM_HINT_RECORDER& hints() { return m_hints; }
  IRTM_INITIAL_STATE& initial_state() { return *m_initial_state; }
  const IRTM_SETTINGS& settings() const { return m_settings; }
  std::vector<IRTM_MOVE>& move_stack() { return m_move_stack; }
  int update_count() const { return m_update_count; }

 private:
  // The registers whose timing changed since the last reset, from the
  // analyser and the tracker.
  void collect_changed_atoms();
  // The atom placed at a location.
  static CDB_ATOM_NODE* atom_at(unsigned gid);
  // The driver's atom of a connected input, by traversal.
  static CDB_ATOM_NODE* driver_atom(const CDB_ATOM_ITERM* iterm, int traversal);

  FITCC_ENV* m_env;
  CDB_ATOM_NETLIST* m_netlist;
  VESK_TDB_API* m_tdb_api;
  VESK_AMU* m_amu;
  bool m_owns_util = false;

  std::vector<std::unique_ptr<RE_NON_TERMINAL>> m_src_nodes;
  ZTL_HASH_LITE<unsigned, RE_NON_TERMINAL*> m_re_map;
  ZTL_HASH_LITE<CDB_ATOM_ITERM*, RE_LEAF*> m_iterm_map;

  std::unordered_map<unsigned, std::unique_ptr<IRTM_FF>> m_ff_by_atom;
  std::unordered_map<unsigned, std::unique_ptr<IRTM_FF>> m_deleted_ffs;
  ZTL_HASH_LITE<CDB_ATOM_LOGICAL_PORT, IRTM_PIN*> m_pins;

  IRTM_SETTINGS m_settings;
  bool m_saved_disconnect_flag;
  IRTM_TRIED_MASKS* m_kept_tried;
  std::vector<CDB_ATOM_NODE*> m_changed_atoms;
  std::function<IRTM_FF*(CDB_ATOM_NODE*)> m_ff_of_atom;
  std::vector<IRTM_MOVE> m_move_stack;
  std::unique_ptr<IRTM_INITIAL_STATE> m_initial_state;
  int m_update_count = 0;
  IRTM_DOMAIN m_domain;
  TOTALS m_totals;
  IRTM_FF_QUEUE m_queue;
  IRTM_HINT_RECORDER m_hints;
};
