/*
 * Builds and runs the ordered list of passes for one stage. The constructor reads settings and
 * clock domains and lays out entries of kind and domain, choosing the list by strategy and device
 * family. An entry's algorithm object is made only when first asked for. run walks the entries in
 * order, skips names in the disable list, and keeps a substage verifier alive across the retime
 * window marked by the recorded indices.
 */
#include "core/vesk_flow.h"

#include <set>

#include "cfg/cfg.h"
#include "dev/dev_family.h"
#include "ffv/ffv.h"
#include "h/vesk_design.h"
#include "retime/vesk_rtm_verification.h"
#include "sta/sta.h"
#include "util/vesk_message.h"
#include "util/vesk_settings.h"

namespace {

constexpr float DEFAULT_MIN_SUCCESS_RATE = 0.3f;
// Copies of a per-domain step (vesk_domain_max_iter): each one that runs
// costs a pass over the domain.
constexpr int MAX_DOMAIN_COPIES = 1000;

float read_min_success_rate() { return vesk_rate_setting("vesk_rtm_min_success_rate", DEFAULT_MIN_SUCCESS_RATE); }

// The clock domains in the analyser's order; none without a timing netlist.
std::vector<TDC_INCR_WNS_DOMAIN> clock_domains() {
  // No timing netlist gives an empty list, and with it no per-domain entries.
  if (!sta_get_current_netlist()) return {};
  return sta_get_wns_domains();
}

bool has_vimo_slots(int family) { return family == DEV_FAMILY_MORROWDALE || family == DEV_FAMILY_VARNEL; }

// Splits on commas with no trimming: "a, b" yields "a" and " b", so b is not matched, and a
// trailing comma adds an empty name.
std::set<std::string> disabled_algorithms() {
  std::set<std::string> names;
  const std::string text = cfg_get_value("vesk_disable_algs_list");
  if (text.empty()) return names;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    names.insert(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return names;
    start = comma + 1;
  }
}

}  // namespace

VESK_FLOW::VESK_FLOW(VESK_STRATEGY_TYPE strategy, bool with_unit)
    : m_strategy(strategy), m_no_op(cfg_is_on("vesk_no_op", false)) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  // A design must exist, so a flow is built only inside a stage.
  VESK_ASSERT(design);
  const int family = design->get_family();
  m_min_success_rate = read_min_success_rate();
  if (with_unit) m_unit_script = cfg_get_value("vesk_run_unit_script");
  const bool two_round_skew = cfg_is_on("vesk_two_round_skew_opt_flow", true);
  const std::vector<TDC_INCR_WNS_DOMAIN> domains = clock_domains();
  // copies 0 adds no per-domain entries.
  const int copies = vesk_range_setting("vesk_domain_max_iter", 20, 0, MAX_DOMAIN_COPIES);
  build_list(family, domains, copies, two_round_skew);
  m_name = vesk_flow_name(strategy);
}

VESK_FLOW::~VESK_FLOW() {
  // Algorithms are destroyed in list order inside the body, while every other member of the flow
  // is still alive.
  for (ENTRY& entry : m_entries) entry.algorithm.reset();
}

VESK_ALGORITHM_BASE& VESK_FLOW::algorithm(int index) {
  ENTRY& entry = m_entries[static_cast<size_t>(index)];
  // Made on first access, so in run each pass is constructed only when its turn comes, after
  // earlier passes have changed the netlist.
  if (!entry.algorithm) entry.algorithm = vesk_algorithm_makers()[static_cast<int>(entry.kind)](this, entry.domain);
  return *entry.algorithm;
}

void VESK_FLOW::append(VESK_ALGORITHM_KIND kind, const TDC_INCR_WNS_DOMAIN& domain) {
  // Kinds without a maker are dropped here, so they never take a list index.
  if (vesk_algorithm_makers()[static_cast<int>(kind)]) m_entries.push_back({kind, domain, nullptr});
}

void VESK_FLOW::append_per_domain(VESK_ALGORITHM_KIND kind,
                                  const std::vector<TDC_INCR_WNS_DOMAIN>& domains, int copies) {
  for (const TDC_INCR_WNS_DOMAIN& domain : domains)
    for (int i = 0; i < copies; ++i) append(kind, domain);
}

void VESK_FLOW::build_list(int family, const std::vector<TDC_INCR_WNS_DOMAIN>& domains,
                           int copies, bool two_round_skew) {
  using KIND = VESK_ALGORITHM_KIND;
  if (!m_unit_script.empty()) {
    append(KIND::UNIT);
  } else if (m_strategy == VESK_POST_ROUTE_WIRELUT_REMOVAL) {
    append(KIND::WIRELUT_REMOVAL);
  } else if (m_strategy == VESK_POST_ROUTE_EARLY) {
    // Only families with vimo slots get this list; others get an empty one.
    if (!has_vimo_slots(family)) return;
    for (const TDC_INCR_WNS_DOMAIN& domain : clock_domains()) {
      append(KIND::LUT_ROT, domain);
      append(KIND::PR_RESYN, domain);
    }
    append(KIND::DISPATCH);
  } else if (m_strategy == VESK_POST_ROUTE_GREEDY_SKEW && family == DEV_FAMILY_MORROWDALE) {
    append_per_domain(KIND::GREEDY_SKEW, domains, copies);
  } else if (m_strategy == VESK_POST_ROUTE_GLOBAL_SKEW && family == DEV_FAMILY_MORROWDALE) {
    append_per_domain(KIND::GLOBAL_SKEW, domains, copies);
  } else if (m_strategy == VESK_SKEW_BASED_RACAD && family == DEV_FAMILY_MORROWDALE) {
    append_per_domain(KIND::SKEW_BASED_RACAD, domains, copies);
  } else {
    build_general_list(family, domains, copies, two_round_skew);
  }
}

