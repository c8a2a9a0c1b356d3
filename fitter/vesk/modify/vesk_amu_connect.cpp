// Connectivity edits: connect, disconnect, change of source, input deletion.
#include "amm/amm_atom_mod_utility.h"
#include "cdb/cdb_atom_netlist.h"
#include "design/vesk_terminals.h"
#include "modify/vesk_ctree.h"
#include "modify/vesk_ctree_records.h"
#include "timing/vesk_tdb_api.h"
#include "tdc/tdc_incr.h"
#include "h/vesk_amu.h"
#include "modify/vesk_amu_mode.h"
#include "redb/cdb_re_routing.h"
#include "util/vesk_message.h"
#include "vcm/vcm.h"

// Connects the terminal described by `connection` and sets `*out` (when given) to the terminal the
// host returns, which may be null. The driver's global type is saved first, so that
// `restore_global` can put it back once the terminal is on the net. Timing is updated only when
// both a driver and a connected terminal exist.
CDB_ATOM_ITERM* VESK_AMU::connect_iterm_impl(const VESK_CONNECTION& connection, bool annotate,
                                             CDB_ATOM_ITERM** out) {
  if (connection.oterm) save_oterm_global(connection.oterm);
  CDB_ATOM_ITERM* iterm = m_amm_util->connect(connection);
  // A failed connect yields a null terminal. In that case no timing update or global restore
  // happens, and only `out` receives the null.
  if (connection.oterm && iterm) {
    if (tainting()) {
      m_tdb_api->record_modified_oterm(connection.oterm);
    } else if (immediate_timing()) {
      // A connection that carries a timing source node is reported as a change of source; one
      // without a source node is reported as a plain connect to the driver.
      if (connection.src_node)
        m_tdb_api->notify_change_source(connection.src_node, iterm);
      else
        m_tdb_api->notify_connect_oterm(connection.oterm, iterm);
      if (annotate) {
        // The pair taken before annotation is handed back to `ale_refresh_after`, so the refresh
        // brackets the annotation of the terminal's node. This happens only in immediate-timing
        // mode with `annotate` set.
        const std::pair<int, int> lab_ale = ale_refresh_before(iterm->get_my_node());
        annotate_input_edges(iterm->get_my_node(), iterm);
        ale_refresh_after(lab_ale);
      }
    }
    // Runs in every timing mode, including when the edit is neither tainted nor timed immediately.
    restore_global(iterm, connection.oterm);
  }
  if (out) *out = iterm;
  return iterm;
}

void VESK_AMU::connect_iterm(const VESK_CONNECTION& connection, bool annotate) {
  VESK_AMU_DIRECT_ONLY("Use connect_iterm_vcm() instead.");
  CDB_ATOM_ITERM* iterm = nullptr;
  connect_iterm_impl(connection, annotate, &iterm);
  VESK_ASSERT(iterm != nullptr);
  // The record is built from the connection as the host reads it back after the connect, not from
  // the argument. The host may have filled in fields that the caller left out.
  if (!is_tracking_enabled()) return;
  // The record holds the connection as the host now has it.
  VESK_CONNECTION now;
  m_amm_util->read_connection(iterm, now);
  now.src_node = timing_source_of(iterm);
  now.reset_destination(iterm);
  add_change(new VESK_CTREE_CONNECT_RECORD(now, annotate, true));
}

// Takes `iterm` off its net and updates timing. When `old_connection` is given, the host fills it
// in and its timing source node is set from the terminal's state before the disconnect.
void VESK_AMU::disconnect_iterm_impl(CDB_ATOM_ITERM* iterm, VESK_CONNECTION* old_connection) {
  // The flattened driver is read before the disconnect, because afterwards the terminal has none.
  // It is needed for the tainting record.
  CDB_ATOM_OTERM* driver = iterm->get_source(CDB_TRAVERSE::FLATTEN);
  if (old_connection) old_connection->src_node = timing_source_of(iterm);
  // Taken before the host edit, but handed back only in immediate-timing mode.
  const std::pair<int, int> lab_ale = ale_refresh_before(iterm->get_my_node());
  m_amm_util->disconnect(iterm, old_connection);
  // The host keeps the flag on a terminal it takes off its net; the
  // connection (the record's, for an undo) carries it.
  iterm->set_inverted(false);
  if (tainting()) {
    // A terminal with no flattened driver, such as one tied to a constant, leaves no tainting
    // record.
    if (driver) m_tdb_api->record_modified_oterm(driver);
  } else if (immediate_timing()) {
    m_tdb_api->notify_disconnect(iterm);
    ale_refresh_after(lab_ale);
  }
  // The global type is cleared in every mode, after the timing side has seen the terminal.
  iterm->set_global(0);
}

