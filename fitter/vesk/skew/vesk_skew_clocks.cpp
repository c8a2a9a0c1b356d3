// Clock-delay tables, row clocks and ideal edge delays: what each setting
// does to each clock sink (measured once per greedy run), the spare row
// clocks of each half-sector region reserved for the settings, the move of a
// row-clocked sink between them, and the ideal flows' saved and shifted
// clock-edge delays.
#include <algorithm>
#include <climits>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cdb/cdb_hier.h"
#include "dev/dmgr_utility.h"
#include "h/vesk_amu.h"
#include "lchip/lchip_vimo_manager.h"
#include "redb/cdb_re_routing.h"
#include "retime/vesk_rtm_flop_mgr.h"
#include "skew/vesk_skew_core.h"
#include "skew/vesk_skew_state.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "vcm/vcm.h"
#include "zcu/cdb_db_entries.h"

namespace {

// Sink counts below this threshold are read on the calling thread and larger ones through
// parallel_for. For example, 4095 sinks are read serially and 4096 are read in parallel.
constexpr size_t PARALLEL_READ_MIN = 4096;

// Lutram, RAM and MAC atoms have their clock pins gathered by collect_block_clock_iterms.
// setup_row_clocks counts them as row-clocked, whatever their cell mode.
bool is_block(const CDB_ATOM_NODE* atom) { return atom->is_lutram() || atom->is_ram() || atom->is_mac(); }

// The netlist that owns a sink's clock: where the clock-source chain climbs
// highest through hierarchy levels, else the sink's own.
const CDB_ATOM_NETLIST* clock_owner_netlist(const CDB_ATOM_ITERM* sink) {
  // count goes up by one for each hierarchy or blackbox source node on the chain and down by one
  // for any other node. best moves only when count strictly beats it, so the first node to reach
  // the peak wins. For example, hier, hier, leaf, hier gives 1, 2, 1, 2, and the second node is
  // kept.
  int count = 0, best = 0;
  const CDB_ATOM_NODE* best_atom = nullptr;
  // The walk crosses each source to its equivalent iterm on the other side of the hierarchy. It
  // stops at an iterm with no source, or when no equivalent iterm comes back.
  for (const CDB_ATOM_ITERM* at = sink; at;) {
    const CDB_ATOM_OTERM* source = at->get_source();
    if (!source) break;
    const CDB_ATOM_NODE* atom = source->get_my_node();
    count += atom->is_hier_node() || atom->is_blackbox() ? 1 : -1;
    if (count > best) {
      best = count;
      best_atom = atom;
    }
    at = cdb_hier_get_equivalent_iterm(source);
  }
  // If the count never rose above zero, the sink's own node decides the netlist.
  return (best_atom ? best_atom : sink->get_my_node())->get_parent_netlist();
}

}  // namespace

