// Delay annotation of changed interconnect edges and the per-node deltas.
#include "timing/vesk_anno.h"

#include <set>

#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "csu/csu_table_timing_model.h"
#include "dev/dmgr_utility.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_tdb_walks.h"
#include "design/vesk_terminals.h"
#include "dev/dev_family.h"
#include "h/vesk_design.h"
#include "h/vesk_strategy.h"
#include "lesto/lesto_recompile.h"
#include "place/lab_manager.h"
#include "pti/pti_dem.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "util/vesk_message.h"
#include "zcu/zcu_framework.h"

// Settings are read in a fixed order and later steps override earlier ones. The current-annotation
// flag starts from configuration, is forced off in table mode and when the PTI estimator is on,
// and is forced back on in a placement fix-up. Stage PRE_APL_BLE returns before the estimator and
// fix-up settings are read.
VESK_ANNO::VESK_ANNO(CMP_FACADE* facade, TDB_NETLIST* netlist, int stage) : m_tdb_netlist(netlist), m_stage(stage) {
  m_use_curr_anno = cfg_is_on("vesk_use_current_anno", true);
  m_show_anno = cfg_is_on("vesk_show_anno", false);
  m_family = facade->get_family();
  // Only VARNEL and MORROWDALE can preserve these in-routing registers; with m_preserve_vimo set,
  // preserved_vimo makes every annotation walk skip a connection that touches one.
  const bool vimo_family = m_family == DEV_FAMILY_VARNEL || m_family == DEV_FAMILY_MORROWDALE;
  // Post Quench preserves them whenever the family allows it. Four-delay annotation defaults on
  // for every family except SOLBRIGHT.
  if (stage == VESK_POST_QUENCH) {
    m_preserve_vimo = vimo_family;
    m_anno_4_delays = cfg_is_on("vesk_anno_4_delays", m_family != DEV_FAMILY_SOLBRIGHT);
  } else if (stage == VESK_POST_APL_BLE && vimo_family) {
    m_preserve_vimo = cfg_is_on("vesk_anno_pre_apl_preserve_vimo", false);
  }
  // Table mode returns before the estimator is fetched, so m_pti_dem stays null and has_estimator
  // depends on m_table_mode alone.
  if (stage == VESK_PRE_APL_BLE) {
    m_use_curr_anno = false;
    m_table_mode = true;
    // A non-negative value makes estimate_from_table treat every LUT data input as one fixed LUT
    // input; -1 leaves ports as they are.
    m_lut_input = cfg_get_int_value("vesk_mirel_lut_input", -1);
    VESK_ASSERT(!m_timing_model);
    m_timing_model = std::make_unique<CSU_TABLE_TIMING_MODEL>();
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    // Without a current device, the model is initialised with device enum 0.
    m_timing_model->initialize(m_family, device ? device->get_basic_info()->get_device_enum() : 0, false, false,
                               false);
    return;
  }
  if (cfg_is_on("vesk_pti_dem", true)) {
    m_pti_dem = PTI_DEM::get_instance(facade, 0);
    VESK_ASSERT(m_pti_dem);
    m_use_curr_anno = false;
  }
  // A fix-up turns on delta mode and rise/fall annotation and turns off four-delay mode.
  // keeps_host_delay then returns false for every pair, so all qualifying edges are visited.
  if (LESTO_RECOMPILE_OP::is_recompile_place_fixup_vesk()) {
    m_fixup = true;
    m_max_intra_lab = cfg_get_int_value("vesk_max_intra_lab", 800);
    m_use_min_delta = cfg_is_on("vesk_anno_use_min_delta", true);
    m_anno_4_delays = false;
    m_use_curr_anno = true;
    m_anno_rf = true;
  }
}

VESK_ANNO::~VESK_ANNO() = default;

