/*
 * Screens each driver handed over by the apply engine and, for the drivers it keeps, fills a list
 * with the post-route solution objects that the enabled switches ask for. The constructor reads
 * every switch once, so create_driver and generate work from those stored values and not from
 * later changes to the configuration. create_driver declines by returning null; generate looks at
 * the fan-in of the driver's output-term atom to decide which placement solutions to add. Every
 * solution gets a pointer to the engine's WNS map, and the rotation solutions also share the
 * attempt record held by this generator.
 */
#include "dup/vesk_pr_mdup.h"

#include "apply/vesk_apply.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "cut/cut_atom_util.h"
#include "dev/dev_family.h"
#include "design/vesk_node_kind.h"
#include "dup/vesk_pr_mdup_reg.h"
#include "dup/vesk_pr_mdup_soln.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "h/vesk_strategy.h"
#include "redb/cdb_re_routing.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

namespace {

// The operation code placed in the don't-touch request that create_driver sends to the design.
constexpr int OP_DUPLICATE = 7;

// True when any input's flattened source is a vimo register to the design, or any flattened load
// of any output is a vimo-marked or fixed register. Inputs and loads are tested differently: a
// source is checked only with is_vimo_reg, a load only with the two register tests. Inputs with no
// source are skipped.
bool touches_vimo_register(const CDB_ATOM_NODE* atom) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
    const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    if (source && design->is_vimo_reg(source->get_my_node())) return true;
  }
  for (const CDB_ATOM_OTERM* oterm : atom->oterms())
    for (const CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN)) {
      const CDB_ATOM_NODE* sink = load->get_my_node();
      if (CUT_ATOM_UTIL::is_vimo_marked_reg(sink) || vesk_is_fixed_register(sink)) return true;
    }
  return false;
}

}  // namespace

// Message level 2 when the matching debug switch is on, else 3. Without a setting, ALM rotation is
// on only for DEV_FAMILY_MORROWDALE, placement adjustment only for every other family, and the two
// vimo switches only under the VESK_POST_ROUTE strategy.
VESK_PR_MDUP::VESK_PR_MDUP()
    : m_allow_vimo_connected_atoms(cfg_is_on("vesk_pr_mdup_allow_vimo_connected_atoms", true)),
      m_msg_level(cfg_is_on("vesk_pr_mdup_debug_msg", false) ? 2 : 3),
      m_alm_rot_msg_level(cfg_is_on("vesk_pr_alm_rot_debug_msg", false) ? 2 : 3),
      m_alm_rot(cfg_is_on("vesk_pr_alm_rot", VESK_DESIGN::Get()->get_family() == DEV_FAMILY_MORROWDALE)),
      m_placement_adjustment(
          cfg_is_on("vesk_pr_placement_adjustment", VESK_DESIGN::Get()->get_family() != DEV_FAMILY_MORROWDALE)),
      m_reg_dup_to_vimo(cfg_is_on("vesk_pr_reg_dup_to_vimo", VESK_DESIGN::Get()->m_strategy == VESK_POST_ROUTE)),
      m_reg_move_to_vimo(cfg_is_on("vesk_pr_reg_move_to_vimo", VESK_DESIGN::Get()->m_strategy == VESK_POST_ROUTE)),
      m_reg_dup_to_alm_reg(cfg_is_on("vesk_pr_reg_dup_to_alm_reg", false)),
      m_reg_dup_fanout_threshold(cfg_get_int_value("vesk_pr_reg_dup_to_alm_reg_fanout_threshold", 100)),
      m_max_sesig_fanout(cfg_get_int_value("vesk_pr_mdup_max_sesig_fanout", 5000)) {}

