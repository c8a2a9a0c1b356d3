// The resynthesis solution: building the new LUTs and checking them.
#include "resyn/vesk_soln.h"

#include <algorithm>
#include <climits>
#include <set>

#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_hier.h"
#include "cdb/cdb_port_names.h"
#include "cfg/cfg.h"
#include "dev/dev_family.h"
#include "diag/vesk_verilog.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "resyn/vesk_res.h"
#include "resyn/vesk_verify.h"
#include "tdb/tdb_cell.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_netlist.h"
#include "tdb/tdb_node.h"
#include "timing/vesk_anno.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_tdb_walks.h"
#include "util/vesk_message.h"

namespace {
// Defaults match those in vesk_read_resyn_soln_options, so they hold until it is called. While
// this is on, implement returns false for a new root that vesk_has_qfbk flags.
bool s_reject_new_qfbk = true;
bool s_write_verilog = false;
// Passed to the dumper as an unsigned level count; a negative setting becomes 0 at the call.
int s_verify_levels = 1;
// Numbers the cone dumps of the process.
unsigned s_dump_count = 0;

// Only these four families are dumped; for any other, vesk_resyn_dump_orig prints a message and
// returns null.
bool dumpable_family(int family) {
  return family == DEV_FAMILY_BRENLOW20KT || family == DEV_FAMILY_MORROWDALE || family == DEV_FAMILY_VARNEL ||
         family == DEV_FAMILY_SOLBRIGHT;
}
}  // namespace

void vesk_read_resyn_soln_options() {
  s_reject_new_qfbk = cfg_is_on("vesk_resyn_reject_new_qfbk", true);
  s_write_verilog = cfg_is_on("vesk_verify_write_verilog", false);
  s_verify_levels = cfg_get_int_value("vesk_verify_levels", 1);
}

// Returns a heap object the caller owns; implement keeps it in m_vdump, and the solution's
// destructor removes its files unless commit has emptied m_expand_nodes.
VESK_VERILOG* vesk_resyn_dump_orig(const std::vector<CDB_ATOM_NODE*>& expand_nodes) {
  if (!s_write_verilog) return nullptr;
  const int family = VESK_DESIGN::Get()->get_family();
  if (!dumpable_family(family)) {
    vesk_print_message(2, "No Verilog dump of the resynthesis cone: family %d cannot be dumped", family);
    return nullptr;
  }
  // The pre-increment numbers the first dump 1.
  auto* dump = new VESK_VERILOG(expand_nodes, static_cast<unsigned>(std::max(s_verify_levels, 0)), ++s_dump_count,
                                -1, nullptr);
  dump->write("orig", "vesk", &vesk_verify_msg_channel());
  return dump;
}

VESK_SOLN::VESK_SOLN(std::vector<CDB_ATOM_NODE*> expand_nodes, int area, int margin, int verbose)
    : m_tdb(VESK_DESIGN::Get()->m_tdb_api.get()),
      m_lab_service(VESK_DESIGN::Get()->m_lab_mgr),
      m_expand_nodes(std::move(expand_nodes)),
      m_margin(margin),
      m_area(area),
      m_verbose(verbose) {
  // Precondition: the root at least must be given, since front() on an empty vector is undefined.
  VESK_ASSERT(!m_expand_nodes.empty());
  m_root_node = m_expand_nodes.front();
}

// commit clears m_expand_nodes, so only an uncommitted rewrite has its dump files removed here.
VESK_SOLN::~VESK_SOLN() {
  if (m_vdump && !m_expand_nodes.empty()) m_vdump->remove_files();
}

// Signal numbers below m_boundary_signals are cone inputs, and signal s above them is the output
// of LUT s - m_boundary_signals. The recursion therefore marks every LUT the starting LUT reads,
// directly or through others. For example, with 4 boundary signals a support of {1, 5} marks LUT 1
// and recurses into its support.
void VESK_SOLN::mark_used(int idx) {
  VESK_ASSERT(idx >= 0);
  VESK_ASSERT(idx < (int)m_luts.size());
  m_luts[idx].m_is_used = true;
  for (int signal : m_luts[idx].m_support)
    if (signal >= m_boundary_signals) mark_used(signal - m_boundary_signals);
}