namespace {
bool is_lut_or_ff(const CDB_ATOM_NODE* atom) { return atom->is_lcell_comb() || atom->is_ff(); }

bool placed(const CDB_ATOM_NODE* atom) { return atom->get_location_index() != CDB_ATOM_NO_LOCATION; }

void check_fixup_atom(const CDB_ATOM_NODE* src, const CDB_ATOM_NODE* sink) {
  // Picks the source if it is a LUT or register and the sink otherwise, so the assertion requires
  // at least one end to be a LUT or register.
  const CDB_ATOM_NODE* atom = is_lut_or_ff(src) ? src : sink;
  VESK_ASSERT(atom->is_lcell_comb() || atom->is_ff());
}
}  // namespace

void VESK_ANNO::complete_hint(VESK_DELAY_HINT& hint, const LAB_POS& src, const LAB_POS& sink,
                              CDB_ATOM_ITERM* iterm) {
  // Only LAB and ALE positions and the sink terminal are filled in here; the coordinates come from
  // locate_source and locate_sink.
  hint.src_lab = src.lab;
  hint.src_ale = src.ale;
  hint.sink_lab = sink.lab;
  hint.sink_ale = sink.ale;
  hint.iterm = iterm;
}

// Gives LAB -1 when there is no design or LAB manager, or when the atom's LAB is excluded. With
// -1, the estimate keeps the terminal coordinates instead of the LAB location, and the
// dedicated-path test treats that end as unconstrained.
VESK_ANNO::LAB_POS VESK_ANNO::lab_position(const CDB_ATOM_NODE* atom) const {
  LAB_POS pos;
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  const FMAIN_LAB_MANAGER* labs = design ? design->m_lab_mgr : nullptr;
  if (!labs) return pos;
  pos.lab = labs->lab_of_atom(atom, &pos.ale);
  if (pos.lab >= 0 && labs->is_lab_excluded(pos.lab)) pos.lab = -1;
  return pos;
}

bool VESK_ANNO::preserved_vimo(const CDB_ATOM_NODE* atom) const {
  return m_preserve_vimo && VESK_DESIGN::Get()->is_vimo_reg(atom);
}

// The last test also lets callers dereference vesk_node_iterm of the destination without a null
// check.
bool VESK_ANNO::is_qualifying(const TDB_EDGE* edge) const {
  return edge->is_for_tdc() && !(edge->get_flags() & tdb_edge_flag::DO_NOT_ANNOTATE) && edge->get_src_node() &&
         vesk_node_iterm(edge->get_dst_node());
}

bool VESK_ANNO::locate_source(const CDB_ATOM_OTERM* oterm, VESK_DELAY_HINT& hint) const {
  // In table mode the coordinates are never fetched and stay -1, since the table model uses none.
  return m_table_mode || VESK_DESIGN::Get()->get_oterm_location(oterm, hint.x1, hint.y1);
}

bool VESK_ANNO::locate_sink(const CDB_ATOM_ITERM* iterm, VESK_DELAY_HINT& hint) const {
  return m_table_mode || VESK_DESIGN::Get()->get_iterm_location(iterm, hint.x2, hint.y2);
}

bool VESK_ANNO::keeps_host_delay(const CDB_ATOM_NODE* src, const CDB_ATOM_NODE* sink) const {
  if (m_fixup) {
    check_fixup_atom(src, sink);
    return false;
  }
  // Outside a fix-up, a connection is re-estimated whenever either end is still unplaced.
  return placed(src) && placed(sink);
}

void VESK_ANNO::check_equal_delays(int max_rise, int max_fall, int min_rise, int min_fall) const {
  // Unless rise/fall or four-delay annotation is on, these three equalities force all four delays
  // to one value, which matches the single estimate written four times.
  VESK_ASSERT(m_anno_rf || m_anno_4_delays || (max_rise == min_rise));
  VESK_ASSERT(m_anno_rf || m_anno_4_delays || (max_fall == min_fall));
  VESK_ASSERT(m_anno_rf || m_anno_4_delays || (max_rise == max_fall));
}

void VESK_ANNO::set_edge_delays(TDB_EDGE* edge, int max_rise, int max_fall, int min_rise, int min_fall) {
  check_equal_delays(max_rise, max_fall, min_rise, min_fall);
  // The setter takes max rise, min rise, max fall, min fall, which is the same order as the
  // VESK_EDGE_DELAY initialisers in this file. Invalidating the destination makes the timer
  // recompute from the new delay.
  edge->set_4_delays(max_rise, min_rise, max_fall, min_fall);
  sta_invalidate_node(edge->get_dst_node());
}

