/*
 * Hooks DSP register unpacking into the post-route apply engine. create_driver gives a driver only
 * when the trick is enabled and a distinct source and sink include a DSP; generate adds one
 * solution for it. The solution's implement opens a change, then tries the commands from
 * vesk_dsp_unpack_commands in order, each with a fresh DSP packer sharing one reporter, modifier
 * and WNS map, and returns at the first that unpacks and passes implement_and_check.
 */
#include "regpack/vesk_dsp_unpack.h"

#include <memory>

#include "apply/vesk_apply_driver.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "regpack/regpack_packer.h"
#include "regpack/vesk_regpack_modifier.h"
#include "regpack/vesk_regpack_reporter.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "util/vesk_profile.h"
#include "vcm/vcm_types.h"
#include "ztl/ztl_int_set.h"

// Only DSP ends get a command: a DSP source alone gives {source, 1}, a DSP sink alone {sink, 0},
// and two DSPs give both, ordered by a setting read once per process because it is static.
std::vector<VESK_DSP_UNPACK_COMMAND> vesk_dsp_unpack_commands(CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink) {
  const bool src_mac = source && source->is_mac(), dst_mac = sink && sink->is_mac();
  if (!src_mac && !dst_mac) MSG_INTERNAL_ERROR::report("src_node->is_mac() || dst_node->is_mac()", "VESK", __FILE__, __LINE__);
  if (!dst_mac) return {{source, 1}};
  if (!src_mac) return {{sink, 0}};
  static const bool prefer_source = cfg_is_on("vesk_dsp_unpack_trick_prefer_src_node", true);
  if (prefer_source) return {{source, 1}, {sink, 0}};
  return {{sink, 0}, {source, 1}};
}

VESK_DSP_UNPACK_TRICK::VESK_DSP_UNPACK_TRICK() : m_enabled(cfg_is_on("vesk_enable_dsp_unpack_post_route", false)) {
  m_mi = 0;
  m_not_bob = true;
  m_ma = 0;
}

VESK_APPLY_DRIVER* VESK_DSP_UNPACK_TRICK::create_driver(VESK_APPLY*, CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm) {
  if (!m_enabled || !oterm || !iterm) return nullptr;
  const CDB_ATOM_NODE* source = oterm->get_my_node();
  const CDB_ATOM_NODE* sink = iterm->get_my_node();
  if (source == sink || (!source->is_mac() && !sink->is_mac())) return nullptr;
  return new VESK_APPLY_DRIVER();
}

void VESK_DSP_UNPACK_TRICK::generate(VESK_APPLY*, VESK_APPLY_DRIVER*, std::vector<VESK_APPLY_SOLN*>& out) {
  out.push_back(new VESK_DSP_UNPACK_SOLN());
}

bool VESK_DSP_UNPACK_SOLN::implement() {
  VESK_PROFILE_SCOPE bin("VESK_DSP_UNPACK_SOLN::implement", "VESK");
  begin_change(nullptr, true);
  VESK_DESIGN* design = VESK_DESIGN::Get();
  VCM_ATOM_PARAM_MOD param_mod;
  CUT_MAC_UNIFIED_UTIL mac_util(&param_mod);
  ZTL_INT_SET_T<unsigned> changed;
  VESK_WNS_MAP wns_map;
  design->m_tdb_api->get_wns_map(wns_map);
  auto reporter = std::make_shared<VESK_RP::REPORTER>(design->m_fitcc_env, &mac_util, &changed, false);
  auto modifier = std::make_shared<VESK_RP::VCM_NETLIST_MODIFIER>(VESK_AMU::Get(), &mac_util, &wns_map);
  const auto family = DEV_FAMILY_ENUM(design->get_family());
  for (const auto& [dsp, direction] : vesk_dsp_unpack_commands(m_oterm->get_my_node(), m_iterm->get_my_node())) {
    REGPACK::DSP_REGISTER_PACKER_ARGS args(dsp, family, reporter);
    args.set_mac_util(&mac_util);
    args.set_netlist_modifier(modifier);
    auto packer = REGPACK::PACKER::create_dsp_packer(args);
    // The area is the modifier's count growth across this command: 12 before and 15 after give 3.
    const int created_before = modifier->created();
    int status = 0;
    if (direction == 1)
      status = packer->unpack_outputs();
    else if (direction == 0)
      status = packer->unpack_inputs();
    else
      MSG_INTERNAL_ERROR::report("Bad DSP unpack command", "VESK", __FILE__, __LINE__);
    if (status != 0) {
      vesk_print_message(2, "DspUnpackFailed[%8d]: Unpacker Failed - %d", int(dsp->get_id()), status);
      // A failed unpack rolls back to the checkpoint and the next command is tried.
      restore_checkpoint();
      continue;
    }
    m_area = modifier->created() - created_before;
    VCM_IMPLEMENT_ARGS request;
    // The first command that implements and passes the checks returns true; otherwise the area is
    // cleared before the next try.
    if (implement_and_check(nullptr, &request, nullptr, nullptr)) return true;
    m_area = 0;
  }
  // Only an implementation puts the disconnect flag back.
  VESK_AMU::Get()->m_vcm_disconnect_mode = m_saved_disconnect_flag;
  return false;
}
