/*
 * Runs the post-route LUT optimisations that share this base: each run repeats passes while the
 * clock domain still fails. A pass gathers LUT outputs whose slack is below a near-critical
 * threshold, most critical first, and hands each one to the subclass's optimize_one. Subclasses
 * describe a LUT through enter_lut and collect_lut_inputs, which fill the shared source table
 * m_sources. They take a checkpoint before editing and call implement_try, which applies the edit,
 * judges it with check_improvement, and restores the checkpoint when the edit is not kept. The
 * baseline WNS cost and the try statistics live in the instance, while one static run counter per
 * algorithm kind is shared.
 */
#include "lutopt/vesk_pr_lutopt.h"

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <string>

#include "amm/amm_atom_mod_ops.h"
#include "apply/vesk_apply_post_route.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cdb/cdb_port_names.h"
#include "cfg/cfg.h"
#include "cut/cut_lcell_util.h"
#include "diag/vesk_verilog.h"
#include "fitapi/fitapi_msgs.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "modify/vesk_vcm_status.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "tdb/tdb_types.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "util/vesk_profile.h"
#include "vcm/vcm.h"

namespace {
// Applies a xorshift step to spread the bits. A zero input stays zero.
unsigned mix(unsigned h) {
  h ^= h << 13;
  h ^= h >> 17;
  h ^= h << 5;
  return h;
}

// Dumps of the candidates of one pass: every candidate joins the list, and
// each try writes the list's cone before and, when kept, after.
class LUTOPT_DUMP {
 public:
  LUTOPT_DUMP() : m_on(cfg_is_on("vesk_lutopt_dump_verilog", false)),
                  m_depth(cfg_get_int_value("vesk_lutopt_dump_verilog_depth", 2)) {}
  // The list of atoms grows over the pass, so each dump covers this candidate and every earlier
  // one still alive.
  void golden(CDB_ATOM_NODE* atom) {
    if (!m_on) return;
    m_atoms.push_back(atom);
    // An inverter removed by an earlier kept try is gone from the netlist.
    std::erase_if(m_atoms, [](const CDB_ATOM_NODE* a) { return !a->is_alive(); });
    m_vlog = std::make_unique<VESK_VERILOG>(m_atoms, static_cast<unsigned>(std::max(m_depth, 0)), "finalize", "lutopt",
                                            nullptr);
    m_vlog->write("golden", "lutopt_golden", &m_channel);
  }
  // With dumping off, m_vlog is never created and this does nothing. A try that is not kept
  // deletes its golden files.
  void finish(bool kept) {
    if (!m_vlog) return;
    if (kept)
      m_vlog->write("improved", "lutopt_improved", &m_channel);
    else
      m_vlog->remove_files();
    m_vlog.reset();
  }

 private:
  bool m_on;
  int m_depth;
  std::vector<CDB_ATOM_NODE*> m_atoms;
  std::unique_ptr<VESK_VERILOG> m_vlog;
  VESK_LOG_CHANNEL m_channel{"lutopt"};
};
}  // namespace

// The port with the least slack wins, and ties keep the lowest port. Ports holding a constant or
// nothing have a negative index and are skipped.
int VESK_LUT_INPUTS::latest_port(const std::vector<VESK_LUTOPT_SOURCE>& sources) const {
  int best = -1;
  for (int port = 0; port < VESK_LUT_PORTS; ++port)
    if (source[port] >= 0 && (best < 0 || sources[source[port]].slack < sources[source[best]].slack)) best = port;
  return best;
}

// Keys are the prefix plus a suffix, such as "vesk_lut_rot_passes". The hold margin defaults to 0
// for every algorithm.
VESK_LUTOPT_SETTINGS VESK_LUTOPT_SETTINGS::read(const char* prefix, int passes, int near_critical,
                                                int max_non_critical_ops, const char* nonimprove_key) {
  const std::string p(prefix);
  return {cfg_get_int_value(p + "_passes", passes), cfg_get_int_value(p + "_near_critical", near_critical),
          cfg_get_int_value(p + "_hold_margin", 0),
          cfg_get_int_value(p + "_max_non_critical_ops", max_non_critical_ops), cfg_is_on(nonimprove_key, true)};
}

