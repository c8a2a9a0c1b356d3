/*
 * Holds the incr_route settings and the VESK_INCR_ROUTE generator. vesk_read_incr_route_options
 * loads the two module-wide values from the configuration, and the constructor reads the
 * per-generator switches once. create_driver screens a connection and returns a fresh
 * VESK_APPLY_DRIVER only when every check passes. generate then appends, in a fixed order, each
 * solution whose own preconditions hold for that driver, handing the generator's message level and
 * mode flags to the solutions it creates.
 */
#include "postroute/vesk_incr_route_trick.h"

#include <vector>

#include "apply/vesk_apply.h"
#include "apply/vesk_apply_driver.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "design/vesk_node_kind.h"
#include "h/vesk_amu.h"
#include "h/vesk_atom_attr.h"
#include "h/vesk_design.h"
#include "h/vesk_strategy.h"
#include "irtm/vesk_reschedulable.h"
#include "irtm/vesk_reschedule_soln.h"
#include "dev/dygr_place_info.h"
#include "postroute/vesk_alm_ff_forward.h"
#include "postroute/vesk_change_driver.h"
#include "postroute/vesk_incr_route_checks.h"
#include "postroute/vesk_incr_route_soln.h"
#include "postroute/vesk_lab_vimo_backward.h"
#include "postroute/vesk_resyn_reroute.h"
#include "postroute/vesk_rotate_reroute.h"
#include "redb/cdb_re_routing.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "timing/vesk_tdb_api.h"

// These serve as defaults until vesk_read_incr_route_options runs, and the same values are its
// configuration fallbacks.
int vesk_ir_max_fanout = 16;
float vesk_ir_stress_factor = 0.95f;

void vesk_read_incr_route_options() {
  vesk_ir_max_fanout = cfg_get_int_value("vesk_ir_max_fanout", 16);
  vesk_ir_stress_factor = static_cast<float>(cfg_get_double_value("vesk_ir_stress_factor", 0.95));
  // Also loads the ALM register forward settings, so one call reads both sets.
  vesk_read_alm_ff_forward_options();
}

namespace {
// An in-routing register in a LAB input slot, in the driver's netlist.
bool is_lab_slot_register(const CDB_ATOM_NODE* sink, const CDB_ATOM_NODE* driver) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  if (!design->is_vimo_reg(sink) || sink->get_parent_netlist() != driver->get_parent_netlist()) return false;
  // A negative location index is refused before it is used as an unsigned place-block id.
  const int gid = static_cast<int>(sink->get_location_index());
  if (gid < 0) return false;
  const DYGR_PLACE_BLOCK* block = design->m_place_info->get_place_block(static_cast<unsigned>(gid));
  LAB::LAB_SUBLOCATION_INFO info{};
  // The sublocation is found from the block's z, and only the two accepted type values qualify.
  return block && VESK_AMU::Get()->find_lab_sublocation(block->get_z(), info) && (info.type == 2 || info.type == 3);
}
}  // namespace

// Each switch is read once here and kept in a member for the generator's lifetime. The Vimo switch
// falls back to whether the design's strategy is VESK_POST_ROUTE.
VESK_INCR_ROUTE::VESK_INCR_ROUTE()
    : m_vimo(cfg_is_on("vesk_incr_route_vimo", VESK_DESIGN::Get()->m_strategy == VESK_POST_ROUTE)),
      m_shared_iterms(cfg_is_on("vesk_incr_route_shared_iterms", true)),
      m_rotate_and_reroute(cfg_is_on("vesk_incr_route_rotate_and_reroute", true)),
      m_msg_level(cfg_is_on("vesk_incr_route_debug_msg", false) ? 2 : 3),
      m_resyn_and_reroute(cfg_is_on("vesk_incr_route_resyn_and_reroute", false)),
      m_change_driver(cfg_is_on("vesk_incr_route_change_driver", false)),
      m_alm_ff_only_retime(cfg_is_on("vesk_enable_alm_ff_only_retime", false)) {}