VESK_EDGE_DELAY VESK_ANNO::get_delta(const TDB_NODE* node) const {
  const size_t id = static_cast<size_t>(node->get_id());
  // Deltas are indexed by node id; an id past the end of the vector has none stored.
  return id < m_deltas.size() ? m_deltas[id] : VESK_EDGE_DELAY{};
}

void VESK_ANNO::set_delta(const TDB_NODE* node, const VESK_EDGE_DELAY& delta) {
  VESK_ASSERT(m_use_curr_anno);
  VESK_ASSERT(m_anno_rf || m_anno_4_delays || (delta.max_rise == delta.max_fall));
  const size_t id = static_cast<size_t>(node->get_id());
  // Growing to id + 1 zero-fills any skipped ids; for example, size 5 and id 9 gives size 10 with
  // ids 5 to 8 at zero.
  if (id >= m_deltas.size()) m_deltas.resize(id + 1);
  m_deltas[id] = delta;
}

void VESK_ANNO::clear_input_deltas(const CDB_ATOM_NODE* atom) {
  const TDB_NETLIST_CELL* cell = m_use_curr_anno ? m_tdb_netlist->get_cell_from_atom_id(atom->get_id()) : nullptr;
  if (!cell) return;
  // Each input node of the atom's cell gets a zero delta; nothing happens outside delta mode or
  // for an atom without a cell.
  for (int id : cell->input_ids())
    if (const TDB_NODE* node = m_tdb_netlist->get_node(id)) set_delta(node, {});
}

void VESK_ANNO::inherit_deltas(const CDB_ATOM_OTERM* original, const CDB_ATOM_OTERM* copy) {
  const CDB_ATOM_NODE* from = original ? original->get_my_node() : nullptr;
  const CDB_ATOM_NODE* to = copy ? copy->get_my_node() : nullptr;
  if (!m_use_curr_anno || !from || !to) return;
  if (!m_tdb_netlist->get_cell_from_atom_id(from->get_id()) || !m_tdb_netlist->get_cell_from_atom_id(to->get_id()))
    return;
  // Inputs with no matching terminal on the copy, or with no timing node on either side, are
  // skipped. Only the max-rise part of the delta is printed.
  for (const CDB_ATOM_ITERM* iterm : from->iterms()) {
    const CDB_ATOM_ITERM* match = vesk_get_matching_input_term(to, iterm);
    const TDB_NODE* src_node = match ? m_tdb_netlist->get_tdb_node_from_iterm(iterm) : nullptr;
    const TDB_NODE* dst_node = src_node ? m_tdb_netlist->get_tdb_node_from_iterm(match) : nullptr;
    if (!dst_node) continue;
    const VESK_EDGE_DELAY delta = get_delta(src_node);
    set_delta(dst_node, delta);
    if (m_show_anno)
      vesk_print_message(2, "INHERIT DELTA: %d (dst_node %d -> %d)", delta.max_rise, src_node->get_id(),
                         dst_node->get_id());
  }
}

void VESK_ANNO::annotate_edge(TDB_EDGE* edge, VESK_DELAY_HINT& hint) {
  VESK_EDGE_DELAY d;
  estimate_connection_delay(hint, d);
  if (m_use_curr_anno) {
    // The stored difference between the host's delay and the estimate is added back. For example,
    // an estimate of 300 with a delta of 40 writes 340.
    const VESK_EDGE_DELAY delta = get_delta(edge->get_dst_node());
    d.max_rise += delta.max_rise;
    d.max_fall += delta.max_fall;
    // The min delays are corrected only when vesk_anno_use_min_delta is on.
    if (m_use_min_delta) {
      d.min_rise += delta.min_rise;
      d.min_fall += delta.min_fall;
    }
    if (m_show_anno) vesk_print_message(2, "USE DELTA: %d (dst_node %d)", delta.max_rise, edge->get_dst_id());
  }
  if (m_show_anno)
    vesk_print_message(2, "ANNO: fdi [%d,%d] -> [%d,%d] = %d (edge %d)", hint.x1, hint.y1, hint.x2, hint.y2,
                       d.max_rise, edge->get_id());
  set_edge_delays(edge, d.max_rise, d.max_fall, d.min_rise, d.min_fall);
}