// Tests run roughly from cheapest to costliest, and the first failure returns null. A driver that
// passes gets an empty VESK_APPLY_DRIVER. The engine argument is not used.
VESK_APPLY_DRIVER* VESK_PR_MDUP::create_driver(VESK_APPLY* /*engine*/, CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  CDB_ATOM_NODE* atom = oterm->get_my_node();
  if (!atom->is_lcell_comb() && !atom->is_ff()) return nullptr;
  int x = 0, y = 0;
  // Only the existence of an eplace location matters; x and y are not read afterwards.
  if (!atom->get_eplace_location(x, y)) return nullptr;
  if (vesk_is_arith_lcell(atom)) return nullptr;
  VESK_MOD_CHECK request;
  request.op = OP_DUPLICATE;
  // Every check the request offers is switched on, and the timing don't-touch is made strict, so
  // any of them can veto the duplicate.
  request.check_slm = request.check_a2c = request.check_vimo = request.check_bypassed = true;
  request.strict_timing_dont_touch = true;
  if (design->cannot_modify_node(atom, request)) {
    vesk_print_message(m_msg_level, "Skipping atom %d due to Dont touch", atom->get_id());
    return nullptr;
  }
  // An unrouted loop that is no better than the register's output gains
  // nothing from moving the register.
  if (atom->is_ff() && iterm && iterm->get_my_node() == atom && !vesk_is_bypassed_ff(atom)) {
    const CDB_RE_ROUTING* routing = VESK_AMU::Get()->m_routing;
    // With no routing database, or when the sink has no index in it, the input counts as unrouted;
    // a routed self-loop skips the slack test.
    if (!routing || routing->get_sink_index(iterm) == -1) {
      const VESK_TDB_API* tdb = design->m_tdb_api.get();
      // Example: input slack -50 and output slack -30 gives -50 <= -30, so the atom is declined;
      // input slack -10 against output -30 goes on.
      if (tdb->get_iterm_worst_slack(iterm) <= tdb->get_oterm_worst_slack(oterm)) return nullptr;
    }
  }
  // The default allows vimo-connected atoms, so this walk of inputs and loads runs only when the
  // switch is off.
  if (!m_allow_vimo_connected_atoms && touches_vimo_register(atom)) return nullptr;
  return new VESK_APPLY_DRIVER();
}

// Appends in a fixed order, so callers see vimo duplication, vimo move, placement adjustment, ALM
// register duplication and ALM rotation, each only when its switch is on and for the two placement
// ones only when the fan-in test below agrees.
void VESK_PR_MDUP::generate(VESK_APPLY* engine, VESK_APPLY_DRIVER* driver, std::vector<VESK_APPLY_SOLN*>& out) {
  VESK_WNS_MAP* map = &engine->m_wns_map;
  if (m_reg_dup_to_vimo) out.push_back(new VESK_PR_VIMO_DUP_SOLN(m_msg_level, map));
  if (m_reg_move_to_vimo)
    out.push_back(new VESK_PR_VIMO_MOVE_SOLN(m_msg_level, map, cfg_get_int_value("vesk_pr_vimo_move_fanout_limit", 40)));
  if (m_placement_adjustment || m_reg_dup_to_alm_reg) {
    const VESK_DESIGN* design = VESK_DESIGN::Get();
    const CDB_ATOM_NODE* atom = driver->m_driver_oterm->get_my_node();
    bool adjust = true, high_fanout = false;
    for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
      const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
      // Inputs without a source and global inputs count toward neither the secondary-signal test
      // nor the fanout threshold.
      if (!source || iterm->is_global()) continue;
      const int count = source->count_flatten_fanouts();
      const int port = iterm->get_port_type();
      // A move drags a large secondary signal's routing along: no adjustment,
      // and the inputs after it are not looked at.
      if ((port == DB_ENA || port == DB_SCLR) && count > m_max_sesig_fanout) {
        vesk_print_message(m_msg_level, "Skipping atom %d becuase %s is driven by high fanout %d\n", atom->get_id(),
                           design->get_iterm_name(iterm).c_str(), count);
        adjust = false;
        break;
      }
      // The threshold is inclusive: with the default 100, a source with exactly 100 flattened
      // fanouts sets high_fanout.
      if (count >= m_reg_dup_fanout_threshold) high_fanout = true;
    }
    if (m_placement_adjustment && adjust) out.push_back(new VESK_PR_MDUP_SOLN(map, m_msg_level));
    if (m_reg_dup_to_alm_reg && high_fanout) out.push_back(new VESK_PR_REG_DUP_SOLN(map, m_msg_level));
  }
  // The attempts record lives in the generator, so what one rotation learned stays visible to the
  // rotations generated for later drivers.
  if (m_alm_rot) out.push_back(new VESK_PR_ALM_ROT_SOLN(map, &m_alm_rot_attempts, m_alm_rot_msg_level));
}