VESK_PR_LUTOPT::VESK_PR_LUTOPT(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain, const char* name,
                               const VESK_LUTOPT_SETTINGS& settings)
    : VESK_ALGORITHM_BASE(flow, domain, name), m_best_wns_cost(INT_MAX), m_settings(settings) {}

// There are three counters, indexed from LUT_ROT. Being static, they count completed runs across
// all instances of each kind.
int& VESK_PR_LUTOPT::run_counter() const {
  static std::array<int, 3> counters{};
  const int k = static_cast<int>(kind()) - static_cast<int>(VESK_ALGORITHM_KIND::LUT_ROT);
  VESK_ASSERT(k >= 0 && k < 3);
  return counters[k];
}

int VESK_PR_LUTOPT::get_run_count() const { return run_counter(); }

bool VESK_PR_LUTOPT::run() {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  // The switch is keyed by the algorithm's name, and it defaults to on for design families flagged
  // as vimo.
  if (!cfg_is_on(m_name, design->m_vimo_family)) return true;
  if (!VESK_AMU::Get()->m_vcm) {
    FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_LUTOPT_NOTHING_DONE(m_name, "it needs the change manager (vesk_use_vcm)");
    return true;
  }
  VESK_TDB_API* tdb = design->m_tdb_api.get();
  VESK_FLOP_TRACKING_SCOPE tracking(tdb);
  // Changed flops are cleared before and after the passes, so hold checks see only this run's
  // edits.
  tdb->reset_changed_flops();
  const int k = static_cast<int>(kind());
  if (k < static_cast<int>(VESK_ALGORITHM_KIND::LUT_ROT) || k > static_cast<int>(VESK_ALGORITHM_KIND::PR_RMINV))
    MSG_INTERNAL_ERROR::report("kind() >= 16 && kind() <= 18", "VESK", __FILE__, __LINE__);
  const bool result = run_passes();
  tdb->reset_changed_flops();
  return result;
}

bool VESK_PR_LUTOPT::run_passes() {
  VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  reset_stats();
  VESK_WNS_MAP map;
  tdb->get_wns_map(map);
  // Every kept try must reach at least this WNS cost, and each success raises it (see
  // check_improvement).
  m_best_wns_cost = vesk_get_wns_cost(map);
  if (run_counter() == 0) vesk_print_message(2, "VM Debug: starting wns cost %d", m_best_wns_cost);
  VESK_DISCONNECT_FLAG_SCOPE flag(true);
  int d = tdb->get_domain_wns(m_domain);
  vesk_print_message(2, "VM Debug: domain wns = %d", d);
  // A domain WNS of zero or more means nothing fails, and the run counter is not advanced.
  if (d >= 0) {
    FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_LUTOPT_NOTHING_DONE(m_name, "its clock domain has no failing path");
    return true;
  }
  const std::string title = std::string("Post-Route ") + m_name;
  VESK_PROFILE_SCOPE bin(title.c_str(), nullptr);
  // Passes stop when one keeps nothing, or, with nonimprove_exit on, when the domain WNS did not
  // rise.
  for (int m = 1; m <= m_settings.passes; ++m) {
    const int ops = run_one_pass(d);
    vesk_print_message(2, "VM Debug: %s pass %d num ops = %d", m_name, m, ops);
    if (ops == 0) break;
    const int w = tdb->get_domain_wns(m_domain);
    if (w > d) {
      vesk_print_message(2, "VM Debug: new domain wns = %d", w);
      d = w;
    } else if (m_settings.nonimprove_exit) {
      break;
    }
  }
  vesk_print_message(2, "VM Debug: implement %s(%d) stats tries %d better %d worse %d fail %d", m_name, run_counter(),
                     m_tries, m_better, m_worse, m_fails);
  FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_LUTOPT_SUMMARY(m_name, m_tries, m_better);
  ++run_counter();
  return true;
}