void VESK_AMU::disconnect_iterm(CDB_ATOM_ITERM* iterm, VESK_CONNECTION* old_connection,
                                bool then_delete) {
  VESK_AMU_DIRECT_ONLY("Use diconnect_iterm_vcm() instead.");
  // A tie to a constant is a connection without a net.
  if (!iterm->is_connected(false) && !iterm->is_vcc_or_gnd()) return;
  VESK_CONNECTION local;
  // Tracking needs the old connection even when the caller asks for none, so a local one is used.
  // It is copied into the record before this call returns.
  if (!old_connection && is_tracking_enabled()) old_connection = &local;
  // The terminal's global type is saved before it is cleared by the disconnect, with no driver
  // passed.
  save_iterm_global(iterm, nullptr);
  disconnect_iterm_impl(iterm, old_connection);
  if (is_tracking_enabled()) {
    VESK_CONNECTION copy = *old_connection;
    copy.reset_destination(iterm);
    add_change(new VESK_CTREE_CONNECT_RECORD(copy, true, false));
  }
  // Deleting after the record is added keeps the disconnect ahead of the deletion. With tracking,
  // `delete_iterm` adds its own record rather than freeing the terminal.
  if (then_delete) delete_iterm(iterm);
}

bool VESK_AMU::is_lonely_oterm(const CDB_ATOM_OTERM* oterm, size_t count) {
  // True when the driver exists and has at most `count` local fanouts: with `count` 1, a driver
  // with one load gives true and one with two loads gives false. A null driver gives false.
  return oterm && oterm->get_number_of_local_fanouts(false) <= static_cast<int>(count);
}

void VESK_AMU::change_iterms_source(const std::vector<CDB_ATOM_ITERM*>& iterms,
                                    CDB_ATOM_OTERM* new_source) {
  if (iterms.empty()) return;
  if (m_vcm) {
    change_iterms_source_vcm(iterms, new_source);
    return;
  }
  // Unlike `connect_iterm`, the record is added before the edit, and it is built from the
  // arguments.
  if (is_tracking_enabled()) add_change(new VESK_CTREE_CHANGE_ITERMS_SRC_RECORD(iterms, new_source));
  change_iterms_source_direct(iterms, new_source, nullptr);
}

void VESK_AMU::change_iterms_source_direct(const std::vector<CDB_ATOM_ITERM*>& iterms,
                                           CDB_ATOM_OTERM* new_source,
                                           const std::vector<TDB_NODE*>* new_src_nodes) {
  // The first terminal's local source stands in for the source of every terminal in the list.
  CDB_ATOM_OTERM* old_source = iterms.front()->get_source(CDB_TRAVERSE::LOCAL);
  save_iterm_global(iterms.front(), old_source);
  save_oterm_global(new_source);
  if (tainting()) {
    m_tdb_api->record_modified_oterm(new_source);
    // Read before `change_sources`, so this is the old flattened driver that loses loads.
    if (CDB_ATOM_OTERM* flat = iterms.front()->get_source(CDB_TRAVERSE::FLATTEN))
      m_tdb_api->record_modified_oterm(flat);
  }
  m_amm_util->change_sources(iterms, old_source, new_source, 0);
  if (cdb_is_hierarchical(new_source->get_my_node()))
    new_source = iterms.front()->get_source(CDB_TRAVERSE::FLATTEN);
  if (!new_source) return;
  // `new_src_nodes` is indexed in step with `iterms`, so it must have one entry per terminal.
  VESK_ASSERT(new_src_nodes == nullptr || new_src_nodes->size() == iterms.size());
  const int type = saved_oterm_global(new_source);
  for (size_t k = 0; k < iterms.size(); ++k) {
    CDB_ATOM_ITERM* iterm = iterms[k];
    if (immediate_timing()) {
      // The timing side knows leaf loads only: a hierarchical term stands for
      // the loads below it.
      std::vector<CDB_ATOM_ITERM*> leaves;
      if (cdb_is_hierarchical(iterm->get_my_node())) vesk_collect_hier_fanout(iterm, leaves);
      else leaves.push_back(iterm);
      for (CDB_ATOM_ITERM* leaf : leaves) {
        VESK_ASSERT(!cdb_is_hierarchical(leaf->get_my_node()));
        m_tdb_api->notify_disconnect(leaf);
      }
      // The connect is notified for the terminal as given, after each of its leaf loads has been
      // disconnected.
      m_tdb_api->notify_connect(new_source, new_src_nodes ? (*new_src_nodes)[k] : nullptr, iterm);
    }
    int own = 0;
    // A terminal that had its own saved global type keeps it; otherwise it takes the type saved
    // for the new driver.
    iterm->set_global(saved_iterm_global(iterm, own) ? own : type);
  }
}

// Disconnects through the change manager in its current disconnect mode, and returns the old
// connection so that the caller can reconnect it.
VCM_CONNECTION VESK_AMU::diconnect_iterm_vcm(CDB_ATOM_ITERM* iterm) {
  open_pending_window();
  const VCM_CONNECTION connection = m_vcm->disconnect(iterm, m_vcm_disconnect_mode);
  // As in direct mode; a restored checkpoint gives the terminal its flag back.
  iterm->set_inverted(false);
  return connection;
}

