/*
 * Maps the cone's LUTs to BDDs with one variable per distinct driving output, and maps BDDs back
 * to LUT masks. build_bdd walks a LUT's data inputs. Each driven input goes through get_var, which
 * makes or merges the item for that driver with its margin and delays, tied inputs become
 * constants, and lutmask_to_bdd ORs one product per set mask bit. The input polarity is fixed by
 * the first input seen and used in both directions. m_vars owns all items; m_var_set indexes only
 * those made for a driver.
 */
#include "resyn/vesk_vars.h"

#include "cdb/cdb_atom_node.h"
#include "cut/cut_lcell_util.h"
#include "dev/dev_family.h"
#include "h/vesk_design.h"
#include "sta/sta.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_node.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_tdb_walks.h"
#include "util/vesk_message.h"

namespace {
constexpr int NOTHING_MEASURED = 0x7fffffff;
constexpr int MARGIN_UNMEASURED = 0x3fffffff;

// Families whose LUT inputs are read active low by the mask index.
bool needs_active_low(int family) {
  return family == DEV_FAMILY_GENERIC_8 || family == DEV_FAMILY_BRENLOW20KT || family == DEV_FAMILY_SOLBRIGHT ||
         family == DEV_FAMILY_GENERIC_61;
}
}  // namespace

// Orders by driver pointer, with ties broken by m_id.
bool VESK_VARS::ITEM_LESS::operator()(const VESK_VARS_ITEM* a, const VESK_VARS_ITEM* b) const {
  if (a->m_source != b->m_source) return a->m_source < b->m_source;
  return a->m_id < b->m_id;
}

VESK_VARS::VESK_VARS(const VESK_WNS_MAP* map, BDD_ZBDD_MGR* mgr, int user_value, bool fixed_delay)
    : m_tdb_api(VESK_DESIGN::Get()->m_tdb_api.get()),
      m_wns_map(map),
      m_mgr(mgr),
      m_input_count(VESK_DESIGN::Get()->m_max_lut_inputs),
      m_fixed_delay(fixed_delay),
      m_user_value(user_value) {}

// m_vars lists every item, divisors included, so each is deleted once; m_var_set holds the same
// pointers and is cleared first.
VESK_VARS::~VESK_VARS() {
  m_var_set.clear();
  for (VESK_VARS_ITEM* item : m_vars) delete item;
  m_vars.clear();
}

TDB_NODE* VESK_VARS::node_of(const CDB_ATOM_ITERM* iterm) const {
  return m_tdb_api ? m_tdb_api->get_iterm_node(iterm) : nullptr;
}

// -1 means unset. Only the first call reads a polarity, and on the families below it must be
// active low.
void VESK_VARS::set_polarity(const CDB_ATOM_NODE* lut, int port_type) {
  if (m_active_high != -1) return;
  m_active_high = lut->get_input_polarity(port_type) ? 1 : 0;
  if (needs_active_low(VESK_DESIGN::Get()->get_family())) VESK_ASSERT(m_active_high == 0);
}

// Without a WNS map, margin, delay, a and b stay 0 for every input. An unconnected input is marked
// non-variable so its index bit is ignored; an inverted tie enters as false and a plain tie as
// true.
BDD_ZBDD* VESK_VARS::build_bdd(BDD_ZBDD* out, CDB_ATOM_NODE* lut, int delay_offset, int a_offset,
                               int b_offset, bool flag) {
  std::vector<BDD_ZBDD> inputs;
  std::vector<bool> variable_inputs;
  int margin = 0, delay = 0, a = 0, b = 0;
  for (int j = 0; j < m_input_count; ++j) {
    CDB_ATOM_ITERM* iterm = lut->get_input_term_by_type(DB_DATAA + j);
    CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
    if (source) {
      if (m_wns_map) {
        TDB_NODE* node = node_of(iterm);
        margin = 0;
        if (node) {
          m_tdb_api->assert_committed();
          margin = sta_get_min_margin(*m_wns_map, node, true);
          // The sentinel sta returns for an input with nothing measured is replaced by
          // MARGIN_UNMEASURED.
          if (margin == NOTHING_MEASURED) margin = MARGIN_UNMEASURED;
        }
        int d1 = 0, d2 = 0;
        delay = input_delay(iterm, &d1, &d2) + delay_offset;
        a = d1 + a_offset;
        b = d2 + b_offset;
      }
      set_polarity(lut, DB_DATAA + j);
      inputs.push_back(get_var(source, iterm, margin, delay, a, b, flag)->m_bdd);
      variable_inputs.push_back(true);
    } else if (iterm && iterm->is_vcc_or_gnd()) {
      // A tied input enters the terms too, so it fixes the polarity as well:
      // a LUT whose inputs are all tied must not find it unset.
      set_polarity(lut, DB_DATAA + j);
      inputs.push_back(iterm->is_inverted() ? m_mgr->false_bdd() : m_mgr->true_bdd());
      variable_inputs.push_back(true);
    } else {
      inputs.push_back(m_mgr->false_bdd());
      variable_inputs.push_back(false);
    }
  }
  return lutmask_to_bdd(out, lut, inputs, variable_inputs);
}