void VESK_FLOW::build_general_list(int family, const std::vector<TDC_INCR_WNS_DOMAIN>& domains,
                                   int copies, bool two_round_skew) {
  using KIND = VESK_ALGORITHM_KIND;
  // Interleaving follows a setting for post-APL-BLE, is always on for pre-APL-BLE and post-route,
  // and is off for every other strategy.
  const bool interleave = m_strategy == VESK_POST_APL_BLE
                              ? cfg_is_on("vesk_run_early_interleave", true)
                              : m_strategy == VESK_PRE_APL_BLE || m_strategy == VESK_POST_ROUTE;
  append(KIND::SDUP);
  // Without interleaving, the list is SDUP, RETIME, DISPATCH for post-APL-BLE, and SDUP, DISPATCH,
  // HOLD_PATCH otherwise.
  if (!interleave) {
    if (m_strategy == VESK_POST_APL_BLE) {
      append(KIND::RETIME);
      append(KIND::DISPATCH);
    } else {
      append(KIND::DISPATCH);
      append(KIND::HOLD_PATCH);
    }
    return;
  }
  vesk_print_message(2, "Using Domain-specific optimization.");
  const bool skew_family = family == DEV_FAMILY_MORROWDALE;
  if (m_strategy == VESK_POST_APL_BLE) {
    append(KIND::REGPACK);
    append(KIND::QDUP);
  } else if (m_strategy == VESK_POST_ROUTE) {
    // With two-round skew, each domain gets copies greedy-skew entries here and again in the
    // domain loop below.
    if (skew_family && two_round_skew) append_per_domain(KIND::GREEDY_SKEW, domains, copies);
    if (has_vimo_slots(family)) {
      append(KIND::IRTM);
      for (const TDC_INCR_WNS_DOMAIN& domain : domains) {
        append(KIND::LUT_ROT, domain);
        append(KIND::PR_RESYN, domain);
        append(KIND::PR_RMINV, domain);
      }
      append(KIND::DISPATCH);
      append(KIND::WIRELUT_REMOVAL);
    }
  }
  for (const TDC_INCR_WNS_DOMAIN& domain : domains) {
    if (m_strategy == VESK_POST_APL_BLE || m_strategy == VESK_PRE_APL_BLE) {
      if (m_first_retime_index == -1) m_first_retime_index = size();
      for (int i = 0; i < copies; ++i) {
        append(KIND::RETIME, domain);
        append(KIND::DISPATCH, domain);
      }
      // Example: post-APL-BLE with SDUP, REGPACK and QDUP at 0 to 2, two domains and 20 copies
      // gives first retime 3 and domain blocks 3 to 42 and 43 to 82. The final values are last
      // RETIME 81 and last domain entry 82.
      m_last_retime_index = size() - 2;
      m_last_domain_index = size() - 1;
    } else if (m_strategy == VESK_POST_ROUTE && skew_family) {
      for (int i = 0; i < copies; ++i) append(KIND::GREEDY_SKEW, domain);
    }
  }
  if (m_strategy == VESK_POST_APL_BLE) {
    append(KIND::DISPATCH);
    // SHIFTREG and CONVEX_HULL follow the final DISPATCH only when the post-APL-BLE option is set.
    if (VESK_DESIGN::Get()->m_options.do_post_apl_ble_opts) {
      append(KIND::SHIFTREG);
      append(KIND::CONVEX_HULL);
    }
  }
}

bool VESK_FLOW::run() {
  if (m_no_op) {
    vesk_print_message(2, "Skipping VESK Optimizations");
    return true;
  }
  const bool verifier_window = vesk_rtm_verification_enabled(false);
  const int verifier_level = m_strategy == VESK_POST_ROUTE ? 5 : 2;
  const std::set<std::string> disabled = disabled_algorithms();
  std::unique_ptr<FITTER::FFV::FITTER_SUBSTAGE_VERIFIER> verifier;
  for (m_current_index = 0; m_current_index < size(); ++m_current_index) {
    // The entry's algorithm is built before the disable check, so a disabled pass is still
    // constructed.
    VESK_ALGORITHM_BASE& algorithm = this->algorithm(m_current_index);
    if (!disabled.empty() && disabled.count(algorithm.name())) {
      vesk_report_skipped_algorithm(algorithm.name(), m_current_index, algorithm.domain()[0],
                                    algorithm.domain()[1]);
      continue;
    }
    // If the entry at the first retime index is disabled, the continue above skips this and no
    // verifier is made.
    if (m_current_index == m_first_retime_index && verifier_window) {
      verifier.reset();
      verifier = vesk_make_substage_verifier("retime", m_name, verifier_level);
    }
    // The result of execute is not checked; run returns true once the list ends.
    algorithm.execute();
    // Resetting closes the retime window; if that entry was skipped, the verifier lives until run
    // returns.
    if (m_current_index == m_last_domain_index) verifier.reset();
  }
  return true;
}
