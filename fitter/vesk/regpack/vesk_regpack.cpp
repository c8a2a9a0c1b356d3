// The register-packing pass: settings, the once-per-process run and the
// engine flow (candidates, per-DSP unpacking in two rounds, port mapping).
#include "regpack/vesk_regpack.h"

#include <algorithm>
#include <map>
#include <string>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "core/vesk_flow.h"
#include "cut/cut_block_util.h"
#include "cut/cut_legality.h"
#include "dev/dev_family.h"
#include "ffv/ffv.h"
#include "fitapi/fitapi_msgs.h"
#include "fitcc/fitcc_env.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "h/vesk_strategy.h"
#include "regpack/regpack_packer.h"
#include "regpack/vesk_regpack_modifier.h"
#include "regpack/vesk_regpack_reporter.h"
#include "skew/vesk_racad.h"
#include "sta/sta.h"
#include "tdc/tdc_incr.h"
#include "timing/vesk_tdb_api.h"
#include "u2b2/u2b2.h"
#include "util/vesk_message.h"
#include "util/vesk_profile.h"
#include "util/vesk_settings.h"

namespace {

// Set by the first run; later calls of the pass in the process do nothing.
bool regpack_ran = false;

// Operation code put in the modification check made for each DSP in collect_candidates.
constexpr int MOD_OP_REGPACK = 39;

bool regpack_family(int family) { return family == DEV_FAMILY_VARNEL || family == DEV_FAMILY_MORROWDALE; }

// Passing null messages asks for the verdict alone.
bool legality_check(const CDB_ATOM_NETLIST* netlist, std::vector<std::string>* messages) {
  return cut_legality_check_atom_netlist(VESK_DESIGN::Get()->get_family(),
                                         cut_get_drc_detail_message_limit_from_global_namespace(), netlist, false,
                                         true, false, {}, messages);
}

}  // namespace

void vesk_regpack_reset_for_tests() { regpack_ran = false; }

bool vesk_regpack_check_legality(CDB_ATOM_NETLIST* netlist) { return legality_check(netlist, nullptr); }

// m_mac_util is built on m_param_mod's pointer, which works because the header declares
// m_param_mod first and members initialise in declaration order.
VESK_REGPACK::VESK_REGPACK(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain)
    : VESK_ALGORITHM_BASE(flow, domain, "Flow RegPack"),
      m_param_mod(std::make_unique<VCM_ATOM_PARAM_MOD>()),
      m_mac_util(std::make_unique<CUT_MAC_UNIFIED_UTIL>(m_param_mod.get())),
      m_input_ports(std::begin(CUT_MAC_INPUT_PORT_TYPES), std::end(CUT_MAC_INPUT_PORT_TYPES)),
      m_output_ports(std::begin(CUT_MAC_OUTPUT_PORT_TYPES), std::end(CUT_MAC_OUTPUT_PORT_TYPES)) {
  VESK_DESIGN* design = VESK_DESIGN::Get();
  m_forced_legality_check = cfg_is_on("vesk_regpack_forced_legality_check", false);
  m_dump_netlist = cfg_is_on("vesk_regpack_dump_netlist", false);
  m_allow_vcc_unpacking = cfg_is_on("vesk_regpack_allow_vcc_unpacking", true);
  m_verification = cfg_is_on("vesk_regpack_verification", false);
  // A negative window would switch its side off without a word.
  m_input_threshold = vesk_non_negative_setting("vesk_regpack_input_threshold", 1000);
  m_output_threshold = vesk_non_negative_setting("vesk_regpack_output_threshold", 1000);
  init_fmax_thresholds();
  // This family gets four more input ports on top of the shared table.
  if (design->get_family() == DEV_FAMILY_MORROWDALE)
    m_input_ports.insert(m_input_ports.end(), {DB_MAC_CX, DB_MAC_CY, DB_MAC_DX, DB_MAC_DY});
  // The reporter is given the address of m_modified_atoms, the set update_port_mapping later
  // reads.
  m_reporter = std::make_shared<VESK_RP::REPORTER>(design->m_fitcc_env, m_mac_util.get(), &m_modified_atoms, true);
  m_modifier = std::make_shared<VESK_RP::NETLIST_MODIFIER>(VESK_AMU::Get(), m_mac_util.get());
}