// Checks run from the terminal flags outward to routing, timing and don't-touch data. The returned
// driver is created empty, and neither oterm nor iterm is stored in it here.
VESK_APPLY_DRIVER* VESK_INCR_ROUTE::create_driver(VESK_APPLY* /*engine*/, CDB_ATOM_OTERM* oterm,
                                                 CDB_ATOM_ITERM* iterm) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  const VESK_TDB_API* tdb = design->m_tdb_api.get();
  const CDB_ATOM_NODE* driver = oterm->get_my_node();
  const CDB_ATOM_NODE* sink = iterm->get_my_node();
  if (iterm->is_used_as(DB_CLOCK)) return nullptr;
  if (oterm->is_global() || iterm->is_global()) return nullptr;
  if (sink == driver) return nullptr;
  if (!sink->is_modifiable() || !driver->is_modifiable()) return nullptr;
  if (!m_vimo && (design->is_vimo_reg(sink) || design->is_vimo_reg(driver))) return nullptr;
  const CDB_RE_ROUTING* routing = VESK_AMU::Get()->m_routing;
  // A sink index of -1, or no routing object at all, rejects the connection.
  if (!routing || routing->get_sink_index(iterm) == -1) return nullptr;
  TDB_NODE* node = tdb->m_tdb_netlist->get_tdb_node_from_oterm(oterm);
  if (!node || sta_is_node_in_clock_network(node)) return nullptr;
  VESK_TDB_API::TIMING_DONT_TOUCH_REASON reason{};
  // Either end marked in the don't-touch table rejects the connection. Without that table the
  // check is skipped.
  if (tdb->m_dont_touch && (tdb->m_dont_touch->get(driver, reason) || tdb->m_dont_touch->get(sink, reason)))
    return nullptr;
  if (vesk_is_pr_created_lut(driver) || vesk_is_pr_created_lut(sink)) return nullptr;
  return new VESK_APPLY_DRIVER();
}

void VESK_INCR_ROUTE::generate(VESK_APPLY* /*engine*/, VESK_APPLY_DRIVER* driver, std::vector<VESK_APPLY_SOLN*>& out) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  const CDB_ATOM_NODE* d = driver->m_driver_oterm->get_my_node();
  const CDB_ATOM_NODE* s = driver->m_sink_iterm->get_my_node();
  // Registers move along routed nets only where the routing has slots.
  const bool reschedule = m_vimo && design->m_vimo_family;
  if (reschedule && vesk_is_reschedulable_ff_input(driver->m_sink_iterm))
    out.push_back(new VESK_RESCHEDULE_VIMO_BACKWARD_SOLN(m_msg_level));
  if (reschedule && vesk_is_reschedulable_ff_output(driver->m_driver_oterm, false))
    out.push_back(new VESK_RESCHEDULE_VIMO_FORWARD_SOLN(m_msg_level));
  // Plain incremental reroute is offered when the sink is a Vimo register, or when the driver does
  // not sit in a register element location.
  if (design->is_vimo_reg(s) || !design->is_register_element_location(static_cast<int>(d->get_location_index())))
    out.push_back(new VESK_INCR_ROUTE_SOLN(m_msg_level, m_vimo, m_shared_iterms));
  if (reschedule && is_lab_slot_register(s, d)) out.push_back(new VESK_REROUTE_AND_RESCHEDULE_LAB_VIMO_BACKWARD_SOLN(m_msg_level));
  const int port = driver->m_sink_iterm->get_port_type();
  // Rotation needs a LUT sink read on a data port. The last rotatable port depends on the LUT
  // mode: DATAF for extended, DATAC for arithmetic, DATAE otherwise. For example, an arithmetic
  // LUT read on DATAD gets no rotation.
  if (m_rotate_and_reroute && s->is_lcell_comb() && port >= DB_DATAA) {
    const VESK_LUT_MODE mode = vesk_lut_mode(s);
    const int last = mode == VESK_LUT_MODE::EXTENDED ? DB_DATAF : mode == VESK_LUT_MODE::ARITH ? DB_DATAC : DB_DATAE;
    if (port <= last) out.push_back(new VESK_ROTATE_AND_REROUTE_SOLN(m_msg_level));
  }
  // The check fills dup_only, and the value is passed to the solution, which then only duplicates
  // the driver.
  bool dup_only = false;
  if (m_resyn_and_reroute && vesk_can_resyn_and_reroute(driver, dup_only))
    out.push_back(new VESK_RESYN_AND_REROUTE_SOLN(m_msg_level, dup_only));
  // The list found here is handed to the change-driver solution's constructor, and the solution is
  // offered only when the list is non-empty.
  std::vector<VESK_CHANGE_DRIVER_CANDIDATE> candidates;
  if (m_change_driver && vesk_find_equivalent_drivers(driver, candidates))
    out.push_back(new VESK_CHANGE_DRIVER_SOLN(candidates, m_msg_level));
  if (m_alm_ff_only_retime && vesk_is_reschedulable_ff_output(driver->m_driver_oterm, true))
    out.push_back(new VESK_RESCHEDULE_ALM_FF_FORWARD_SOLN(m_msg_level));
}