int VESK_PR_LUTOPT::run_one_pass(int domain_wns) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  VESK_TDB_API* tdb = design->m_tdb_api.get();
  // The threshold is WNS plus the near-critical window, capped at 0. WNS -120 with window 50 gives
  // -70, while WNS -30 gives 20, capped to 0. The 64-bit arithmetic keeps the sum from
  // overflowing.
  int64_t a = domain_wns;
  const int64_t sum = a + m_settings.near_critical;
  const int64_t threshold = sum <= 0 ? sum : 0;
  std::vector<std::pair<CDB_ATOM_OTERM*, int>> candidates;
  for (CDB_ATOM_NODE* atom : design->m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    if (!accept_node(atom)) continue;
    CDB_ATOM_OTERM* output = atom->get_output_term_by_type(DB_COMB_OUT);
    if (!output) continue;
    const int s = output_slack(output);
    // Outputs whose slack is not set are never candidates. The stable sort keeps netlist order
    // among equal slacks.
    if (s != TDB_NOT_SET && s < threshold) candidates.emplace_back(output, s);
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& x, const auto& y) { return x.second < y.second; });
  LUTOPT_DUMP dump;
  int kept = 0, non_critical = 0;
  for (const auto& [output, slack] : candidates) {
    // Changed flops are cleared per candidate, so the hold check in check_improvement judges only
    // this try's flops.
    tdb->reset_changed_flops();
    dump.golden(output->get_my_node());
    const bool changed = optimize_one(output);
    bool quit = false;
    if (changed) {
      ++kept;
      // A kept change that raises the domain WNS resets nothing but moves the bar. Others count as
      // non-critical, and once the limit has been reached the next such change ends the pass. That
      // change itself stays.
      const int h = tdb->get_domain_wns(m_domain);
      if (h > a) {
        a = h;
      } else if (non_critical >= m_settings.max_non_critical_ops) {
        vesk_print_message(2, "VM Debug: Quiting %s, reached max non_critical_ops (%d)", m_name, non_critical);
        quit = true;
      } else {
        ++non_critical;
      }
    }
    dump.finish(changed);
    if (quit) break;
  }
  return kept;
}

// A try is kept only when three checks pass. The output's slack must be strictly better than
// `before`. The changed flops' worst hold slack must be at least the hold margin, and it is
// treated as INT_MAX when there are no changed flops. After the commit, the WNS cost must be no
// lower than the best so far. When the cost check fails, the committed edit is undone by
// implement_try's restore.
bool VESK_PR_LUTOPT::check_improvement(CDB_ATOM_OTERM* output, int before) {
  VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  const int s = output_slack(output);
  if (s <= before) {
    vesk_print_message(2, "VM Debug: slack worse %d -> %d", before, s);
    return false;
  }
  const VESK_FLOP_MAP* flops = tdb->get_changed_flops(false);
  const int h = flops ? tdb->get_worst_hold_slack_of_flops(*flops, true, 0) : INT_MAX;
  if (h < m_settings.hold_margin) {
    vesk_print_message(2, "VM Debug: hold fail %d", h);
    return false;
  }
  tdb->commit_changes();
  VESK_WNS_MAP map;
  tdb->get_wns_map(map);
  const int c = vesk_get_wns_cost(map);
  if (c >= m_best_wns_cost) {
    m_best_wns_cost = c;
    vesk_print_message(2, "VM Debug: slack better %d -> %d, hold pass %d, wns %d", before, s, h, c);
    return true;
  }
  vesk_print_message(2, "VM Debug: wns worse %d -> %d", m_best_wns_cost, c);
  return false;
}