// Call this with setting 0 first: that call only stores each sink's raw reading. Later calls turn
// each reading into a difference against the sink's first stored vector and keep it. They also log
// per-corner extremes and record the largest increase for the setting in s_max_setting_increase.
void VESK_SKEW_CORE::measure_clock_delays(const std::vector<CDB_ATOM_NODE*>& atoms, int setting) {
  TDB_NETLIST* tdb = m_tdb_api->m_tdb_netlist;
  // Both the summary and the c < corners guard below are sized by the number of corners the timing
  // netlist reports.
  const size_t corners = static_cast<size_t>(tdb->get_num_corners());
  // Per loaded corner: the largest max-delay increases and the smallest min-delay ones.
  std::vector<VESK_EDGE_DELAY> summary(corners, {-2147483647, 2147483647, -2147483647, 2147483647});
  // The sinks in netlist order; their delays are read in parallel (reads
  // only) and entered in that order.
  std::vector<std::pair<CDB_ATOM_NODE*, CDB_ATOM_ITERM*>> sinks;
  // Reused for each block atom and cleared before each collect, so a block's pins are added only
  // once.
  std::vector<CDB_ATOM_ITERM*> block_sinks;
  for (CDB_ATOM_NODE* atom : atoms) {
    // A flop contributes only its DB_CLOCK pin, and none if it has no clock pin. Every other atom
    // goes through collect_block_clock_iterms.
    if (atom->is_ff()) {
      if (CDB_ATOM_ITERM* clock = atom->get_input_term_by_type(DB_CLOCK)) sinks.emplace_back(atom, clock);
      continue;
    }
    block_sinks.clear();
    collect_block_clock_iterms(atom, block_sinks);
    for (CDB_ATOM_ITERM* sink : block_sinks) sinks.emplace_back(atom, sink);
  }
  // reads and modes are indexed like sinks, so each parallel read writes only its own slot. A sink
  // whose mode stays INVALID_VESK_CELL_MODE was skipped and is ignored by the merge.
  std::vector<std::vector<VESK_EDGE_DELAY>> reads(sinks.size());
  std::vector<VESK_CELL_MODE> modes(sinks.size(), INVALID_VESK_CELL_MODE);
  // A flop is skipped when its Q output has no timing node or that node has no fanin edges. Any
  // sink missing from m_flop_cell_type, or not skew-capable in its mode, is also skipped.
  auto read_sink = [&](size_t i) {
    auto [atom, sink] = sinks[i];
    if (atom->is_ff()) {
      const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_REG_OUT);
      const TDB_NODE* node = q ? tdb->get_tdb_node_from_oterm(q) : nullptr;
      if (!node || node->fanin_edges_empty()) return;
    }
    auto mode_iter = m_flop_cell_type.find(sink);
    if (mode_iter == m_flop_cell_type.end()) return;  // takes no part
    const VESK_CELL_MODE mode = mode_iter->second;
    if (!is_skew_capable(atom, mode)) return;
    modes[i] = mode;
    std::vector<VESK_EDGE_DELAY>& read = reads[i];
    // SEQ_BYPASS reads the data arc rather than the clock. IO_LEIM is read only when the sink has
    // a routing hop. The block and DIM_FF modes read the interconnect edge into the sink. Any
    // other mode leaves the reading empty, so the merge drops it.
    switch (mode) {
      case SEQ_BYPASS: m_tdb_api->get_flop_data_arc_delays(atom, read); break;
      case LAB_LEIM:
      case WB_LEIM:
      case ALM_FF: m_tdb_api->get_flop_clock_delays(atom, read); break;
      case IO_LEIM:
        if (tdb->get_re_hop_manager().get_re_hop_for_iterm(sink) != TDB_RE_HOP_MANAGER::INVALID_ID)
          m_tdb_api->get_iterm_hop_delays(sink, read);
        break;
      case DIM_FF:
      case TAV_LATRAM:
      case TAV_RAM:
      case TAV_DSP:
      case FP_MAC:
        if (const TDB_EDGE* edge = tdb->get_ic_edge_to_iterm(sink))
          m_tdb_api->get_corner_edge_delays(edge, read, edge->get_sense() == 1);
        break;
      default: break;
    }
  };
  // A small design is read on the calling thread: starting the workers
  // would cost more than the reads.
  if (sinks.size() < PARALLEL_READ_MIN)
    for (size_t i = 0; i < sinks.size(); ++i) read_sink(i);
  else
    m_flop_mgr->parallel_for(read_sink, sinks.size());
  // The merge runs serially and in sink order because it writes the shared delay cache and the
  // summary.
  for (size_t i = 0; i < sinks.size(); ++i) {
    if (modes[i] == INVALID_VESK_CELL_MODE) continue;
    CDB_ATOM_ITERM* sink = sinks[i].second;
    std::vector<VESK_EDGE_DELAY>& read = reads[i];
    auto entry = m_flop_clk_delay_cache.find(sink);
    if (entry == m_flop_clk_delay_cache.end()) {
      // A sink whose delays cannot be read under setting 0 takes no part in
      // the tries; later measurements skip it.
      if (setting != 0 || read.empty()) continue;
      m_flop_clk_delay_cache.insert(sink, {read});
      continue;
    }
    // An empty reading under a later setting leaves the cache and the summary untouched.
    if (read.empty()) continue;
    std::vector<std::vector<VESK_EDGE_DELAY>>& vectors = entry->second;
    // Every reading of a sink must have as many corner entries as its first stored vector.
    VESK_ASSERT(read.size() == vectors.front().size());
    for (size_t c = 0; c < read.size(); ++c) {
      const VESK_EDGE_DELAY& b = vectors.front()[c];
      VESK_EDGE_DELAY& d = read[c];
      // SEQ_BYPASS reverses the sign and swaps the min and max fields. Its max_rise becomes the
      // stored min_rise minus the new min_rise, so a stored 80 and a reading of 60 give 20. The
      // other modes subtract field by field, so a max_rise of 130 against a stored 100 gives 30.
      if (modes[i] == SEQ_BYPASS)
        d = {b.min_rise - d.min_rise, b.max_rise - d.max_rise, b.min_fall - d.min_fall, b.max_fall - d.max_fall};
      else
        d = {d.max_rise - b.max_rise, d.min_rise - b.min_rise, d.max_fall - b.max_fall, d.min_fall - b.min_fall};
      // Only the first corners entries of a reading enter the summary.
      if (c < corners) {
        VESK_EDGE_DELAY& slot = summary[c];
        slot.max_rise = std::max(slot.max_rise, d.max_rise);
        slot.max_fall = std::max(slot.max_fall, d.max_fall);
        slot.min_rise = std::min(slot.min_rise, d.min_rise);
        slot.min_fall = std::min(slot.min_fall, d.min_fall);
      }
    }
    // Setting 1 overwrites the first stored vector and every other setting appends. With settings
    // measured as 1, 2, 3 in turn, entry k-1 holds the row computed under setting k. That is the
    // entry reset_clock_pin_delay reads for setting index k.
    if (setting == 1)
      vectors.front() = read;
    else
      vectors.push_back(read);
  }
  // Setting 0 only fills the cache: there are no differences to summarise yet.
  if (setting == 0) return;
  int largest = -2147483647;
  for (size_t c = 0; c < corners; ++c) {
    const VESK_EDGE_DELAY& slot = summary[c];
    vesk_print_rtm_message(1, "Skew Type-%d, Corner-%d, max_max_rise:%d, max_max_fall:%d, min_min_rise:%d, min_min_fall:%d",
                           setting, static_cast<int>(c), slot.max_rise, slot.max_fall, slot.min_rise, slot.min_fall);
    // largest is the biggest max_rise or max_fall over all corners. It is stored at setting-1 in
    // an array of four entries, so setting must be 1 to 4 here.
    largest = std::max({largest, slot.max_rise, slot.max_fall});
  }
  s_max_setting_increase[size_t(setting - 1)] = largest;
}

