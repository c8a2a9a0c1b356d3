// The LUT input delays that price new LUTs: from the device's delay data, or
// measured on a temporary copy of a fully used LUT, else a fixed table. Later
// inputs are the faster ones.
#include <algorithm>

#include "cdb/cdb_atom_netlist.h"
#include "design/vesk_node_kind.h"
#include "h/vesk_design.h"
#include "resyn/vesk_net_util.h"
#include "resyn/vesk_resyn.h"
#include "retime/vesk_retime.h"
#include "tdb/tdb_cell.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_netlist.h"
#include "tdb/tdb_node.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

namespace {
constexpr int COMPAT_INPUT_DELAY = 86;
// Device arcs of LUT inputs 0 to 5 are taken, whatever the LUT width.
constexpr int DEVICE_ARCS = 6;
}  // namespace

void VESK_RESYN::prepare_lut_delays() {
  if (m_delays_ready) return;
  m_delays_ready = true;
  if (m_csyn_compat) {
    m_lut_delays.assign(m_num_data_ports, COMPAT_INPUT_DELAY);
    m_default_conn_delay = 0;
    return;
  }
  m_default_conn_delay = m_tdb ? m_tdb->get_connection_delay_ps() : 0;
  if (measure_lut_delays()) return;
  VESK_ASSERT(m_num_data_ports == 6);
  m_lut_delays.assign(std::begin(FALLBACK_DELAYS), std::end(FALLBACK_DELAYS));
}

bool VESK_RESYN::measure_lut_delays() {
  if (!m_tdb) return false;
  if (m_charz_use_fdi) {
    for (int i = 0; i < DEVICE_ARCS; ++i) {
      int out[8];
      vesk_get_cell_arc_delays(m_tdb, static_cast<unsigned>(i), 1, out, false);
      // Rise and fall maxima of both points.
      m_lut_delays.push_back(std::max({out[0], out[2], out[4], out[6]}));
    }
    for (int i = 0; i < std::min(m_num_data_ports, DEVICE_ARCS); ++i)
      vesk_print_message(2, "FDI LUT_DELAY %d: %d", i, m_lut_delays[i]);
    return true;
  }
  // The temporary LUT is made only where its edits reach the timing netlist
  // at once and leave no record.
  if (m_tdb->m_use_tdc_taint || VESK_DESIGN::Get()->m_use_vcm) return false;
  CDB_ATOM_NODE* model = find_charz_template();
  if (!model) return false;
  CDB_ATOM_NODE* lut = vesk_create_charz_lut(model);
  const TDB_NETLIST* tdb = m_tdb->m_tdb_netlist;
  std::vector<const TDB_EDGE*> arcs(m_num_data_ports, nullptr);
  int edge_cnt = 0;
  for (int id : tdb->get_cell_from_atom_id(static_cast<int>(lut->get_id()))->input_ids()) {
    const TDB_NODE* node = tdb->get_node(id);
    const CDB_ATOM_ITERM* iterm = node ? node->get_iterm() : nullptr;
    const int k = iterm ? iterm->get_port_type() - DB_DATAA : -1;
    if (k < 0 || k >= m_num_data_ports || arcs[k]) continue;
    const TDB_EDGE_RANGE fanout = node->fanout_edges();
    if (fanout.empty()) continue;
    arcs[k] = *fanout.begin();
    ++edge_cnt;
  }
  VESK_ASSERT(edge_cnt == m_num_data_ports);
  for (int k = 0; k < m_num_data_ports; ++k) {
    m_lut_delays.push_back(arcs[k]->get_max_delay());
    vesk_print_message(2, "LUT_DELAY %d: %d", k, m_lut_delays.back());
  }
  vesk_delete_charz_lut(lut);
  return true;
}

CDB_ATOM_NODE* VESK_RESYN::find_charz_template() const {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  for (CDB_ATOM_NODE* node : design->m_atom_netlist->nodes()) {
    if (!is_candidate(node)) continue;
    const CDB_ATOM_OTERM* out = design->single_comb_out(node);
    if (out && out->has_fanout(CDB_TRAVERSE::FLATTEN) && vesk_count_connected_data_inputs(node) == m_num_data_ports)
      return node;
  }
  return nullptr;
}