// The hash starts from the seed and the LUT id, then mixes in each real source's slack in input
// order. Constants are recorded as VCC or GND, according to inversion, and add nothing to the
// hash. A signal already in m_sources reuses its entry and keeps the lower slack, so two ports fed
// by one driver share an index.
unsigned VESK_PR_LUTOPT::collect_lut_inputs(CDB_ATOM_NODE* lut, VESK_LUT_INPUTS& inputs, unsigned seed) {
  const VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  inputs = VESK_LUT_INPUTS();
  inputs.mask = CUT_LCELL_UTIL::get_lutmask(lut);
  unsigned h = mix(seed ^ lut->get_id());
  for (CDB_ATOM_ITERM* iterm : lut->iterms()) {
    CDB_ATOM_OTERM* src = iterm->get_source(CDB_TRAVERSE::LOCAL);
    // Unconnected inputs that are not tied to a constant are ignored, and their source stays at
    // the default.
    if (!src && !iterm->is_vcc_or_gnd()) continue;
    const int iidx = iterm->get_port_type() - DB_DATAA;
    if (!(iidx >= 0 && iidx <= 7)) MSG_INTERNAL_ERROR::report("iidx >= 0 && iidx <= 7", "VESK", __FILE__, __LINE__);
    inputs.inverted[iidx] = iterm->is_inverted();
    if (iterm->is_vcc_or_gnd()) {
      inputs.source[iidx] = iterm->is_inverted() ? VESK_LUT_PORT_GND : VESK_LUT_PORT_VCC;
      continue;
    }
    int g = vesk_get_node_domain_slack(tdb, tdb->get_iterm_node(iterm), m_domain);
    // A slack that was never set is treated as "nothing measured", so it can still be compared and
    // hashed.
    if (g == TDB_NOT_SET) g = TDB_NOTHING_MEASURED;
    auto found = std::find_if(m_sources.begin(), m_sources.end(),
                              [&](const VESK_LUTOPT_SOURCE& s) { return s.source == src; });
    if (found != m_sources.end()) {
      found->slack = std::min(found->slack, g);
      inputs.source[iidx] = static_cast<int>(found - m_sources.begin());
    } else {
      inputs.source[iidx] = static_cast<int>(m_sources.size());
      m_sources.push_back({src, g});
    }
    h = mix(h ^ static_cast<unsigned>(g));
  }
  return h;
}

void VESK_PR_LUTOPT::print_lut(const char* label, const VESK_LUT_INPUTS& inputs) const {
  if (!vesk_debug_msg_enabled(2)) return;
  vesk_print_message(2, "VM Debug: %s mask 64'h%016jx", label, static_cast<uintmax_t>(inputs.mask));
  for (int port = 0; port < VESK_LUT_PORTS; ++port) {
    const char* relation = inputs.inverted[port] ? "!=" : "==";
    const int index = inputs.source[port];
    // A negative index marks a constant port and is printed as its negation.
    if (index >= 0)
      vesk_print_message(3, "VM Debug: %s input %d %s aid%u %d", label, port, relation,
                         m_sources[index].source->get_my_node()->get_id(), m_sources[index].slack);
    else
      vesk_print_message(3, "VM Debug: %s input %d %s %d", label, port, relation, -index);
  }
}

ZSYM VESK_PR_LUTOPT::lut_port_symbol(int idx) {
  if (!(idx >= 0 && idx <= 7)) MSG_INTERNAL_ERROR::report("idx >= 0 && idx <= 7", "VESK", __FILE__, __LINE__);
  return dsym_enum_to_symbol(static_cast<DB_INPUT_PORT_TYPE>(DB_DATAA + idx));
}