// Flops are set through their enum data, either to setting or, with start_settings, to the index
// saved for them at run start. Block and DIM_FF pins are gathered and moved by row clock after the
// reroute. initial records each moved pin's original row clock on the way out, and setting 0 sends
// the pins back to it.
void VESK_SKEW_CORE::apply_setting_to_all(const std::vector<CDB_ATOM_NODE*>& atoms,
                                          ZTL_HASH_LITE<CDB_ATOM_ITERM*, int>* initial, int setting,
                                          bool start_settings) {
  std::vector<CDB_ATOM_ITERM*> sinks;
  for (CDB_ATOM_NODE* atom : atoms) {
    if (!atom->is_ff()) {
      collect_block_clock_iterms(atom, sinks);
      continue;
    }
    CDB_ATOM_ITERM* clock = atom->get_input_term_by_type(DB_CLOCK);
    auto iter = clock ? m_flop_cell_type.find(clock) : m_flop_cell_type.end();
    if (iter == m_flop_cell_type.end()) continue;  // takes no part: keeps its setting
    // An in-routing register whose mode is INVALID_VESK_CELL_MODE keeps its setting.
    if (VESK_DESIGN::Get()->is_vimo_reg(atom) && iter->second == INVALID_VESK_CELL_MODE) continue;
    if (iter->second == DIM_FF) {
      sinks.push_back(clock);
      continue;
    }
    int index = setting;
    // find is used unchecked here, so every participating flop needs an entry in m_run_start_pins.
    if (start_settings) index = m_run_start_pins.find(clock)->second.setting_index;
    m_tdb_api->set_atom_enum_data(atom, static_cast<unsigned char>(index));
  }
  // Clock routes are rebuilt after the enum changes and before any row-clock move.
  m_tdb_api->reroute_vimo_clocks();
  // A single done map serves all the moves. A pin carried along by an earlier pin's move is
  // therefore not moved again.
  ZTL_HASH_LITE<CDB_ATOM_ITERM*, int> done;
  std::vector<CDB_ATOM_ITERM*> moved;
  for (CDB_ATOM_ITERM* sink : sinks) move_clock_to_setting(sink, initial, done, moved, setting);
  // The measurement reads delays, not slacks: no timing update here.
  m_tdb_api->commit_clock_settings();
}