bool VESK_SOLN::implement() {
  m_vdump.reset(vesk_resyn_dump_orig(m_expand_nodes));
  // The last LUT replaces the root, so any LUT it does not reach is left unbuilt.
  mark_used(static_cast<int>(m_luts.size()) - 1);
  // Each built LUT appends its own output record in implement_lut and each skipped LUT appends an
  // empty one, so m_inputs[m_boundary_signals + i] is always LUT i's output. A LUT can thus read
  // only boundary signals or earlier LUTs, whose records already exist.
  for (size_t i = 0; i < m_luts.size(); ++i) {
    if (m_luts[i].m_is_used)
      m_new_nodes.push_back(implement_lut(static_cast<int>(i)));
    else
      m_inputs.emplace_back();  // keeps the numbering of the signals after it
  }
  validate(m_new_nodes);
  // A network the check cannot compare is a rejected try; a different
  // function never comes back from it.
  VESK_VERIFY check(m_verbose);
  // On a failed check nothing is rewired and the list is emptied, so m_new_root stays null and
  // commit records no origin.
  if (!check.verify(m_expand_nodes, m_new_nodes)) {
    m_new_nodes.clear();
    return false;
  }
  // collect_touched_labs reads m_new_nodes, so it must run before the list is cleared below.
  rewire(m_new_nodes);
  collect_touched_labs();
  // LUT size-1 is always marked used and has the highest index, so it was built last and is the
  // back of the list.
  m_new_root = m_new_nodes.back();
  m_new_nodes.clear();
  if (m_vdump) m_vdump->write("vesk", "vesk", &vesk_verify_msg_channel());
  // A flagged new root yields false only after the rewiring above, so the netlist already holds
  // the new LUTs.
  return !(s_reject_new_qfbk && vesk_has_qfbk(m_new_root));
}