void VESK_ANNO::annotate_all_edges() {
  // Without an estimator there is nothing to annotate with.
  if (!has_estimator()) return;
  int count = 0;
  // Edge ids are dense from zero; null slots are skipped. The count includes only edges written
  // outside a fix-up.
  for (int id = 0; id < m_tdb_netlist->get_edge_count(); ++id) {
    TDB_EDGE* edge = m_tdb_netlist->get_edge(id);
    if (!edge || !is_qualifying(edge)) continue;
    CDB_ATOM_ITERM* iterm = vesk_node_iterm(edge->get_dst_node());
    const CDB_ATOM_OTERM* oterm = edge->get_src_node()->get_oterm();
    const CDB_ATOM_NODE* src = oterm ? oterm->get_my_node() : nullptr;
    const CDB_ATOM_NODE* sink = iterm->get_my_node();
    if (!src || !sink || preserved_vimo(src) || preserved_vimo(sink) || keeps_host_delay(src, sink)) continue;
    // The estimate needs both ends' coordinates (table mode uses none).
    VESK_DELAY_HINT hint;
    // A connection with an end of unknown position cannot be estimated: it
    // keeps its delay, as the input-edge annotation does.
    if (!locate_source(oterm, hint) || !locate_sink(iterm, hint)) continue;
    complete_hint(hint, lab_position(src), lab_position(sink), iterm);
    VESK_EDGE_DELAY d;
    // The returned single estimate is the mean of the two max delays; it is used when four-delay
    // mode is off.
    const int single = estimate_connection_delay(hint, d);
    // Delta mode runs with an estimator only in a placement fix-up: there the
    // edge keeps the host's delay and the difference is remembered.
    if (m_fixup) {
      VESK_ASSERT(m_anno_rf);
      const VESK_EDGE_DELAY now = edge->get_4_delays();
      // The delta is the host delay minus the estimate, so a later annotate_edge that adds it back
      // reproduces the host delay. For example, host 500 and estimate 420 store 80; a later
      // estimate of 450 then writes 530.
      set_delta(edge->get_dst_node(), {now.max_rise - d.max_rise, now.min_rise - d.min_rise,
                                       now.max_fall - d.max_fall, now.min_fall - d.min_fall});
    } else {
      // Four-delay mode writes the four estimated values; otherwise the single estimate is written
      // four times.
      edge->set_4_delays(m_anno_4_delays ? d : VESK_EDGE_DELAY{single, single, single, single});
      ++count;
    }
    if (m_show_anno)
      vesk_print_message(2, "ANNO: fdi [%d,%d] -> [%d,%d] = %d (edge %d)", hint.x1, hint.y1, hint.x2, hint.y2,
                         single, edge->get_id());
  }
  if (m_show_anno) vesk_print_message(2, "Annotated %d edges with FDI delays", count);
}