void VESK_AMU::change_iterms_source_vcm(const std::vector<CDB_ATOM_ITERM*>& iterms, CDB_ATOM_OTERM* new_source) {
  CDB_ATOM_OTERM* old_src = iterms.front()->get_source(CDB_TRAVERSE::LOCAL);
  save_iterm_global(iterms.front(), old_src);
  save_oterm_global(new_source);
  VESK_ASSERT(old_src != nullptr);
  // Every terminal must share one non-null local driver, since the routing move below acts on that
  // driver as a whole.
  for (const CDB_ATOM_ITERM* iterm : iterms) VESK_ASSERT(old_src == iterm->get_source(CDB_TRAVERSE::LOCAL));
  const CDB_ATOM_OTERM* new_oterm = new_source;
  VESK_ASSERT(new_oterm->get_my_node()->get_parent_netlist() == iterms[0]->get_my_node()->get_parent_netlist());
  // The new driver takes over the old one's routed net, unless a pass keeps
  // it or there is none (no routing, an unplaced end, no source entry).
  const auto placed = [](const CDB_ATOM_OTERM* oterm) {
    // A location index whose `int` reading is negative counts as unplaced.
    return static_cast<int>(oterm->get_my_node()->get_location_index()) >= 0;
  };
  if (!m_vcm_disconnect_mode && m_routing && placed(old_src) && placed(new_source) &&
      m_routing->source_has_port(old_src, CDB_ATOM_LOGICAL_PORT(old_src)) != -1) {
    // This must run before the disconnect loop below: only then does the old driver still drive
    // exactly these terminals.
    VESK_ASSERT(old_src->get_number_of_local_fanouts() == (int)iterms.size());
    m_vcm->move_port_map_and_routing(old_src, new_source);
  }
  for (CDB_ATOM_ITERM* iterm : iterms) {
    // Each terminal is disconnected and reconnected with only its source changed, so the other
    // fields of its connection, such as inversion, carry over.
    VCM_CONNECTION connection = m_vcm->disconnect(iterm, m_vcm_disconnect_mode);
    connection.set_source(new_source);
    m_vcm->connect(connection);
  }
  // The global type is restored against the flattened driver when the new one is hierarchical, as
  // in direct mode.
  CDB_ATOM_OTERM* typed = cdb_is_hierarchical(new_source->get_my_node())
                              ? iterms.front()->get_source(CDB_TRAVERSE::FLATTEN)
                              : new_source;
  for (CDB_ATOM_ITERM* iterm : iterms) restore_global(iterm, typed);
  open_pending_window();
}

void VESK_AMU::delete_iterm(CDB_ATOM_ITERM* iterm) {
  VESK_ASSERT(m_vcm == nullptr);
  // Only a terminal that is off every net and not used as a clock may be deleted.
  VESK_ASSERT(!iterm->is_connected() && !iterm->is_used_as(DB_CLOCK));
  // With tracking, the record takes over the terminal and it is not freed here; without tracking,
  // it is freed at once.
  if (is_tracking_enabled())
    add_change(new VESK_CTREE_DELETE_ITERM_RECORD(iterm));
  else
    free_iterm(iterm);
}

void VESK_AMU::free_iterm(CDB_ATOM_ITERM* iterm) {
  m_iterm_global_types.erase(iterm);
  CDB_ATOM_NODE* node = iterm->get_my_node();
  // The terminal's slot in the node's ordered inputs is found by its port type, and that slot is
  // cleared below.
  const int index = node->get_ordered_input_position(iterm->get_port_type());
  VESK_ASSERT(index < node->get_ordered_input_count());
  // The timing input node is fetched while the terminal still exists, because `remove_input` needs
  // it after the terminal has left its slot.
  TDB_NODE* timing_input = m_tdb_api ? m_tdb_api->get_iterm_node(iterm) : nullptr;
  node->set_ordered_input_term(nullptr, index);
  if (tainting())
    m_tdb_api->record_new_atom(node);
  else if (immediate_timing())
    m_tdb_api->m_tdc_incr->remove_input(timing_input, iterm);
  delete iterm;
}

void VESK_AMU::disconnect_all_inputs(CDB_ATOM_NODE* atom, bool keep_clock, bool with_records) {
  // The driven terminals are gathered first, so the disconnects do not run while the atom's
  // terminal list is being walked.
  std::vector<CDB_ATOM_ITERM*> driven;
  for (CDB_ATOM_ITERM* iterm : atom->iterms())
    if (iterm->get_source(CDB_TRAVERSE::LOCAL)) driven.push_back(iterm);
  for (CDB_ATOM_ITERM* iterm : driven) {
    // Without records, the plain implementation runs: no global type is saved, no change is
    // recorded, and `keep_clock` is ignored, so clocks are disconnected too.
    if (!with_records)
      disconnect_iterm_impl(iterm, nullptr);
    else if (!(keep_clock && iterm->is_used_as(DB_CLOCK)))
      disconnect_iterm(iterm, nullptr, false);
  }
}