// A driver already seen keeps its first item, input and variable, and takes the worst figures:
// read with margins 120 and 80 it keeps 80, and for delays the larger value. A new item gets the
// next index and that index's BDD variable. m_all_inputs_timed is cleared when the reading input
// lacks a timing node or a net fanin edge.
VESK_VARS_ITEM* VESK_VARS::get_var(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* iterm, int margin, int delay,
                                   int a, int b, bool flag) {
  const CDB_ATOM_ITERM* flag_iterm = iterm;
  VESK_ASSERT(!flag_iterm->is_inverted());
  VESK_VARS_ITEM probe;
  probe.m_source = source;
  auto found = m_var_set.find(&probe);
  if (found != m_var_set.end()) {
    VESK_VARS_ITEM* item = *found;
    item->m_delay = std::max(item->m_delay, delay);
    item->m_a = std::max(item->m_a, a);
    item->m_b = std::max(item->m_b, b);
    item->m_margin = std::min(item->m_margin, margin);
    ++item->m_uses;
    return item;
  }
  auto* item = new VESK_VARS_ITEM;
  item->m_iterm = iterm;
  item->m_source = source;
  item->m_index = static_cast<int>(m_vars.size());
  item->m_bdd = m_mgr->ithvar(item->m_index);
  item->m_margin = margin;
  item->m_delay = delay;
  item->m_a = a;
  item->m_b = b;
  item->m_flag = flag;
  item->m_uses = 1;
  item->m_local_fanouts = source->get_number_of_local_fanouts();
  m_vars.push_back(item);
  m_var_set.insert(item);
  TDB_NODE* node = node_of(iterm);
  if (!node || !vesk_get_net_fanin_edge(node)) m_all_inputs_timed = false;
  return item;
}

// Example with four inputs, active high: minterm 5 (0101) ANDs inputs 0 and 2 with the complements
// of inputs 1 and 3. Active low swaps which bit value stands for the input itself.
BDD_ZBDD* VESK_VARS::lutmask_to_bdd(BDD_ZBDD* out, CDB_ATOM_NODE* lut, const std::vector<BDD_ZBDD>& inputs,
                                    const std::vector<bool>& variable_inputs) {
  BDD_ZBDD result = m_mgr->false_bdd();
  const uint64_t mask = CUT_LCELL_UTIL::get_lutmask(lut);
  const unsigned minterms = 1u << m_input_count;
  for (unsigned i = 0; i < minterms; ++i) {
    if (!((mask >> i) & 1)) continue;
    BDD_ZBDD term = m_mgr->true_bdd();
    for (int j = 0; j < m_input_count; ++j) {
      if (!variable_inputs[j]) continue;
      VESK_ASSERT((m_active_high == 1) || (m_active_high == 0));
      // Index bit j names the input's value, or its complement when low.
      const bool high = ((i >> j) & 1) == static_cast<unsigned>(m_active_high);
      term &= high ? inputs[j] : !inputs[j];
    }
    result |= term;
  }
  *out = result;
  return out;
}

// Returns the sum of the first net edge into the input's timing node and the first edge out of it,
// with d1 and d2 set to the net edge's maximum rise and fall. With the fixed-delay switch the
// constant is returned and both stay 0; without a timing node the result is 0.
int VESK_VARS::input_delay(CDB_ATOM_ITERM* iterm, int* d1, int* d2) const {
  *d1 = 0;
  *d2 = 0;
  if (m_fixed_delay) return FIXED_INPUT_DELAY;
  TDB_NODE* node = node_of(iterm);
  if (!node) return 0;
  const TDB_EDGE_RANGE arcs = node->fanout_edges();
  const int arc = arcs.empty() ? 0 : (*arcs.begin())->get_max_delay();
  const TDB_EDGE_RANGE nets = node->fanin_edges();
  if (nets.empty()) return arc;
  const TDB_EDGE* net = *nets.begin();
  const TDB_4_DELAYS delays = net->get_4_delays();
  *d1 = delays.max_rise;
  *d2 = delays.max_fall;
  return net->get_max_delay() + arc;
}

bool VESK_VARS::is_active_low() const {
  VESK_ASSERT((m_active_high == 1) || (m_active_high == 0));
  return m_active_high == 0;
}

// Input depth reads variable order[depth], and the BDD is split only when that variable is its top
// one; otherwise both branches get the same function. The high branch adds 1 << depth to the
// minterm index, and a true leaf sets that mask bit.
void VESK_VARS::bdd_to_lutmask(const BDD_ZBDD& bdd, const std::vector<int>& order, int depth, uint64_t* mask,
                               int index) const {
  if (depth == m_input_count) {
    if (bdd == m_mgr->true_bdd()) *mask |= uint64_t{1} << index;
    return;
  }
  BDD_ZBDD lo = bdd, hi = bdd;
  if (!bdd.is_constant() && depth < static_cast<int>(order.size()) && bdd.variable() == order[depth]) {
    // Index bit `depth` set means the input is low when the index is active low.
    if (is_active_low()) {
      lo = bdd.high_child();
      hi = bdd.low_child();
    } else {
      lo = bdd.low_child();
      hi = bdd.high_child();
    }
  }
  bdd_to_lutmask(lo, order, depth + 1, mask, index);
  bdd_to_lutmask(hi, order, depth + 1, mask, index + (1 << depth));
}

// A divisor item has no driver and stays out of m_var_set, so get_var never merges into it; its
// index is its place in m_vars.
VESK_VARS_ITEM* VESK_VARS::add_divisor(const BDD_ZBDD& function, int margin) {
  auto* item = new VESK_VARS_ITEM;
  item->m_index = static_cast<int>(m_vars.size());
  item->m_bdd = function;
  item->m_margin = margin;
  m_vars.push_back(item);
  return item;
}
