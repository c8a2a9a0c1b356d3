// The netlist-change manager of a routed design. Edits take effect in the
// atom netlist at once (its notifier fires); routing and timing follow at
// implement, which checks the batch, reroutes what changed with the
// incremental router within the given delay budgets, re-times
// incrementally and reports a status. Every implemented batch is a
// checkpoint: a journal of undo steps for its edits, its routing and its
// hops, so restoring one costs in proportion to the change.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cdb/cdb_atom_iterm.h"
#include "lchip/lchip_vimo_manager.h"
#include "vcm/vcm_types.h"

class AMM_ATOM_MOD_UTILITY;
class FITCC_ENV;
class LBLK_LAB;
class HOST_DESIGN;

class VCM {
 public:
  VCM(int mode, bool incremental_timing, FITCC_ENV& env);
  // Pending edits are dropped (a restore to the current checkpoint).
  ~VCM();
  VCM(const VCM&) = delete;
  VCM& operator=(const VCM&) = delete;

  // --- set-up
  VCM_CLOCK_SKEW_LEGALITY get_clock_skew_legality() const;
  void set_implement_sta_option(int option) { m_sta_option = option; }
  int get_implement_sta_option() const { return m_sta_option; }
  // False, with a message, for an unknown key or a malformed value. Keys:
  // "max_detour_tiles" (how far a detour for a lower bound may reach).
  bool setup_router_config(const std::string& name, const std::vector<std::pair<std::string, std::string>>& settings,
                           std::string* message = nullptr);

  // --- connectivity
  // Takes the iterm off its net or constant and returns what it had. A sink
  // that has its routed source back at implement (its atom and the source's
  // unmoved) keeps its route, unless `reroute_on_reconnect` asks for a new one.
  VCM_CONNECTION disconnect(CDB_ATOM_ITERM* iterm, bool reroute_on_reconnect);
  // Connects the destination (creating the iterm when named by atom and
  // port) to the source, or ties it to a constant; returns the iterm.
  CDB_ATOM_ITERM* connect(const VCM_CONNECTION& connection);
  void connect_to_constant(CDB_ATOM_ITERM* iterm, bool vcc);
  // The loads of `old_source` move to `new_source`, and with them its routed
  // net: at implement the new driver's route joins the old tree and each
  // load keeps its path below the join (a load that ends elsewhere by then,
  // or that nothing joins, is routed afresh).
  void move_port_map_and_routing(CDB_ATOM_OTERM* old_source, CDB_ATOM_OTERM* new_source);

  // --- atoms
  CDB_ATOM_NODE* create_atom(CDB_ATOM_BASIC_TYPE type, int out_port, const CDB_ATOM_NODE* model, const char* name,
                             int physical_implementation);
  // Same kind, settings and inputs, no loads, unplaced; null on failure.
  CDB_ATOM_NODE* duplicate_atom(CDB_ATOM_NODE* atom, const char* name, int physical_implementation);
  void delete_atom(CDB_ATOM_NODE* atom);

  // --- placement and function
  // Refuses an unknown or occupied gid, a site of another kind, the carry
  // slot. A register on an in-routing slot (a routing-line or wire register,
  // a LAB-level slot) takes it in the slot manager with its clock and gets
  // the Vimo mark; leaving, it frees the slot and loses the mark. -1
  // unplaces the atom (implement refuses it unplaced, status 11).
  bool set_location(CDB_ATOM_NODE* atom, unsigned gid);
  void set_lutmask(CDB_ATOM_NODE* atom, const CDB_LUTMASK& mask);
  void set_atom_parameter(CDB_ATOM_NODE* atom, int id, int64_t value);
  void set_powers_up(CDB_ATOM_NODE* reg, bool high);
  // Marks the sink for rerouting at the next implement.
  void reroute(CDB_ATOM_ITERM* iterm, bool reserved);

  // --- row clocks (the manager's operations, journaled with the batch; the
  // routing of moved clock inputs changes at once, their registers' clock
  // edges at implement)
  bool assign_rowclock_to_delay(int rowclock, int setting);
  void unassign_delayed_rowclock(int rowclock);
  bool move_iterm_to_rowclock(CDB_ATOM_ITERM* sink, int rowclock, std::vector<const CDB_ATOM_ITERM*>& moved);