// Returns the sink's routed row clock and that row clock's setting. It returns {-1, -1} when there
// is no chip routing, no current device, or no routed row clock.
std::pair<int, int> vesk_routed_rowclock_setting(const CDB_ATOM_ITERM* sink) {
  // A call without route information of its own (the export's skew-based
  // RACAD after routing) still reads the routes the design holds.
  const CDB_CHIP_DB_ENTRY* chip = VESK_DESIGN::Get()->m_chip_db_entry;
  const CDB_RE_ROUTING* routing = chip ? chip->get_routing() : nullptr;
  const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
  const int rowclock = routing && device ? lchip_routed_rowclock(*routing, *device, sink).first : -1;
  if (rowclock == -1) return {-1, -1};
  return {rowclock, routing->get_rowclock_setting(rowclock)};
}

void VESK_SKEW_CORE::move_iterm_to_rowclock(CDB_ATOM_ITERM* sink, unsigned rowclock,
                                            std::vector<CDB_ATOM_ITERM*>& moved) {
  // The incremental flow goes through the change manager and opens its pending window, while the
  // direct flow asks the chip manager. Either way every iterm reported as moved is appended to
  // moved, which is not cleared first.
  std::vector<const CDB_ATOM_ITERM*> list;
  if (m_incr_flow) {
    VESK_AMU* amu = VESK_AMU::Get();
    amu->m_vcm->move_iterm_to_rowclock(sink, static_cast<int>(rowclock), list);
    amu->open_pending_window();
  } else {
    m_tdb_api->m_vimo_manager->move_iterm_to_rowclock(sink, static_cast<int>(rowclock), list);
  }
  for (const CDB_ATOM_ITERM* iterm : list) moved.push_back(const_cast<CDB_ATOM_ITERM*>(iterm));
}

void VESK_SKEW_CORE::assign_rowclock_to_delay(int rowclock, int setting) {
  // This uses the same change-manager or chip-manager split as move_iterm_to_rowclock.
  if (m_incr_flow) {
    VESK_AMU* amu = VESK_AMU::Get();
    amu->m_vcm->assign_rowclock_to_delay(rowclock, setting);
    amu->open_pending_window();
  } else {
    m_tdb_api->m_vimo_manager->assign_rowclock_to_delay(rowclock, setting);
  }
}

