/*
 * Gathers the atoms of the cone around a solution's driver and writes them as a Verilog module
 * before the try, then writes the improved module after it or removes the files. Each group is
 * first collected in `m_scratch`, then moved to `m_atoms` by `append_scratch`. The first
 * clock-network source found on a non-LUT atom becomes the module's clock. The gathered groups are
 * the driver, its loads followed through in-routing registers, and the sources of the driver's
 * non-clock inputs followed back through in-routing registers.
 */
#include "apply/vesk_apply_dump.h"

#include <deque>

#include "apply/vesk_apply.h"
#include "cdb/cdb_atom_node.h"
#include "cut/cut_atom_util.h"
#include "dev/dmgr_utility.h"
#include "dev/vimo_util.h"
#include "diag/vesk_verilog.h"
#include "h/vesk_design.h"
#include "sta/sta.h"
#include "timing/vesk_tdb_api.h"

namespace {

// A location index read as an int below -1 is a routing element: -2 is one, while -1 and 0 are
// not.
bool is_routing_element(unsigned gid) { return static_cast<int>(gid) < -1; }

}  // namespace

VESK_SOLN_DUMP::VESK_SOLN_DUMP(int depth) : m_depth(depth) {}

VESK_SOLN_DUMP::~VESK_SOLN_DUMP() = default;

void VESK_APPLY::dump_soln_verilog(VESK_APPLY_SOLN* soln) { m_soln_dumper->dump_golden(soln); }

void VESK_SOLN_DUMP::append(CDB_ATOM_NODE* atom) {
  m_atoms.push_back(atom);
  // Once a clock is found, no other atom is searched; within one atom, the last clock-network
  // input wins.
  if (m_clock || atom->is_lcell_comb()) return;
  const VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    if (TDB_NODE* node = tdb->get_iterm_node(iterm); node && sta_is_node_in_clock_network(node))
      m_clock = iterm->get_source(CDB_TRAVERSE::FLATTEN);
}

void VESK_SOLN_DUMP::append_scratch() {
  for (CDB_ATOM_NODE* atom : m_scratch) append(atom);
  m_scratch.clear();
}

// A breadth-first walk from the load: the start atom is always added, while a reached atom is
// added and followed on through its register output's loads only when it is an in-routing register
// outside a LAB.
void VESK_SOLN_DUMP::collect_vimo_sinks(CDB_ATOM_ITERM* start) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  const VIMO::UTIL vimo(DMGR_UTILITY::get_current_device());
  m_scratch.push_back(start->get_my_node());
  std::deque<CDB_ATOM_ITERM*> queue{start};
  while (!queue.empty()) {
    CDB_ATOM_ITERM* iterm = queue.front();
    queue.pop_front();
    CDB_ATOM_NODE* atom = iterm->get_my_node();
    const unsigned gid = atom->get_location_index();
    if (!vimo.is_vimo(gid, design->m_route_info, design->m_place_info) || vimo.is_lab_vimo(gid, design->m_place_info))
      continue;
    if (iterm != start) m_scratch.push_back(atom);
    if (const CDB_ATOM_OTERM* out = atom->get_output_term_by_type(DB_REG_OUT))
      for (CDB_ATOM_ITERM* load : out->fanout()) queue.push_back(load);
  }
}

void VESK_SOLN_DUMP::dump_golden(const VESK_APPLY_SOLN* soln) {
  if (m_vlog) MSG_INTERNAL_ERROR::report("!m_vlog", "VESK", __FILE__, __LINE__);
  m_atoms.clear();
  m_scratch.clear();
  m_clock = nullptr;
  CDB_ATOM_NODE* driver = soln->m_oterm->get_my_node();
  append(driver);
  // The loads are skipped only when the solution's sink sits on the driver atom itself.
  if (!soln->m_iterm || driver != soln->m_iterm->get_my_node()) {
    for (CDB_ATOM_ITERM* load : soln->m_oterm->fanout(CDB_TRAVERSE::FLATTEN)) {
      collect_vimo_sinks(load);
      append_scratch();
    }
  }
  if (driver->is_ff() || driver->is_lcell_comb()) {
    for (const CDB_ATOM_ITERM* iterm : driver->iterms()) {
      if (iterm->get_port_type() == DB_CLOCK) continue;
      const CDB_ATOM_OTERM* source = iterm->get_source();
      if (!source) continue;
      CDB_ATOM_NODE* atom = source->get_my_node();
      m_scratch.push_back(atom);
      if (is_routing_element(atom->get_location_index())) {
        // Back through the in-routing registers that feed it.
        bool first = true;
        // The first step back follows the flattened source and later steps the local one. The walk
        // stops at the first register that is not vimo-marked or that has a location of 0 or more.
        for (const CDB_ATOM_ITERM* data = atom->get_input_term_by_type(DB_DATA_IN); data; first = false) {
          const CDB_ATOM_OTERM* back = data->get_source(first ? CDB_TRAVERSE::FLATTEN : CDB_TRAVERSE::LOCAL);
          CDB_ATOM_NODE* reg = back ? back->get_my_node() : nullptr;
          if (!reg || !CUT_ATOM_UTIL::is_vimo_marked_reg(reg) || static_cast<int>(reg->get_location_index()) >= 0)
            break;
          m_scratch.push_back(reg);
          data = reg->get_input_term_by_type(DB_DATA_IN);
        }
      }
      append_scratch();
    }
  }
  m_vlog = std::make_unique<VESK_VERILOG>(m_atoms, static_cast<unsigned>(m_depth), "finalize", "apply", m_clock);
  m_vlog->write("golden", "soln_golden", &m_channel);
}

// Without an open dump there is nothing to finish; either way the dumper is released for the next
// try.
void VESK_SOLN_DUMP::finish(bool accepted) {
  if (!m_vlog) return;
  if (accepted)
    m_vlog->write("improved", "soln_improved", &m_channel);
  else
    m_vlog->remove_files();
  m_vlog.reset();
}