void VESK_ANNO::annotate_input_edges(const CDB_ATOM_NODE* atom, const CDB_ATOM_ITERM* only) {
  const TDB_NETLIST_CELL* cell = m_tdb_netlist->get_cell_from_atom_id(atom->get_id());
  // An atom without an estimator, a preserved atom, or an atom without a cell is left untouched.
  if (!has_estimator() || preserved_vimo(atom) || !cell) return;
  const LAB_POS sink_lab = lab_position(atom);
  int count = 0;
  for (int id : cell->input_ids()) {
    TDB_NODE* node = m_tdb_netlist->get_node(id);
    CDB_ATOM_ITERM* iterm = node ? vesk_node_iterm(node) : nullptr;
    if (!iterm || (only && iterm != only)) continue;
    VESK_DELAY_HINT hint;
    // The sink coordinates are found once per input; each fanin edge then overwrites only the
    // source coordinates in the same hint.
    if (!locate_sink(iterm, hint)) continue;
    for (TDB_EDGE* edge : node->fanin_edges()) {
      if (!is_qualifying(edge) || !vesk_is_ic_edge(edge)) continue;
      // The source comes from the terminal's flattened source, not from the edge's source node.
      const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
      const CDB_ATOM_NODE* src = source ? source->get_my_node() : nullptr;
      if (!src || preserved_vimo(src)) continue;
      const LAB_POS src_lab = lab_position(src);
      // The atom itself is the sink end when deciding whether the host delay is kept.
      if (keeps_host_delay(src, atom) || !locate_source(source, hint)) continue;
      complete_hint(hint, src_lab, sink_lab, iterm);
      annotate_edge(edge, hint);
      ++count;
    }
  }
  if (m_show_anno) vesk_print_message(2, "Annotated %d input edges with FDI delays", count);
}

void VESK_ANNO::annotate_output_edges(const CDB_ATOM_NODE* atom, const CDB_ATOM_OTERM* only,
                                      const std::vector<CDB_ATOM_ITERM*>* sinks) {
  const TDB_NETLIST_CELL* cell = m_tdb_netlist->get_cell_from_atom_id(atom->get_id());
  if (!has_estimator() || preserved_vimo(atom) || !cell) return;
  const LAB_POS src_lab = lab_position(atom);
  std::set<const CDB_ATOM_ITERM*> sink_set;
  if (sinks) {
    for (CDB_ATOM_ITERM* iterm : *sinks) {
      const CDB_ATOM_NODE* owner = iterm->get_my_node();
      // Ports and hierarchical nodes are expanded to their leaf fanout terminals, because the
      // edges checked below end at leaf inputs.
      if (owner->is_port() || owner->is_hier_node()) {
        std::vector<CDB_ATOM_ITERM*> leaves;
        vesk_collect_hier_fanout(iterm, leaves);
        sink_set.insert(leaves.begin(), leaves.end());
      } else {
        sink_set.insert(iterm);
      }
    }
  }
  int count = 0;
  for (int id : cell->output_ids()) {
    TDB_NODE* node = m_tdb_netlist->get_node(id);
    const CDB_ATOM_OTERM* oterm = node ? node->get_oterm() : nullptr;
    if (!oterm || (only && oterm != only)) continue;
    VESK_DELAY_HINT hint;
    // An output without coordinates ends the whole call.
    if (!locate_source(oterm, hint)) return;
    std::vector<TDB_EDGE*> candidates;
    // Collects the fanout edges of this output that end at input terminals.
    vesk_collect_fanout_iterm_edges(node, candidates);
    for (TDB_EDGE* edge : candidates) {
      if (!is_qualifying(edge)) continue;
      CDB_ATOM_ITERM* iterm = vesk_node_iterm(edge->get_dst_node());
      // With a sink list, only edges into its terminals are annotated; a null list means all of
      // them.
      if (sinks && !sink_set.count(iterm)) continue;
      const CDB_ATOM_NODE* sink = iterm->get_my_node();
      // A preserved in-routing register among the loads ends the whole call.
      if (preserved_vimo(sink)) return;
      const LAB_POS sink_lab = lab_position(sink);
      // The hint is reused across loads, and locate_sink overwrites the sink coordinates for each
      // one.
      if (keeps_host_delay(atom, sink) || !locate_sink(iterm, hint)) continue;
      complete_hint(hint, src_lab, sink_lab, iterm);
      annotate_edge(edge, hint);
      ++count;
    }
  }
  if (m_show_anno) vesk_print_message(2, "Annotated %d output edges with FDI delays", count);
}

void VESK_TDB_API::set_anno_delta(const TDB_NODE* node, int max_delta, int min_delta) {
  // Ignored without an annotator or outside delta mode. The max delta fills both max fields and
  // the min delta fills both min fields.
  if (!m_anno || !m_anno->use_curr_anno()) return;
  m_anno->set_delta(node, {max_delta, min_delta, max_delta, min_delta});
}