  // --- queries
  // The sink's routed {min, max} per segment of its path from its route
  // source (one segment into each register on an in-routing slot the route
  // passes, then the one into the sink), added to `table` under `sink`;
  // false when unrouted.
  bool get_current_delays_for_connection(CDB_ATOM_ITERM* sink, VCM_BUDGET_TABLE& table) const;
  ORVIK::INCREMENTAL_ROUTER* get_incr_router() { return m_router.get(); }
  // The chip legality of in-routing registers; its edits made through the
  // change manager are journaled with the batch.
  LCHIP_VIMO_MANAGER* get_vimo_legality() { return m_vimo.get(); }
  // A free site (gid) of the atom's kind at (x, y) or nearest to it
  // (Manhattan distance, then gid order), -1 when there is none; `distance`
  // (may be null) receives how far it is. Unimplemented copies have a kind too.
  int find_location_at_xy(const CDB_ATOM_NODE* atom, std::pair<int, int> xy, int* distance) const;
  // The free sites of the atom's kind at (x, y), each with its preference
  // (smaller first): its z, so that a LAB's ALEs fill in order.
  std::vector<std::pair<unsigned, int>> find_all_locations_at_xy(const CDB_ATOM_NODE* atom, int x, int y) const;
  // The LAB's sub-locations by z (valid until the test hooks change the tables).
  const std::map<int, LAB::LAB_SUBLOCATION_INFO>& get_lab_sublocation_info() const;
  // The z of the LAB-level slot serving each half-ALE, by its kind; a slot
  // both halves share serves both.
  const ZTL::DENSE_HASH<VCM_LAB_VIMO_KEY, int>& get_lab_subloc_to_lab_vimo_z() const;
  bool has_pending_edits() const { return !m_pending.empty(); }

  // --- implement and checkpoints
  VCM_RESULT implement(VCM_IMPLEMENT_ARGS* args);
  uint64_t get_checkpoint_id() const { return m_checkpoints.size(); }
  // Drops the pending edits and undoes the batches after checkpoint `id`;
  // an id above the present checkpoint is an internal error.
  VCM_RESTORE_RESULT restore_checkpoint(uint64_t id);
  // The present state becomes checkpoint 0.
  void clear_checkpoint_data();

  // One line per edit and implement, for tests.
  const std::vector<std::string>& call_log() const { return m_log; }

