// The merge of a demux LUT into the single-fanout LUT that drives one of its
// inputs: the driver's function composed into the demux function with BDDs.
#include "cdb/cdb_atom_node.h"
#include "cut/cut_lcell_util.h"
#include "design/vesk_node_kind.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "retime/vesk_rtm_demux.h"
#include "util/vesk_message.h"

namespace {
// Every output but the combinational one drives nothing.
bool only_comb_out_used(const CDB_ATOM_NODE* lut) {
  // An output counts as unused only if it has no fanout; the combinational output is exempt, by
  // use or by port type.
  for (const CDB_ATOM_OTERM* out : lut->oterms())
    if (!out->is_used_as(DB_COMB_OUT) && out->get_port_type() != DB_COMB_OUT && out->has_fanout()) return false;
  return true;
}
}  // namespace

bool vesk_rtm_can_merge_luts(CDB_ATOM_NODE* demux_lut, CDB_ATOM_NODE* driver_lut, CDB_ATOM_ITERM** link) {
  if (!demux_lut->is_lcell_comb() || !driver_lut->is_lcell_comb()) return false;
  // The composition reads every input at its driver, as the merged LUT
  // connects to it.
  if (vesk_has_inverted_data_input(demux_lut) || vesk_has_inverted_data_input(driver_lut)) return false;
  if (!only_comb_out_used(driver_lut) || !only_comb_out_used(demux_lut)) return false;
  const CDB_ATOM_OTERM* out = driver_lut->get_output_term_by_type(DB_COMB_OUT);
  // The driver must feed the demux LUT alone; `link` receives the demux input that the driver
  // feeds.
  if (!out || !out->has_fanout_exactly(1)) return false;
  CDB_ATOM_ITERM* load = out->get_first_fanout();
  if (load->get_my_node() != demux_lut) return false;
  if (link) *link = load;
  return true;
}

VESK_RTM_LUT_MERGER::VESK_RTM_LUT_MERGER() : m_mgr(100, 50000, 1000, false, false), m_vars(nullptr, &m_mgr, 0, false) {}

CDB_ATOM_NODE* VESK_RTM_LUT_MERGER::merge(CDB_ATOM_NODE* demux_lut, CDB_ATOM_NODE* driver_lut) {
  CDB_ATOM_ITERM* link = nullptr;
  if (!vesk_rtm_can_merge_luts(demux_lut, driver_lut, &link)) return nullptr;
  // k caps the merged function's support at the family's largest LUT mask.
  const int k = CUT_LCELL_UTIL::max_lutmask_inputs(VESK_DESIGN::Get()->get_family());
  BDD_ZBDD f, g;
  m_vars.atom_bdd(&f, demux_lut);
  m_vars.atom_bdd(&g, driver_lut);
  const CDB_ATOM_OTERM* driver_out = link->get_source();
  const VESK_VARS_ITEM* linked = nullptr;
  // This finds the BDD variable that stands for the driver's output; if several match, the last
  // one wins, and the assert requires at least one.
  for (const VESK_VARS_ITEM* item : m_vars.vars())
    if (item->m_source == driver_out) linked = item;
  VESK_ASSERT(linked != nullptr);
  // Substitutes g for that variable in f. Example: f = a AND x with x the driver output, and g = b
  // OR c, give h = a AND (b OR c), whose support has three variables.
  const BDD_ZBDD h = f.Compose(linked->m_index, g);
  std::vector<int> support;
  h.build_support(support);
  // A support wider than k rejects the merge before any netlist edit.
  if (static_cast<int>(support.size()) > k) return nullptr;

  VESK_AMU* amu = VESK_AMU::Get();
  // Both source LUTs are annotated before anything changes.
  amu->annotate_atom(demux_lut, true, true, true);
  amu->annotate_atom(driver_lut, true, true, true);
  uint64_t mask = 0;
  m_vars.bdd_to_lutmask(h, support, 0, &mask, 0);
  CDB_ATOM_NODE* merged = amu->create_lut(demux_lut, "MERGE", CDB_LUTMASK(k, mask), true);
  // Support position i becomes data input DATAA+i, the same order that bdd_to_lutmask used for the
  // mask, so position 0 goes to DATAA.
  for (size_t input = 0; input < support.size(); ++input) {
    const VESK_VARS_ITEM* item = m_vars.vars()[static_cast<size_t>(support[input])];
    VESK_CONNECTION c;
    c.oterm = item->m_source;
    c.dst_atom = merged;
    c.dst_port_type = static_cast<DB_INPUT_PORT_TYPE>(DB_DATAA + input);
    c.src_node = amu->timing_source_of(item->m_iterm);
    amu->connect_iterm(c, true);
  }
  CDB_ATOM_OTERM* demux_out = demux_lut->get_output_term_by_type(DB_COMB_OUT);
  // The loads are copied out before they are moved to the merged output.
  const std::vector<CDB_ATOM_ITERM*> loads(demux_out->begin_iterm_fanout(), demux_out->end_iterm_fanout());
  amu->change_iterms_source(loads, merged->get_output_term_by_type(DB_COMB_OUT));
  // The link is cut and both original LUTs are deleted, leaving the merged LUT as the only driver
  // of the former demux loads.
  amu->disconnect_iterm(link, nullptr, false);
  amu->delete_atom(demux_lut);
  amu->delete_atom(driver_lut);
  return merged;
}