// Each of the device's m_max_lut_inputs ports gets a pin. The first m_support.size() pins carry
// the LUT's signals in support order, and the rest are empty with margin INT_MAX.
CDB_ATOM_NODE* VESK_SOLN::implement_lut(int idx) {
  VESK_ASSERT(m_luts[idx].m_is_used);
  const VESK_SOLN_LUT& lut = m_luts[idx];
  const int inputs = VESK_DESIGN::Get()->m_max_lut_inputs;
  std::vector<VESK_LUT_PIN> pins;
  for (int k = 0; k < inputs; ++k) {
    VESK_LUT_PIN pin{nullptr, INT_MAX, k};
    if (k < static_cast<int>(lut.m_support.size())) {
      const VESK_SOLN_INPUT& signal = m_inputs[lut.m_support[k]];
      pin.m_oterm = signal.m_oterm;
      pin.m_margin = signal.m_margin;
      int x = 0, y = 0;
      // A source without a placement location is charged one connection delay, which makes it look
      // more critical: a margin of 300 with a 100 ps connection delay sorts as 200.
      if (!signal.m_oterm->get_my_node()->get_eplace_location(x, y)) pin.m_margin -= m_tdb->get_connection_delay_ps();
    }
    pins.push_back(pin);
  }
  // Empty inputs first, then the least critical: the most critical signal
  // takes the last input, the one it was priced on.
  std::stable_sort(pins.begin(), pins.end(), [](const VESK_LUT_PIN& a, const VESK_LUT_PIN& b) {
    // Example with six ports and three signals of margins 50, 500 and 200: the three empty pins
    // take ports 0 to 2, then margins 500, 200 and 50 take ports 3, 4 and 5; equal margins keep
    // support order.
    if ((a.m_oterm == nullptr) != (b.m_oterm == nullptr)) return a.m_oterm == nullptr;
    if (a.m_margin != b.m_margin) return a.m_margin > b.m_margin;
    return a.m_position < b.m_position;
  });
  std::vector<int> rank(inputs);
  // rank maps a support position to its new port; in the example, position 0 (margin 50) gets rank
  // 5.
  for (int r = 0; r < inputs; ++r) rank[pins[r].m_position] = r;
  // Only the mask bits an input count this wide uses are kept, and rotate_inputs receives the same
  // rank that decides the port of each pin below.
  CDB_LUTMASK mask(inputs, lut.m_mask & CDB_LUTMASK::width_mask(inputs));
  mask.rotate_inputs(rank);

  VESK_AMU* amu = VESK_AMU::Get();
  CDB_ATOM_NODE* atom = amu->create_lut(m_root_node, "_RESYN", mask, true);
  CDB_ATOM_OTERM* out = atom->get_output_term_by_type(DB_COMB_OUT);
  VESK_SOLN_INPUT own;
  own.m_oterm = out;
  own.m_margin = lut.m_margin;
  // This record lands at index m_boundary_signals + idx. Its m_iterm stays null, so timing_source
  // returns null for any LUT that reads this one.
  m_inputs.push_back(own);
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  if (m_verbose) vesk_print_message(2, "Implement new lut: %s", design->get_node_hpath(atom).c_str());

  for (int r = 0; r < inputs; ++r) {
    const VESK_LUT_PIN& pin = pins[r];
    const auto port = static_cast<DB_INPUT_PORT_TYPE>(DB_DATAA + r);
    if (!pin.m_oterm) {
      if (m_verbose)
        vesk_print_message(2, "  Iterm '%s' is disconnected", dsym_enum_to_symbol(port).cname());
      continue;
    }
    // The pins were reordered, so the signal is found through the pin's original support position.
    const VESK_SOLN_INPUT& signal = m_inputs[lut.m_support[pin.m_position]];
    // For a boundary signal, the timing source comes from the cone input that first read it. A new
    // LUT's output has no such input, so the fallback takes the net driving the source's first
    // fanout input, and the source may still end up null.
    TDB_NODE* source = timing_source(signal.m_iterm, pin.m_oterm);
    if (!source) {
      if (const CDB_ATOM_ITERM* first = pin.m_oterm->get_first_fanout())
        if (TDB_NODE* node = m_tdb->get_iterm_node(first))
          if (const TDB_EDGE* edge = vesk_get_net_fanin_edge(node)) source = edge->get_src_node();
    }
    VESK_CONNECTION connection;
    connection.oterm = pin.m_oterm;
    connection.dst_atom = atom;
    connection.dst_port_type = port;
    connection.src_node = source;
    amu->connect_iterm(connection, false);
    CDB_ATOM_ITERM* iterm = atom->get_input_term_by_type(port);
    if (m_verbose)
      vesk_print_message(2, "  Connect iterm '%s' to oterm '%s'", dsym_enum_to_symbol(port).cname(),
                         design->get_oterm_name(pin.m_oterm).c_str());
    // Boundary records carry the delays seen on the old input; a new LUT's own record leaves both
    // at 0.
    annotate_input_delay(iterm, signal.m_delay_a, signal.m_delay_b);
  }
  return atom;
}