// Returns true when the sink ends on a row clock with the asked setting (forward case), or back on
// its saved row clock (return case). It returns false when nothing applies.
bool VESK_SKEW_CORE::move_clock_to_setting(CDB_ATOM_ITERM* sink, ZTL_HASH_LITE<CDB_ATOM_ITERM*, int>* initial,
                                           ZTL_HASH_LITE<CDB_ATOM_ITERM*, int>& done,
                                           std::vector<CDB_ATOM_ITERM*>& moved, int setting) {
  // A direct greedy move is one the tries timed with measured delays; an
  // ideal run's commit asks the chip manager only.
  if (!m_incr_flow && !s_ideal_clk_skew_flow && !m_flop_clk_delay_cache.contains(sink)) return false;
  LCHIP_VIMO_MANAGER* vimo = vimo_manager();
  // The region is the second half of the routed pair. A sink in a region with no reserved records,
  // or one already moved in this pass, is left alone.
  const int region = sink && vimo ? vimo->get_routed_rowclock(sink).second : -1;
  auto records_iter = m_region_row_clocks.find(region);
  if (records_iter == m_region_row_clocks.end() || done.contains(sink)) return false;
  VESK_ASSERT(sink);
  // A sink whose clock is owned by a netlist that cannot be modified keeps its row clock.
  if (!clock_owner_netlist(sink)->is_modifiable()) return false;
  std::vector<VESK_ROW_CLOCK_RECORD>& records = records_iter->second;
  // A restored checkpoint may have taken a setting back: the routing's holds.
  for (VESK_ROW_CLOCK_RECORD& record : records)
    record.delay = static_cast<uint16_t>(vimo->get_rowclock_delay_setting(static_cast<int>(record.rowclock)));
  const int d = vimo->get_routed_rowclock(sink).first;
  std::vector<CDB_ATOM_ITERM*> list;
  // take moves the sink and marks every carried iterm done, adding only newly done ones to moved.
  // It then flags both the old and the new row clock as changed.
  auto take = [&](int from, int to) {
    move_iterm_to_rowclock(sink, static_cast<unsigned>(to), list);
    for (CDB_ATOM_ITERM* iterm : list)
      if (done.insert(iterm, 1).second) moved.push_back(iterm);
    m_tdb_api->add_changed_rowclock(to);
    m_tdb_api->add_changed_rowclock(from);
  };
  bool reached = false;
  // The forward case takes the first record that is either free (delay 0) or already on setting,
  // and whose init_gid is unset or equals the sink's current row clock. For example, with records
  // {r5: delay 1, init 12} and {r6: delay 0, init -1}, a sink on 12 asking for setting 2 skips r5.
  // It then assigns r6 to 2, sets r6's init to 12 and moves onto r6.
  if (!initial || setting > 0) {
    for (VESK_ROW_CLOCK_RECORD& record : records) {
      if ((record.delay != 0 && record.delay != setting) || (record.init_gid != -1 && record.init_gid != d)) continue;
      if (record.delay == 0) {
        VESK_ASSERT(record.init_gid == -1);
        assign_rowclock_to_delay(static_cast<int>(record.rowclock), setting);
        record.delay = static_cast<uint16_t>(setting);
      }
      if (record.init_gid == -1) record.init_gid = d;
      take(d, static_cast<int>(record.rowclock));
      break;
    }
    if (initial) initial->insert(sink, d);
    // The result is read back from routing, so it is false when no record fitted.
    reached = vimo->get_routed_rowclock_delay(sink) == setting;
  } else {
    auto clk_gid_iter = initial->find(sink);
    VESK_ASSERT(clk_gid_iter != initial->end());
    const int e = clk_gid_iter->second;
    if (d != e) take(d, e);
    for (VESK_ROW_CLOCK_RECORD& record : records) record.init_gid = -1;
    reached = vimo->get_routed_rowclock(sink).first == e;
  }
  // Only the direct flow records modified atoms here: the sink's node and each carried iterm's
  // node.
  if (!m_incr_flow && !list.empty()) {
    m_tdb_api->record_modified_atom(sink->get_my_node());
    for (CDB_ATOM_ITERM* iterm : list) {
      CDB_ATOM_NODE* node = iterm->get_my_node();
      VESK_ASSERT(node != nullptr);
      m_tdb_api->record_modified_atom(node);
    }
  }
  return reached;
}