VESK_REGPACK::~VESK_REGPACK() = default;

// The flag is set only after all four gates pass, so a call refused by a setting or family leaves
// later calls free to run; once set, every later call returns true at once, whichever flow ran.
bool VESK_REGPACK::run() {
  if (!cfg_is_on("vesk_regpack", false) || regpack_ran) return true;
  if (!regpack_family(VESK_DESIGN::Get()->get_family())) return true;
  if (!cfg_is_on("vesk_dsp_regpack", true)) return true;
  VESK_PROFILE_SCOPE bin("VESK REGPACK", "VESK");
  regpack_ran = true;
  if (cfg_is_on("vesk_regpack_use_new_flow", true)) return run_engine_flow();
  run_inhouse_flow();
  return true;
}

void VESK_REGPACK::dump_netlist(const char* file) const {
  if (m_dump_netlist) VESK_DESIGN::Get()->dump_atom_netlist(file);
}

void VESK_REGPACK::mark_modified(const CDB_ATOM_NODE* atom) { vesk_regpack_mark_modified(m_modified_atoms, atom); }

// No verifier without verification on or without candidates; the last argument is 5 under strategy
// 32 and 2 otherwise, and a missing flow counts as strategy 0.
std::unique_ptr<FITTER::FFV::FITTER_SUBSTAGE_VERIFIER> VESK_REGPACK::create_verifier(bool has_candidates) const {
  if (!m_verification || !has_candidates) return nullptr;
  const int strategy = m_flow ? m_flow->strategy() : 0;
  return std::make_unique<FITTER::FFV::FITTER_SUBSTAGE_VERIFIER>("reg_unpack", vesk_stage_title(strategy),
                                                                 strategy == 32 ? 5 : 2);
}

// Returns at once unless the forced check is on and the netlist fails; then warns for each DSP the
// utility finds illegal, prints at most the message limit and raises the internal error.
void VESK_REGPACK::require_legality(CDB_ATOM_NETLIST* netlist) const {
  if (!m_forced_legality_check) return;
  std::vector<std::string> messages;
  if (legality_check(netlist, &messages)) return;
  // Say what the unpacking left illegal before the error ends the run.
  for (const CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    std::string why;
    if (atom->is_mac() && !m_mac_util->is_legal(atom, &why))
      msg_warning("VESK", vesk_format("Illegal DSP after register unpacking: %s (%s)", atom->get_name().c_str(),
                                      why.c_str()).c_str());
  }
  // A negative limit clamps to 0 and prints no messages instead of wrapping to a huge size_t.
  const size_t limit = size_t(std::max(0, cut_get_drc_detail_message_limit_from_global_namespace()));
  for (size_t i = 0; i < messages.size() && i < limit; ++i) msg_warning("VESK", messages[i].c_str());
  MSG_INTERNAL_ERROR::report("check_legality(netlist)", "VESK", __FILE__, __LINE__);
}

// Timing is prepared only inside unpack_candidates, so a design with no candidate never updates
// timing; the result is always true.
bool VESK_REGPACK::run_engine_flow() {
  vesk_print_message(2, "SYN_TAG: Start VESK DSP register unpacking");
  m_modified_atoms.clear();
  dump_netlist("pre_vesk_reg_pack_netlist.atom");
  CDB_ATOM_NETLIST* netlist = VESK_DESIGN::Get()->m_atom_netlist;
  const std::vector<CDB_ATOM_NODE*> candidates = collect_candidates(netlist);
  auto verifier = create_verifier(!candidates.empty());
  dump_netlist("post_vesk_reg_pack_stage_1_netlist.atom");
  const int unpacked = candidates.empty() ? 0 : unpack_candidates(candidates);
  // Runs even with no candidate, so the legality check, port mapping and closing message always
  // happen.
  finish_run(netlist, unpacked, candidates.size(), verifier);
  return true;
}