// Precondition for a non-null iterm: it has a timing node with a net fanin edge. The asserts check
// that this edge's source is the given oterm, after a hierarchical oterm is traced through its
// equivalent input to its driver, or, for a timing node without an oterm, that both lie in the
// same timing cell.
TDB_NODE* VESK_SOLN::timing_source(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* oterm) const {
  if (!iterm) return nullptr;
  TDB_NODE* dst_node = m_tdb->get_iterm_node(iterm);
  VESK_ASSERT(dst_node);
  const TDB_EDGE* edge = vesk_get_net_fanin_edge(dst_node);
  VESK_ASSERT(edge);
  TDB_NODE* src_node = edge->get_src_node();
  VESK_ASSERT(src_node);
  if (cdb_is_hierarchical(oterm->get_my_node())) oterm = cdb_hier_get_equivalent_iterm(oterm)->get_source();
  if (src_node->get_oterm()) {
    VESK_ASSERT(cdb_is_hierarchical(src_node->get_oterm()->get_my_node()) || src_node->get_oterm() == oterm);
  } else {
    const TDB_NETLIST* tdb = m_tdb->m_tdb_netlist;
    const TDB_NETLIST_CELL* cell1 = tdb->get_cell_from_atom_id(src_node->get_cell_atom_id());
    const TDB_NETLIST_CELL* cell2 = tdb->get_cell_from_atom_id(static_cast<int>(oterm->get_my_node()->get_id()));
    VESK_ASSERT(cell1 && (cell1 == cell2));
  }
  return src_node;
}

// Works only with m_recompile_place_fixup and a placed source, and stores on the input's timing
// node the recorded delays minus an estimate: a recorded 400 against an estimated 250 leaves a
// delta of 150. The root must be placed, as asserted.
void VESK_SOLN::annotate_input_delay(CDB_ATOM_ITERM* iterm, int delay_a, int delay_b) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  if (!design->m_recompile_place_fixup) return;
  const CDB_ATOM_OTERM* source = iterm->get_source();
  VESK_DELAY_HINT hint;
  if (!source || !source->get_my_node()->get_eplace_location(hint.x1, hint.y1)) return;
  const bool ok = m_root_node->get_eplace_location(hint.x2, hint.y2);
  VESK_ASSERT(ok);
  int c = 0, d = 0;
  // When source and root share a spot, nothing is stored if max_intra_lab is 0 or both recorded
  // delays are below it; otherwise both edges are estimated as one connection delay.
  if (hint.x1 == hint.x2 && hint.y1 == hint.y2) {
    const int threshold = m_tdb->m_anno->max_intra_lab();
    if (threshold == 0 || (delay_a < threshold && delay_b < threshold)) return;
    c = d = m_tdb->get_connection_delay_ps();
  } else {
    hint.iterm = iterm;
    VESK_EDGE_DELAY delays;
    m_tdb->m_anno->estimate_connection_delay(hint, delays);
    c = delays.max_rise;
    d = delays.max_fall;
  }
  const TDB_NODE* node = m_tdb->get_iterm_node(iterm);
  VESK_ASSERT(node != nullptr);
  m_tdb->set_anno_delta(node, delay_a - c, delay_b - d);
}

// Checks shape only. Every connected input of the new LUTs is collected, and each local fanout of
// a new LUT's output must be one of them, so before rewiring the new LUTs drive only each other.
void VESK_SOLN::validate(const std::vector<CDB_ATOM_NODE*>& new_nodes) const {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  if (m_verbose) {
    vesk_print_message(2, "VALIDATE RESYN:");
    vesk_print_message(2, "ORIG ATOM: %s", design->get_node_hpath(m_root_node).c_str());
  }
  VESK_ASSERT(VESK_DESIGN::Get()->single_comb_out(m_root_node));
  std::set<const CDB_ATOM_ITERM*> seen;
  for (const CDB_ATOM_NODE* lut : new_nodes) {
    if (m_verbose) vesk_print_message(2, "NEW LUT: %s", design->get_node_hpath(lut).c_str());
    for (const CDB_ATOM_ITERM* iterm : lut->iterms())
      if (iterm->is_connected()) seen.insert(iterm);
  }
  for (const CDB_ATOM_NODE* lut : new_nodes) {
    const CDB_ATOM_OTERM* new_oterm = design->single_comb_out(lut);
    VESK_ASSERT(new_oterm);
    for (const CDB_ATOM_ITERM* iterm : new_oterm->fanout(CDB_TRAVERSE::LOCAL))
      VESK_ASSERT(seen.find(iterm) != seen.end());
  }
}