// Records are made once per region, from the spare row clocks next to the sink's routed row clock.
// With assign, the first three spares are freed and given settings 1, 2 and 3, and the rest stay
// at delay 0. A sink with no routed row clock still marks its region, with an empty list.
void VESK_SKEW_CORE::reserve_row_clocks(CDB_ATOM_ITERM* sink, bool assign) {
  LCHIP_VIMO_MANAGER* vimo = vimo_manager();
  const auto [rowclock, region] = vimo->get_routed_rowclock(sink);
  if (m_region_row_clocks.contains(region)) return;
  std::vector<VESK_ROW_CLOCK_RECORD> records;
  const std::vector<int> spare = rowclock == -1 ? std::vector<int>{} : vimo->get_unused_rowclocks(rowclock);
  for (size_t i = 0; i < spare.size(); ++i) {
    uint16_t delay = 0;
    if (assign && i < 3) {
      if (m_incr_flow) {
        VESK_AMU* amu = VESK_AMU::Get();
        amu->m_vcm->unassign_delayed_rowclock(spare[i]);
        amu->open_pending_window();
      } else {
        vimo->unassign_delayed_rowclock(spare[i]);
      }
      assign_rowclock_to_delay(spare[i], static_cast<int>(i) + 1);
      delay = static_cast<uint16_t>(i + 1);
    }
    records.push_back({static_cast<unsigned>(spare[i]), -1, delay});
  }
  m_region_row_clocks.insert(region, std::move(records));
}

// Block pins and DIM_FF pins that take part are grouped by region.
void VESK_SKEW_CORE::setup_row_clocks(const std::vector<CDB_ATOM_NODE*>& atoms) {
  LCHIP_VIMO_MANAGER* vimo = vimo_manager();
  if (!vimo) return;
  std::vector<CDB_ATOM_ITERM*> sinks;
  for (CDB_ATOM_NODE* atom : atoms) {
    sinks.clear();
    skew_clock_pins(atom, sinks);
    for (CDB_ATOM_ITERM* sink : sinks) {
      auto mode_iter = m_flop_cell_type.find(sink);
      if (mode_iter == m_flop_cell_type.end()) continue;  // takes no part
      // Non-block atoms are kept only in DIM_FF mode; block atoms are kept in any mode.
      if (!is_block(atom) && mode_iter->second != DIM_FF) continue;
      m_half_sect_id_clks_map[vimo->get_routed_rowclock(sink).second].push_back(sink);
      // An ideal run reserves only what its commit needs, at the commit.
      if (!s_ideal_clk_skew_flow) reserve_row_clocks(sink, true);
    }
  }
  // Only the incremental non-ideal flow implements the reservations here. If that fails, both
  // row-clock optimisations are switched off.
  if (s_ideal_clk_skew_flow || !m_incr_flow) return;
  if (VESK_AMU::Get()->implement_vcm_changes(nullptr).status != VCM_STATUS_SUCCESS) {
    vesk_print_rtm_message(1, "Row clocks could not be reserved: RAM/DSP and DIM_FF row-clock optimisation is off");
    m_ram_dsp_row_clock_opt = false;
    m_dim_row_clock_opt = false;
  }
}

// Requires an empty saved-delay map, so it runs once per run. Every register clock edge's delays
// are saved. With shift, each edge is rewritten at offset added, followed by a full timing update;
// without shift, nothing is changed or retimed.
void VESK_SKEW_CORE::shift_clock_edges(int offset, bool shift) {
  VESK_ASSERT(m_org_4delay_map.empty());
  m_tdb_api->set_incremental_timing(false);
  std::vector<TDB_EDGE*> edges;
  collect_register_clock_edges(edges);
  for (TDB_EDGE* edge : edges) {
    const std::vector<VESK_EDGE_DELAY> delay_vec = read_edge_delays(edge);
    // Both ideal flows keep the unskewed delays: RACAD hands out the
    // difference, a global run that does not commit puts them back.
    m_org_4delay_map.insert(edge, delay_vec);
    if (shift) write_edge_delays(edge, delay_vec, offset);
  }
  m_tdb_api->set_incremental_timing(true);
  if (!shift) return;
  m_tdb_api->commit_changes();
  sta_full_update_timing(m_tdb_api->full_update_option());
}