// Pending changes would be folded into the checkpoint and could then not be undone by a restore,
// so none may exist here.
uint64_t VESK_PR_LUTOPT::take_checkpoint() const {
  if (VESK_DESIGN::Get()->m_tdb_api->has_vcm_pending_changes())
    MSG_INTERNAL_ERROR::report("!m_tdb_api->has_vcm_pending_changes()", "VESK", __FILE__, __LINE__);
  return VESK_AMU::Get()->get_vcm_checkpoint();
}

// Every try counts once, as better, worse or failed. A failed implementation or a rejected
// improvement restores the checkpoint and resets the incremental timing state.
bool VESK_PR_LUTOPT::implement_try(uint64_t checkpoint, CDB_ATOM_OTERM* judged, CDB_ATOM_OTERM* output,
                                   int before) {
  VESK_AMU* amu = VESK_AMU::Get();
  const VCM_RESULT result = amu->implement_vcm_changes(nullptr);
  ++m_tries;
  if (result.status == VCM_STATUS_SUCCESS) {
    if (check_improvement(judged, before)) {
      ++m_better;
      return true;
    }
    ++m_worse;
  } else {
    ++m_fails;
    vesk_print_message(2, "VM Debug: implement failed = %s", vesk_vcm_status_text(result.status));
  }
  amu->restore_vcm_checkpoint(checkpoint);
  sta_reset_incremental_updatability();
  // After a restore the output's slack should equal its entry value. A difference is only logged.
  const int now = output_slack(output);
  if (now != before) vesk_print_message(2, "VM Debug: ERROR mismatch slack bgn/curr %d/%d", before, now);
  return false;
}

int VESK_PR_LUTOPT::output_slack(const CDB_ATOM_OTERM* output) const {
  const VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  return vesk_get_node_domain_slack(tdb, tdb->m_tdb_netlist->get_tdb_node_from_oterm(output), m_domain);
}

int VESK_PR_LUTOPT::enter_lut(const char* what, const CDB_ATOM_NODE* lut, const CDB_ATOM_OTERM* output) {
  vesk_print_message(2, "VM Debug: entering %s aid%u", what, lut->get_id());
  const int s0 = output_slack(output);
  vesk_print_message(2, "VM Debug: setup slack = %d", s0);
  // The source table is rebuilt for each LUT, so source indexes from an earlier LUT are
  // meaningless here.
  m_sources.clear();
  return s0;
}

// Returns the second slack of the domain's entry in the node's WNS map. A null node or a missing
// domain gives "nothing measured".
int vesk_get_node_domain_slack(const VESK_TDB_API*, TDB_NODE* node, const TDC_INCR_WNS_DOMAIN& domain) {
  if (!node) return TDB_NOTHING_MEASURED;
  const VESK_WNS_MAP map = sta_get_node_wns_map(node, true);
  const auto found = map.find(domain);
  return found == map.end() ? TDB_NOTHING_MEASURED : found->second[1];
}

// A LUT is accepted only when it is modifiable and every input is a non-global data port A through
// A+7 whose local driver, if any, is modifiable. Every output must also be used as a combinational
// output.
bool vesk_lutopt_accept_lut(const CDB_ATOM_NODE* atom) {
  if (!atom || !atom->is_lcell_comb() || !atom->is_modifiable()) return false;
  for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
    const int type = iterm->get_port_type();
    if (type < DB_DATAA || type > DB_DATAA + 7 || iterm->is_global()) return false;
    const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::LOCAL);
    if (source && !source->get_my_node()->is_modifiable()) return false;
  }
  for (const CDB_ATOM_OTERM* oterm : atom->oterms())
    if (oterm->get_any_usage_as() != DB_COMB_OUT) return false;
  return true;
}

// Asks whether an ALM change may be made to the atom. A null atom answers false.
bool vesk_lutopt_may_modify(CDB_ATOM_NODE* atom) {
  VESK_MOD_CHECK request;
  request.op = AMM_OP_ALM_CHANGE;
  return atom && !VESK_DESIGN::Get()->cannot_modify_node(atom, request);
}