void VESK_REGPACK::finish_run(CDB_ATOM_NETLIST* netlist, int unpacked, size_t candidates,
                              std::unique_ptr<FITTER::FFV::FITTER_SUBSTAGE_VERIFIER>& verifier) {
  dump_netlist("post_vesk_reg_pack_stage_2_netlist.atom");
  require_legality(netlist);
  update_port_mapping();
  if (unpacked > 0) {
    vesk_print_message(2, "Printing VESK unpacking report");
    vesk_regpack_print_report(*m_reporter);
  }
  // Ended explicitly here, after port mapping and the report and before the closing messages.
  verifier.reset();
  if (unpacked == 0) say_why_nothing_was_unpacked(netlist, candidates);
  vesk_print_message(2, "SYN_TAG: Finish VESK DSP register unpacking. Unpacked %d DSPs out of %zu candidates",
                     unpacked, candidates);
}

// Each DSP counts under its recorded reason, or the default text when it has no status or an empty
// reason: two blocks, one candidate and no statuses read "2 DSP blocks, 1 candidate; margins
// outside the window or no stage to move: 2".
void VESK_REGPACK::say_why_nothing_was_unpacked(CDB_ATOM_NETLIST* netlist, size_t candidates) const {
  // The reasons the blocks were recorded with, by how many blocks.
  std::map<std::string, int> reasons;
  int blocks = 0;
  for (const CDB_ATOM_NODE* node : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    if (!node->is_mac()) continue;
    ++blocks;
    const VESK_RP::REPORTER::STATUS* status = m_reporter->find_status(node);
    const std::string why = status ? vesk_regpack_reason_text(status->statuses) : "";
    ++reasons[why.empty() ? "margins outside the window or no stage to move" : why];
  }
  // A single block or candidate drops the plural s; with no blocks the reason list stays empty.
  std::string text = blocks == 0 ? "the design has no DSP block"
                                 : vesk_format("%d DSP block%s, %zu candidate%s", blocks, blocks == 1 ? "" : "s",
                                               candidates, candidates == 1 ? "" : "s");
  for (const auto& [why, count] : reasons) text += vesk_format("; %s: %d", why.c_str(), count);
  FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_REGPACK_NONE(text.c_str());
}

// RACAD is applied only when not yet applied and a manager exists, skew-based when
// flow_call_global_skew_opt is on; pending changes are committed before the incremental update,
// and the clock periods are read after it.
void VESK_REGPACK::prepare_timing() {
  if (!vesk_racad_applied && vesk_racad_mgr())
    vesk_apply_racad(cfg_is_on("flow_call_global_skew_opt", false) ? VESK_RACAD_SKEW_BASED : VESK_RACAD_RTM_UTILITY,
                     true);
  VESK_DESIGN::Get()->m_tdb_api->commit_changes();
  sta_increm_update_timing();
  fill_clock_periods();
}

// The first failing test names the reason: don't-touch, pre-routed connections, more than one
// clock, clock enables (only for a clock-enable parameter type), no LUT neighbours. A block
// passing all asks a packer about each side with LUTs; either side succeeding makes it a
// candidate, else both side statuses are recorded.
std::vector<CDB_ATOM_NODE*> VESK_REGPACK::collect_candidates(CDB_ATOM_NETLIST* netlist) {
  VESK_DESIGN* design = VESK_DESIGN::Get();
  VESK_MOD_CHECK request;
  request.op = MOD_OP_REGPACK;
  request.check_slm = request.check_a2c = request.check_vimo = request.check_bypassed = true;
  std::vector<CDB_ATOM_NODE*> candidates;
  for (CDB_ATOM_NODE* node : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    if (!node->is_mac()) continue;
    // The report gives each refused block its reason.
    const auto reject = [&](int status, const char* text) {
      vesk_print_message(2, "%s", text);
      // Refusals are recorded with flag 1; accepted unpacks in unpack_candidates record flag 0
      // with status 0.
      m_reporter->record_dsp_status(node, 1, status);
    };
    const bool has_in = has_lut_inputs(node), has_out = has_lut_outputs(node);
    if (design->cannot_modify_node(node, request)) {
      reject(REGPACK::STATUS_DONT_TOUCH, "Rejected: MAC cannot be modified");
    } else if (vesk_regpack_has_prerouted_connections(node)) {
      reject(REGPACK::STATUS_PREROUTED_CONNECTIONS, "Rejected: has pre-routed connections");
    } else if (!vesk_regpack_has_single_clock(node, *m_mac_util)) {
      reject(REGPACK::STATUS_MISMATCHED_CLOCKS, "Rejected: multiple clocks");
    } else if (m_mac_util->get_mac_clk_param_type(node) == CUT_MAC_CLK_PARAM_TYPE_CLKEN &&
               !has_common_clock_enable(node)) {
      reject(REGPACK::STATUS_MISMATCHED_CLOCK_ENABLES, "Rejected: multiple clock enables");
    } else if (!has_in && !has_out) {
      reject(REGPACK::STATUS_NOT_CONNECTED_TO_LUTS, "Rejected: not connected to LUTs");
    } else {
      auto packer = REGPACK::PACKER::create_register_packer(node, m_reporter, DEV_FAMILY_ENUM(design->get_family()),
                                                            m_modifier);
      // A side without LUT neighbours is not asked and reports not-connected.
      const int in_status = has_in ? packer->can_unpack_inputs() : REGPACK::STATUS_NOT_CONNECTED_TO_LUTS;
      const int out_status = has_out ? packer->can_unpack_outputs() : REGPACK::STATUS_NOT_CONNECTED_TO_LUTS;
      if (in_status == REGPACK::STATUS_SUCCESS || out_status == REGPACK::STATUS_SUCCESS) {
        candidates.push_back(node);
      } else {
        m_reporter->record_dsp_status(node, 1, in_status);
        m_reporter->record_dsp_status(node, 1, out_status);
      }
    }
  }
  return candidates;
}