std::vector<VESK_EDGE_DELAY> VESK_SKEW_CORE::read_edge_delays(const TDB_EDGE* edge) const {
  std::vector<VESK_EDGE_DELAY> delays;
  // Sense 1 is passed on so the reading comes back in the caller's rise and fall order.
  m_tdb_api->get_corner_edge_delays(edge, delays, edge->get_sense() == 1);
  return delays;
}

// There must be one entry per loaded corner, consumed in models_and_corners order. Each of the
// four delays gets offset added, so a max_rise of 200 with offset 50 becomes 250. For sense 1 the
// rise and fall fields are swapped back before writing, matching read_edge_delays.
void VESK_SKEW_CORE::write_edge_delays(TDB_EDGE* edge, const std::vector<VESK_EDGE_DELAY>& delays, int offset) const {
  const TDB_CORNER_MANAGER& corners = m_tdb_api->m_tdb_netlist->get_corner_manager();
  VESK_ASSERT(delays.size() == static_cast<size_t>(corners.get_num_loaded_corners()));
  size_t i = 0;
  for (const auto& [model, corner] : corners.models_and_corners()) {
    VESK_EDGE_DELAY d = delays[i++];
    d = {d.max_rise + offset, d.min_rise + offset, d.max_fall + offset, d.min_fall + offset};
    if (edge->get_sense() == 1) {
      std::swap(d.max_rise, d.max_fall);
      std::swap(d.min_rise, d.min_fall);
    }
    edge->set_4_delays(d, corner);
  }
}

// Collects each distinct driver of a flop or block clock pin. It then returns every flattened
// fanout load of those drivers that has a timing node whose first clock edge exists and is not
// deleted.
std::vector<std::pair<const CDB_ATOM_ITERM*, TDB_EDGE*>> VESK_SKEW_CORE::collect_clock_sink_edges(
    const CDB_ATOM_NETLIST* netlist, const VESK_TDB_API& tdb_api) {
  std::vector<const CDB_ATOM_OTERM*> drivers;
  ZTL_HASH_SET_LITE<const CDB_ATOM_OTERM*> seen;
  for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    std::vector<CDB_ATOM_ITERM*> sinks;
    if (atom->is_ff()) {
      if (CDB_ATOM_ITERM* clock = atom->get_input_term_by_type(DB_CLOCK)) sinks.push_back(clock);
    } else if (is_block(atom)) {
      collect_block_clock_iterms(atom, sinks);
    }
    for (const CDB_ATOM_ITERM* sink : sinks)
      if (const CDB_ATOM_OTERM* source = sink->get_source(); source && seen.insert(source).second)
        drivers.push_back(source);
  }
  std::vector<std::pair<const CDB_ATOM_ITERM*, TDB_EDGE*>> out;
  for (const CDB_ATOM_OTERM* driver : drivers)
    for (const CDB_ATOM_ITERM* load : driver->fanout(CDB_TRAVERSE::FLATTEN))
      if (const TDB_NODE* node = tdb_api.get_iterm_node(load))
        if (TDB_EDGE* edge = node->begin_clock_edges(); edge && !edge->is_deleted()) out.emplace_back(load, edge);
  return out;
}

void VESK_SKEW_CORE::collect_register_clock_edges(std::vector<TDB_EDGE*>& out) const {
  // Only the edges are kept, in collect_clock_sink_edges order.
  for (const auto& [sink, edge] : collect_clock_sink_edges(m_atom_netlist, *m_tdb_api)) out.push_back(edge);
}
