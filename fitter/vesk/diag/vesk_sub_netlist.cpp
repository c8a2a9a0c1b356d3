/*
 * Cuts a bounded region out of the flattened atom netlist and later finds its atoms again. build
 * grows driver and load cones around the given atoms with expand_cone, sorts every atom it reaches
 * into internal or boundary through is_internal_kind, and moves internal atoms that drive outside
 * clears to the boundary. It then keeps only the region's interface: boundary inputs fed from
 * inside, inputs, resets, outputs and loadless internal atoms. collect_atoms needs build to have
 * run first; it rebuilds the atom set on each call by walking drivers back from outputs, sinks and
 * boundary inputs until it meets a recorded input.
 */
#include "diag/vesk_sub_netlist.h"

#include "cdb/cdb_atom_netlist.h"
#include "design/vesk_debug.h"
#include "h/vesk_design.h"
#include "util/vesk_message.h"

namespace {

// The input-side twin of vesk_oterm_of_logical_port: null when the port is not in the input
// namespace or its atom id no longer resolves, so collect_atoms skips such boundary inputs.
CDB_ATOM_ITERM* iterm_of(const CDB_ATOM_LOGICAL_PORT& port) {
  if (port.get_port().get_namespace() != ZSYM::INPUT_PORT_NAMESPACE) return nullptr;
  const CDB_ATOM_NODE* atom = VESK_DESIGN::Get()->m_atom_netlist->get_atom_by_id(port.get_atom_id());
  if (!atom) return nullptr;
  return atom->get_input_term_by_type(vesk_checked_symbol<8>(port.get_port()), port.get_index());
}

// A null terminal gives a null driver, so chained lookups and absent clock or clear terminals need
// no extra test.
CDB_ATOM_OTERM* driver_of(const CDB_ATOM_ITERM* iterm) {
  return iterm ? iterm->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
}

}  // namespace

CDB_ATOM_OTERM* vesk_oterm_of_logical_port(const CDB_ATOM_LOGICAL_PORT& port) {
  if (port.get_port().get_namespace() != ZSYM::OUTPUT_PORT_NAMESPACE) return nullptr;
  const CDB_ATOM_NODE* atom = VESK_DESIGN::Get()->m_atom_netlist->get_atom_by_id(port.get_atom_id());
  if (!atom) return nullptr;
  return atom->get_output_term_by_type(vesk_checked_symbol<9>(port.get_port()), port.get_index());
}

// Sets ordered this way iterate by atom id, not by address, so the sets built here iterate in an
// order that does not depend on where atoms sit in memory.
bool VESK_ATOM_BY_ID::operator()(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) const {
  return a->get_id() < b->get_id();
}

void vesk_collect_fanout_nodes(const CDB_ATOM_NODE* atom, std::vector<CDB_ATOM_NODE*>& out) {
  for (const CDB_ATOM_OTERM* oterm : atom->oterms())
    for (CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN)) out.push_back(load->get_my_node());
}

// out is reset to the start atom alone and also serves as the visited set. A neighbour is queued
// only when first inserted and another level remains. Depth 1 gives the direct neighbours only;
// depth 0 skips the loop and returns an empty set once the start atom is erased.
void VESK_SUB_NETLIST::expand_cone(CDB_ATOM_NODE* atom, unsigned depth, int direction,
                                   VESK_ATOM_ID_SET& out) {
  out = {atom};
  std::vector<CDB_ATOM_NODE*> frontier = {atom};
  for (unsigned level = 0; level < depth; ++level) {
    std::vector<CDB_ATOM_NODE*> next;
    for (CDB_ATOM_NODE* f : frontier) {
      VESK_ASSERT(!f->is_io_pad());
      std::vector<CDB_ATOM_NODE*> neighbours;
      // A stop atom is still entered when reached but is not expanded further in that direction; a
      // direction other than 0 or 1 finds no neighbours.
      if (direction == 0 && !f->is_fanin_stop()) {
        for (const CDB_ATOM_ITERM* iterm : f->iterms())
          if (const CDB_ATOM_OTERM* driver = driver_of(iterm)) neighbours.push_back(driver->get_my_node());
      } else if (direction == 1 && !f->is_fanout_stop()) {
        vesk_collect_fanout_nodes(f, neighbours);
      }
      for (CDB_ATOM_NODE* n : neighbours)
        if (out.insert(n).second && level + 1 < depth) next.push_back(n);
    }
    frontier = std::move(next);
  }
  out.erase(atom);
}

// The atom that drives the region's clock is always boundary, and LUTs are internal. A register is
// internal when no clock was given or its clock pin is driven by m_clk; every other kind of atom
// is boundary.
bool VESK_SUB_NETLIST::is_internal_kind(const CDB_ATOM_NODE* atom) const {
  if (m_clk && atom == m_clk->get_my_node()) return false;
  if (atom->is_lcell_comb()) return true;
  if (!atom->is_ff()) return false;
  return !m_clk || driver_of(atom->get_input_term_by_type(DB_CLOCK)) == m_clk;
}