 private:
  // What a batch did, with the undo steps of its edits.
  struct BATCH {
    ORVIK::JOURNAL undo;
    std::set<CDB_ATOM_NODE*> touched;     // atoms whose timing is refreshed
    std::set<CDB_ATOM_NODE*> created;
    std::set<CDB_ATOM_NODE*> deleted;
    std::set<CDB_ATOM_NODE*> moved;
    std::set<CDB_ATOM_ITERM*> dirty;      // sinks to reroute
    std::set<CDB_ATOM_ITERM*> forced;     // rerouted even with their old source back
    std::vector<std::pair<CDB_ATOM_OTERM*, CDB_ATOM_OTERM*>> handovers;  // routed nets moved: old, new driver
    std::vector<CDB_ATOM_ITERM*> rerouted;
    bool empty() const { return undo.empty(); }
  };
  // The site is of the atom's kind (never the carry slot) and free of other atoms.
  bool site_fits(const CDB_ATOM_NODE* atom, unsigned gid) const;
  // The undo step that puts the atom back where it is.
  void record_place(CDB_ATOM_NODE* atom);
  void unplace(CDB_ATOM_NODE* atom);
  // Copies asked for as in-routing registers (implementation 401) and still
  // without a place go onto a free slot of the route from their data source
  // to the loads they took; registers whose location the batch freed go to
  // the legal free register site or slot nearest the centroid of their
  // connections. A status other than 12 when one cannot.
  int place_in_routing_copies(std::vector<std::string>& messages);
  // The register on the slot when the slot manager takes it there with its
  // clock and every load is reachable from it.
  bool try_slot(CDB_ATOM_NODE* reg, unsigned gid);
  // A freed register at the nearest legal free site or slot; false when none.
  bool place_freed_register(CDB_ATOM_NODE* reg);
  // The LAB at (x, y) with its placed atoms (and `extra` in `slot`, when
  // given) passes the LAB legality rules; `lab` holds the result.
  bool lab_legal(int x, int y, LBLK_LAB& lab, CDB_ATOM_NODE* extra = nullptr, int slot = -1) const;
  // The free slots such a copy may take: the LAB-line slots in front of its
  // loads, then the wire registers on their routes, nearest the loads first,
  // as far up each route as its elements carry only the copy's loads.
  std::vector<unsigned> in_routing_candidates(const CDB_ATOM_NODE* copy) const;
  // An in-routing slot takes a free one a register with no other input than its data and clock.
  bool slot_fits(const CDB_ATOM_NODE* atom, unsigned gid) const;
  void record(std::function<void()> undo) { m_pending.undo.push_back(std::move(undo)); }
  void log(std::string line) { m_log.push_back(std::move(line)); }
  void set_source(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* source);
  void touch_connection(CDB_ATOM_ITERM* iterm);
  // The registers clocked through `rowclock` get new clock edges at implement.
  void touch_rowclock(int rowclock);
  bool on_slot(const CDB_ATOM_NODE* atom) const;
  // The slot manager's record of each register on a slot the batch touched
  // follows its present clock.
  void refresh_slots();
  int check_slots(std::vector<std::string>& messages) const;
  // Registers on routing slots: their output's entry stands for their data
  // input's leaf (an alias); off a slot it stands for itself.
  void update_slot_aliases(const BATCH& batch, ORVIK::JOURNAL& journal);
  int check(std::vector<std::string>& messages) const;
  int route(BATCH& batch, VCM_IMPLEMENT_ARGS* args, VCM_RESULT& result, ORVIK::JOURNAL& journal);
  // The handovers whose old net's every routed load now hangs, unmoved, on
  // the new driver (else its loads are routed afresh), and those loads.
  std::vector<std::pair<const CDB_ATOM_OTERM*, const CDB_ATOM_OTERM*>> whole_handovers(
      const BATCH& batch, std::set<const CDB_ATOM_ITERM*>& loads) const;
  // How many registers on slots feed a register on a slot along its data chain.
  size_t slot_position(const CDB_ATOM_NODE* reg) const;
  // The budget of a rerouted sink: its own entry; for the data input of a
  // register on a slot, the budget at its position on the list of a final
  // sink behind it (`position_budget` holds it). Null: no bound.
  const std::vector<ORVIK::DELAY_BUDGET>* budget_of(const CDB_ATOM_ITERM* sink, const VCM_BUDGET_TABLE& table,
                                                    std::vector<ORVIK::DELAY_BUDGET>& position_budget) const;
  void retime(const BATCH& batch, ORVIK::JOURNAL& journal);
  // The placer's LAB manager holds the atoms where their gids say, so that
  // the delay estimate (positions, dedicated paths) and the LAB queries see
  // the placement a batch made or a restore brought back.
  void follow_lab_manager(const std::set<CDB_ATOM_NODE*>& atoms);
  // `to_mark`: the undo that reaches the checkpoint of the analysis's undo mark.
  void undo_batch(BATCH& batch, VCM_RESTORE_RESULT* result, bool to_mark = false);
  // The timing cells of `atoms` and their connections in line with the
  // netlist (only what differs is written), those of `removed` gone, the
  // routed delays of `rerouted`; then an incremental update, or the update
  // back to the undo mark.
  void refresh_timing(const std::set<CDB_ATOM_NODE*>& atoms, const std::set<CDB_ATOM_NODE*>& removed,
                      const std::vector<CDB_ATOM_ITERM*>& rerouted, bool to_mark = false);
  void close_timing_mark();

  // Creates and copies atoms; one for the manager's life, so that the names
  // it hands out are looked up once, not per atom.
  AMM_ATOM_MOD_UTILITY& atom_util();

  HOST_DESIGN& m_design;
  FITCC_ENV& m_env;
  std::unique_ptr<AMM_ATOM_MOD_UTILITY> m_atom_util;
  int m_sta_option = 0;
  std::unique_ptr<ORVIK::INCREMENTAL_ROUTER> m_router;
  std::unique_ptr<LCHIP_VIMO_MANAGER> m_vimo;
  BATCH m_pending;
  std::vector<BATCH> m_checkpoints;
  // The checkpoint whose timing the analysis's undo mark holds: a restore to
  // it takes those results back instead of re-timing what the batch touched.
  std::optional<uint64_t> m_timing_mark;
  std::vector<std::string> m_log;
  // Input terminals whose creation was undone: kept, so that no pointer a
  // caller or a batch holds dangles.
  std::vector<std::unique_ptr<CDB_ATOM_ITERM>> m_taken_terms;
};