// Both margins are measured once per block, before its rounds; each round offers forward then
// backward, so a side refused in the first round is offered again after the other side's unpack. A
// block counts once however many unpacks it gets.
int VESK_REGPACK::unpack_candidates(const std::vector<CDB_ATOM_NODE*>& candidates) {
  VESK_DESIGN* design = VESK_DESIGN::Get();
  prepare_timing();
  int unpacked = 0;
  for (CDB_ATOM_NODE* node : candidates) {
    const bool has_in = has_lut_inputs(node), has_out = has_lut_outputs(node);
    const int in = input_margin(node), out = output_margin(node);
    vesk_print_message(2, "Mac=%s InputMargin=%d OutputMargin=%d", node->get_name().c_str(), in, out);
    set_accepted(false, false);
    auto packer = REGPACK::PACKER::create_register_packer(node, m_reporter, DEV_FAMILY_ENUM(design->get_family()),
                                                          m_modifier);
    for (int round = 0; round < 2; ++round) {
      // The packer is called only when the decision accepts the side; a status of 0 is success.
      if (accept_unpacking(node, out, m_output_threshold, has_out, true) && packer->unpack_outputs() == 0) {
        m_forward_accepted = true;
        vesk_print_message(2, "Forward register unpacking is accepted! Mac=%s", node->get_name().c_str());
        m_reporter->record_dsp_status(node, 0, 0);
      }
      if (accept_unpacking(node, in, m_input_threshold, has_in, false) && packer->unpack_inputs() == 0) {
        m_backward_accepted = true;
        vesk_print_message(2, "Backward register unpacking is accepted! Mac=%s", node->get_name().c_str());
        m_reporter->record_dsp_status(node, 0, 0);
      }
    }
    if (m_forward_accepted || m_backward_accepted) ++unpacked;
  }
  // RACAD is removed after the last block, also when prepare_timing found it already applied.
  vesk_remove_racad();
  return unpacked;
}

// Skipped when no atom was modified; port-mapping mode is set only when the timing database does
// not use taint, and the director then works incrementally over the modified atoms alone.
void VESK_REGPACK::update_port_mapping() {
  if (m_modified_atoms.empty()) return;
  VESK_DESIGN* design = VESK_DESIGN::Get();
  VESK_TDB_API* tdb = design->m_tdb_api.get();
  if (!tdb->m_use_tdc_taint) tdb->m_tdc_incr->set_port_mapping_mode(true);
  U2B2_DIRECTOR director;
  U2B2_DIRECTOR_ARGS args = U2B2_DIRECTOR_ARGS::get_default_args();
  args.m_enhanced = true;
  args.set_incremental(true);
  args.set_incremental_atoms(m_modified_atoms);
  director.work(design->m_fitcc_env->get_chip_db_entry(), args);
}