void VESK_SUB_NETLIST::build(const std::vector<CDB_ATOM_NODE*>& atoms, unsigned depth,
                             CDB_ATOM_OTERM* clock) {
  // Must be set before classify runs, because is_internal_kind reads it.
  m_clk = clock;
  VESK_ATOM_ID_SET internal, boundary;
  auto classify = [&](CDB_ATOM_NODE* a) {
    // The first classification wins, so an atom found in several cones lands in exactly one set.
    if (internal.count(a) || boundary.count(a)) return;
    (is_internal_kind(a) ? internal : boundary).insert(a);
  };
  for (CDB_ATOM_NODE* x : atoms) {
    for (int direction : {0, 1}) {
      VESK_ATOM_ID_SET cone;
      expand_cone(x, depth, direction, cone);
      for (CDB_ATOM_NODE* a : cone) classify(a);
    }
    // expand_cone leaves the start atom out of its cone, so each given atom is classified here.
    classify(x);
  }

  // Clear drivers outside the given atoms become reset inputs; an internal
  // one moves to the boundary.
  const std::set<CDB_ATOM_NODE*> given(atoms.begin(), atoms.end());
  // The moves are collected first and applied after the loop, because erasing from internal while
  // iterating over it would break the iteration.
  VESK_ATOM_ID_SET to_boundary;
  for (CDB_ATOM_NODE* r : internal) {
    if (!r->is_ff()) continue;
    const CDB_ATOM_OTERM* o = driver_of(r->get_input_term_by_type(DB_ACLR));
    if (!o || given.count(o->get_my_node())) continue;
    // Only the first register that reaches a given clear driver can move it. An internal driver,
    // such as a LUT in a cone, becomes a black box that feeds the reset input.
    if (m_resets.insert(CDB_ATOM_LOGICAL_PORT(o)).second && internal.count(o->get_my_node()))
      to_boundary.insert(o->get_my_node());
  }
  for (CDB_ATOM_NODE* a : to_boundary) {
    internal.erase(a);
    boundary.insert(a);
  }

  // Runs after the moves, so an input fed by a reset driver that left the internal set is no
  // longer counted as fed from inside.
  for (CDB_ATOM_NODE* b : boundary)
    for (CDB_ATOM_ITERM* iterm : b->iterms())
      if (const CDB_ATOM_OTERM* d = driver_of(iterm); d && internal.count(d->get_my_node()))
        m_boundary_iterms.insert(iterm);

  // Any driver outside the internal set becomes an input. Because the clock's own atom is never
  // internal and reset drivers end up outside, both are found here.
  for (CDB_ATOM_NODE* a : internal) {
    for (const CDB_ATOM_ITERM* iterm : a->iterms())
      if (const CDB_ATOM_OTERM* d = driver_of(iterm); d && !internal.count(d->get_my_node()))
        m_inputs.insert(CDB_ATOM_LOGICAL_PORT(d));
    bool any_fanout = false;
    for (const CDB_ATOM_OTERM* o : a->oterms()) {
      for (CDB_ATOM_ITERM* load : o->fanout(CDB_TRAVERSE::FLATTEN)) {
        any_fanout = true;
        // An output is recorded once it has a load that is neither internal nor a recorded
        // boundary input. The break ends only this output's loads; the next output is still
        // checked.
        if (!m_boundary_iterms.count(load) && !internal.count(load->get_my_node())) {
          m_outputs.insert(CDB_ATOM_LOGICAL_PORT(o));
          break;
        }
      }
    }
    // An atom whose outputs have no flattened load at all cannot be reached from any output, so it
    // becomes a start point of its own for collect_atoms.
    if (!any_fanout) m_sinks.insert(a);
  }
  // Reported when a clock was given but no internal atom has an input driven by it, for example a
  // region with no register on that clock.
  if (!(m_clk == nullptr || m_inputs.contains(CDB_ATOM_LOGICAL_PORT(m_clk))))
    MSG_INTERNAL_ERROR::report("m_clk == nullptr || m_inputs.find(m_clk) != m_inputs.end()", "VESK",
                               __FILE__, __LINE__);
  // collect_atoms asserts this flag, so it cannot run before build.
  m_boundary_set = true;
}

// All walks share one set, so cones that overlap are walked once. Outputs and boundary inputs
// whose atoms no longer resolve are skipped.
VESK_ATOM_ID_SET VESK_SUB_NETLIST::collect_atoms() const {
  VESK_ASSERT(m_boundary_set);
  VESK_ATOM_ID_SET out;
  for (const CDB_ATOM_LOGICAL_PORT& port : m_outputs)
    if (CDB_ATOM_OTERM* oterm = vesk_oterm_of_logical_port(port)) collect_fanin(oterm->get_my_node(), out);
  for (CDB_ATOM_NODE* sink : m_sinks) collect_fanin(sink, out);
  for (CDB_ATOM_ITERM* iterm : m_boundary_iterms)
    if (const CDB_ATOM_OTERM* d = driver_of(iterm_of(CDB_ATOM_LOGICAL_PORT(iterm))))
      collect_fanin(d->get_my_node(), out);
  return out;
}

// An iterative depth-first walk that stops at recorded inputs, so atoms outside the region are not
// collected. A LUT added by an edit inside the region is picked up and walked past until the walk
// meets recorded inputs. A start atom already in out returns at once.
void VESK_SUB_NETLIST::collect_fanin(CDB_ATOM_NODE* atom, VESK_ATOM_ID_SET& out) const {
  if (!out.insert(atom).second) return;
  std::vector<CDB_ATOM_NODE*> stack = {atom};
  while (!stack.empty()) {
    CDB_ATOM_NODE* a = stack.back();
    stack.pop_back();
    for (const CDB_ATOM_ITERM* iterm : a->iterms()) {
      const CDB_ATOM_OTERM* d = driver_of(iterm);
      if (!d || m_inputs.contains(CDB_ATOM_LOGICAL_PORT(d))) continue;
      CDB_ATOM_NODE* driver_node = d->get_my_node();
      // Reaching an IO pad or a port means the walk got past the region's recorded inputs; the
      // assertion stops it there.
      VESK_ASSERT(!driver_node->is_io_pad() && !driver_node->is_port());
      if (out.insert(driver_node).second) stack.push_back(driver_node);
    }
  }
}
