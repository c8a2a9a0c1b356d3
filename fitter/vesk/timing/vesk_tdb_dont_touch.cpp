// Timing don't-touch marking: atoms the host cannot re-time correctly after
// a change are marked once, with the reason, when the timing interface starts.
#include "amm/amm_atom_mod_ops.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_tdb_walks.h"
#include "fitcc/fitcc_atom_mod_drc.h"
#include "fitcc/fitcc_env.h"
#include "h/vesk_atom_attr.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "tdc/tdc_accessories.h"
#include "util/vesk_message.h"
#include "ztl/ztl_hash_set_lite.h"

namespace {
// Node flag bits tested in collect_flagged_nodes. The second keeps a marked source from adding its
// destination.
constexpr unsigned k_marked_node = 1u << 29;
constexpr unsigned k_marked_source_only = 1u << 27;
// Bit position tested in the flags filled by the retime check.
constexpr int k_refusal_flag = 35;

// Allowed, or refused for another reason than the one that stops retiming.
bool refused_for_retiming(FITCC_ATOM_MOD_DRC* drc, const CDB_ATOM_OTERM* q) {
  uint64_t flags = 0;
  // An allowed retime returns false before the flags are read.
  if (drc->atom_mod_allowed_for_operation(q, AMM_OP_RETIME, nullptr, &flags, nullptr, false)) return false;
  return (flags >> k_refusal_flag) & 1u;
}

ZTL_HASH_SET_LITE<int> collect_flagged_nodes(const TDB_NETLIST* netlist) {
  ZTL_HASH_SET_LITE<int> flagged;
  for (const TDB_EDGE* edge : netlist->get_valid_edges()) {
    const TDB_NODE* src = edge->get_src_node();
    const TDB_NODE* dst = edge->get_dst_node();
    // Edges with either special flag add both ends. Otherwise a marked destination adds both ends,
    // and a marked source adds itself, plus its destination unless it is source-only.
    if (edge->get_flags() & (tdb_edge_flag::SPECIAL_0 | tdb_edge_flag::SPECIAL_1)) {
      flagged.insert(src->get_id());
      flagged.insert(dst->get_id());
    } else if (dst->has_flag(k_marked_node)) {
      flagged.insert(dst->get_id());
      flagged.insert(src->get_id());
    } else if (src->has_flag(k_marked_node)) {
      flagged.insert(src->get_id());
      if (!src->has_flag(k_marked_source_only)) flagged.insert(dst->get_id());
    }
  }
  return flagged;
}
}  // namespace

void VESK_TDB_API::mark_timing_dont_touch(CDB_ATOM_NETLIST* netlist) {
  const ZTL_HASH_SET_LITE<int> flagged = collect_flagged_nodes(m_tdb_netlist);
  // Configuration value, 1 by default; zero or less skips the cross-clock source pass.
  const int check_async_transfer = cfg_get_int_value("vesk_check_async_transfer", 1);
  FITCC_ATOM_MOD_DRC* drc = m_fitcc_env->get_atom_mod_drc();
  const TDC_ACCESSORIES* accessories = tdc_get_accessories();
  int transfer_sources = 0;
  for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    const TDB_NETLIST_CELL* cell = m_tdb_netlist->get_cell_from_atom_id(atom->get_id());
    if (!cell) continue;
    const CDB_ATOM_OTERM* q = atom->is_ff() ? atom->get_output_term_by_type(DB_REG_OUT) : nullptr;
    // Runs only for registers whose output has fanout and is refused retiming for the tested bit.
    if (check_async_transfer > 0 && q && q->has_fanout() && refused_for_retiming(drc, q)) {
      // The registers launching into this one must stay as they are.
      for (int keeper_id : cell->keeper_ids()) {
        const TDB_NODE* keeper = m_tdb_netlist->get_node(keeper_id);
        if (!keeper) continue;
        for (const TDB_EDGE* edge : keeper->fanin_edges(vesk_keeper_fanin_filter(keeper))) {
          const CDB_ATOM_ITERM* iterm = vesk_node_iterm(edge->get_src_node());
          const CDB_ATOM_OTERM* source = iterm ? iterm->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
          const CDB_ATOM_NODE* launch = source ? source->get_my_node() : nullptr;
          TIMING_DONT_TOUCH_REASON reason;
          // Launch registers already marked for any reason are skipped, so each is set and counted
          // once.
          if (!launch || !launch->is_ff() || m_dont_touch->get(launch, reason)) continue;
          // A launch that is itself refused for that bit, or whose edge timing is not modelled,
          // stays unmarked.
          if (refused_for_retiming(drc, source) || !accessories->is_edge_timing_modelled(edge)) continue;
          m_dont_touch->set(launch, DONT_TOUCH_CROSS_CLOCK_SOURCE);
          ++transfer_sources;
        }
      }
    }
    // Input, output and buried nodes are checked in that order. The first node with a reason
    // decides, so this loop gives the atom at most one reason.
    for (const std::vector<int>* ids : {&cell->input_ids(), &cell->output_ids(), &cell->buried_ids()}) {
      TIMING_DONT_TOUCH_REASON reason = DONT_TOUCH_NONE;
      for (int id : *ids) {
        TDB_NODE* node = m_tdb_netlist->get_node(id);
        if (!node) continue;
        // Per node, a flagged edge wins over max skew, which wins over slack that cannot be
        // updated incrementally.
        if (flagged.contains(id)) reason = DONT_TOUCH_FLAGGED_EDGE;
        else if (sta_tdb_node_has_max_skew(node)) reason = DONT_TOUCH_MAX_SKEW;
        else if (!sta_slack_can_be_updated_incrementally(node)) reason = DONT_TOUCH_NOT_INCREMENTAL;
        if (reason != DONT_TOUCH_NONE) break;
      }
      if (reason != DONT_TOUCH_NONE) {
        m_dont_touch->set(atom, reason);
        break;
      }
    }
  }
  vesk_print_message(2, "Number of FF's marked as source of cross clock transfer: %d", transfer_sources);
}
