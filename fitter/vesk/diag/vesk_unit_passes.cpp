// Unit commands that run passes over the critical paths, try one solution at
// a named atom, and print timing summaries.
#include <climits>
#include <map>
#include <vector>

#include "apply/vesk_apply.h"
#include "cdb/cdb_atom_netlist.h"
#include "core/vesk_entry.h"
#include "core/vesk_flow.h"
#include "dev/dev_family.h"
#include "diag/vesk_debug_control.h"
#include "diag/vesk_dumps.h"
#include "diag/vesk_fmax.h"
#include "diag/vesk_show_common.h"
#include "diag/vesk_unit.h"
#include "dup/vesk_dup_soln.h"
#include "dup/vesk_hfs.h"
#include "h/vesk_design.h"
#include "place/lab_manager.h"
#include "resyn/vesk_res.h"
#include "retime/vesk_retime.h"
#include "roll/vesk_roll_soln.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "tdb/tdb_node.h"
#include "timing/vesk_anno.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_tdb_walks.h"

// Counts from the flattened atom netlist after flagged nodes are removed, so flagged atoms are
// never counted. The comb test runs first, so an atom that passes both tests is counted once, as a
// comb.
VESK_COMB_FF_COUNT vesk_count_combs_and_ffs() {
  CDB_ATOM_NETLIST* netlist = VESK_DESIGN::Get()->m_atom_netlist;
  netlist->remove_flagged_nodes();
  VESK_COMB_FF_COUNT count;
  for (const CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    if (atom->is_lcell_comb())
      ++count.combs;
    else if (atom->is_ff())
      ++count.ffs;
  }
  return count;
}

// Builds a histogram of fan-in depth over the timing endpoints. Only non-clock input pins are
// kept, and only when the flattened source of the pin's iterm sits on a comb or a register. The
// memo has one slot per timing node, where -1 means not yet computed. It is shared by every
// endpoint, so vesk_get_fanin_depth can reuse depths already found.
void vesk_print_endpoint_depth_histogram(VESK_TDB_API* tdb) {
  std::vector<int> memo(static_cast<size_t>(tdb->m_tdb_netlist->get_node_count()), -1);
  // Commits pending changes so the endpoint list and the depth walk read an up-to-date timing
  // netlist.
  tdb->commit_changes();
  std::map<int, int> histogram;
  for (TDB_NODE* node : sta_get_timing_endpoints()) {
    if (sta_is_node_in_clock_network(node) || !node->is_input_pin()) continue;
    const CDB_ATOM_ITERM* iterm = vesk_node_iterm(node);
    // A pin with no iterm, no source or no owning atom falls through the null chain and is not
    // counted.
    const CDB_ATOM_OTERM* source = iterm ? iterm->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    const CDB_ATOM_NODE* atom = source ? source->get_my_node() : nullptr;
    if (atom && (atom->is_lcell_comb() || atom->is_ff())) ++histogram[vesk_get_fanin_depth(node, memo)];
  }
  vesk_show_line("Endpoint Depth Histogram");
  vesk_show_line("------------------------");
  // std::map iterates in ascending depth. For example, endpoints at depths 3, 1 and 3 print
  // "DEPTH: 1 CNT: 1" and then "DEPTH: 3 CNT: 2".
  for (const auto& [depth, count] : histogram) vesk_show_line("DEPTH: %-5d  CNT: %-5d", depth, count);
}

// Recomputes placement through update_lchip, but only while a lab manager exists.
void VESK_UNIT::centroid_update() const {
  VESK_DESIGN* design = VESK_DESIGN::Get();
  // After routing there are no clusters to centre.
  if (design->m_lab_mgr) design->update_lchip(VESK_POST_CLUSTER);
}

void VESK_UNIT::full_timing_update() const { vesk_full_update_with_annotation(m_tdb_api); }

void VESK_UNIT::print_fmax(const char* title) const { vesk_print_fmax(m_tdb_api, title); }

// Prints the comb and register totals, then the endpoint depth histogram. cmd_run_retime calls it
// before and after the step so the two can be compared.
void VESK_UNIT::print_counts() const {
  const VESK_COMB_FF_COUNT count = vesk_count_combs_and_ffs();
  vesk_show_line("COMBS: %-5d  FFS: %-5d", count.combs, count.ffs);
  vesk_print_endpoint_depth_histogram(m_tdb_api);
}

namespace {

// A negative domain index runs the single-generator critical-path apply with no domain. Any other
// index builds a domain with only that index set, the other three arguments -1, and applies the
// one generator over it.
void run_crit_paths(VESK_SOLN_GENERATOR& generator, int domain_index) {
  VESK_APPLY engine;
  if (domain_index < 0) {
    engine.apply_crit_paths_one(&generator, nullptr);
    return;
  }
  const TDC_INCR_WNS_DOMAIN domain(-1, domain_index, -1, -1);
  std::vector<VESK_SOLN_GENERATOR*> generators = {&generator};
  engine.apply_crit_paths(generators, &domain);
}

}  // namespace

// Reads the remaining tokens as options. With `modes` the words are domain, only_dup and
// only_move; without it only "domain" is accepted. A mode word stores its index as the mode. Any
// other choice requires an integer next, and a negative integer leaves the domain unchanged. For
// example, "only_move domain 3" gives mode 2 and domain 3.
bool VESK_UNIT::next_dup_options(DUP_OPTIONS& options, bool modes) {
  // A mode word's index is its mode.
  static constexpr const char* DUP_WORDS[] = {"domain", "only_dup", "only_move"};
  const std::span<const char* const> words(DUP_WORDS, modes ? 3 : 1);
  for (int word = -1; has_next_token();) {
    if (!next_choice(words, "option", false, word)) return false;
    if (word > 0) {
      options.mode = word;
      continue;
    }
    int n = -1;
    // The full int range is accepted so that a negative domain parses. The refusal quotes the
    // command's first token.
    if (!next_int(n, INT_MIN, INT_MAX)) {
      refuse("Bad domain in %s", m_tokens.front());
      return false;
    }
    if (n >= 0) options.domain = n;
  }
  return true;
}

// Options and guards are checked before anything changes. Placement and timing are then refreshed,
// so the generator works on current critical paths.
void VESK_UNIT::cmd_run_dup() {
  DUP_OPTIONS options;
  if (!next_dup_options(options, true) || !before_routing() || !can_time("run_dup")) return;
  centroid_update();
  full_timing_update();
  VESK_MDUP generator(options.mode, true);
  run_crit_paths(generator, options.domain);
}

// Takes only the domain option, because modes are off for this generator.
void VESK_UNIT::cmd_run_bdup() {
  DUP_OPTIONS options;
  if (!next_dup_options(options, false) || !before_routing() || !can_time("run_bdup")) return;
  centroid_update();
  full_timing_update();
  VESK_BDUP generator;
  run_crit_paths(generator, options.domain);
}

void VESK_UNIT::cmd_run_resyn() {
  if (!before_routing() || !can_time("run_resyn")) return;
  centroid_update();
  full_timing_update();
  VESK_RES generator(-1, false);
  std::vector<VESK_SOLN_GENERATOR*> generators = {&generator};
  VESK_APPLY engine;
  engine.apply_crit_paths(generators, nullptr);
}

// Unlike run_dup, this command goes through the TNS apply. The limit 200 and both flags are passed
// as they are.
void VESK_UNIT::cmd_run_rdup() {
  int mode = 0;
  if (!next_dup_mode(mode) || !before_routing() || !can_time("run_rdup")) return;
  centroid_update();
  full_timing_update();
  VESK_RDUP generator(mode);
  std::vector<VESK_SOLN_GENERATOR*> generators = {&generator};
  VESK_APPLY engine;
  engine.apply_tns(generators, 200, true, true);
}

void VESK_UNIT::cmd_run_hfs_rdup() {
  if (!before_routing() || !can_time("run_hfs_rdup")) return;
  centroid_update();
  full_timing_update();
  // The two fmax reports around split_high_fanout show the effect of that one step.
  print_fmax("Before early rdup");
  VESK_HFS hfs;
  hfs.split_high_fanout(true);
  print_fmax("After early rdup");
}

// The kind word is required. Index 0 selects MDUP in mode 1, index 1 selects RES, and any other
// value selects the roller. Unlike the run_* commands, this one does not update placement first.
void VESK_UNIT::cmd_run_zhd_test() {
  static constexpr const char* KINDS[] = {"dup", "resyn", "roll"};
  static constexpr const char* ALL[] = {"all"};
  int kind = -1, all = -1;
  if (!next_choice(KINDS, "kind", true, kind) || !next_choice(ALL, "option", false, all) || !before_routing() ||
      !can_time("run_zhd_test"))
    return;
  std::unique_ptr<VESK_SOLN_GENERATOR> generator;
  if (kind == 0)
    generator = std::make_unique<VESK_MDUP>(1, true);
  else if (kind == 1)
    generator = std::make_unique<VESK_RES>(-1, false);
  else
    generator = std::make_unique<VESK_ROLLER>();
  // True only when the optional word "all" matched, which is its index 0.
  const bool all_candidates = all == 0;
  full_timing_update();
  VESK_APPLY engine;
  engine.apply_zhd_test(generator.get(), all_candidates);
}

// The atom is read before the mode, so the atom must be the first argument. The last unit_apply
// flag is set only for the Varnel and Morrowdale families.
void VESK_UNIT::cmd_dup_one() {
  CDB_ATOM_NODE* atom = next_atom();
  if (!atom) {
    refuse("Atom not found in dup_one");
    return;
  }
  int mode = 0;
  if (!next_dup_mode(mode) || !before_routing() || !can_time("dup_one")) return;
  VESK_MDUP generator(mode, true);
  const int family = VESK_DESIGN::Get()->get_family();
  VESK_APPLY engine;
  engine.unit_apply(&generator, atom, family == DEV_FAMILY_VARNEL || family == DEV_FAMILY_MORROWDALE);
}

void VESK_UNIT::cmd_resyn_one() {
  CDB_ATOM_NODE* atom = next_atom();
  if (!atom) {
    refuse("Atom not found in resyn_one");
    return;
  }
  static constexpr const char* AREA[] = {"area"};
  int area = -1;
  if (!next_choice(AREA, "option", false, area) || !before_routing() || !can_time("resyn_one")) return;
  // The second RES argument is true only when "area" was given.
  VESK_RES generator(-1, area == 0);
  VESK_APPLY engine;
  engine.unit_apply(&generator, atom, false);
}

void VESK_UNIT::cmd_roll_one() {
  CDB_ATOM_NODE* atom = next_atom();
  if (!atom) {
    refuse("Atom not found in roll_one");
    return;
  }
  if (!before_routing() || !can_time("roll_one")) return;
  VESK_ROLLER generator;
  VESK_APPLY engine;
  engine.unit_apply(&generator, atom, false);
}

// The inner scope ends the flow and the retime step before the closing counts and fmax are
// printed.
void VESK_UNIT::cmd_run_retime() {
  if (!can_time("run_retime")) return;
  full_timing_update();
  print_fmax("Before retime");
  print_counts();
  {
    // The flow only owns the step; its list (without a tester) is not run.
    VESK_FLOW owner(static_cast<VESK_STRATEGY_TYPE>(VESK_DESIGN::Get()->m_strategy), false);
    VESK_RETIME retime(&owner, TDC_INCR_WNS_DOMAIN());
    retime.execute();
  }
  print_counts();
  print_fmax("After retime");
}

// The lab id is checked twice: first as a non-negative integer, then against the lab count once a
// lab manager is known to exist.
void VESK_UNIT::cmd_check_legal_lab() {
  int lab = -1;
  if (!next_int(lab, 0, INT_MAX)) {
    refuse("Bad lab_id in check_legal_lab");
    return;
  }
  const FMAIN_LAB_MANAGER* labs = lab_manager("check_legal_lab");
  if (!labs) return;
  if (lab >= labs->num_labs()) {
    refuse("Bad lab_id in check_legal_lab");
    return;
  }
  VESK_DESIGN::Get()->check_lab_legality(lab, 2);
}

void VESK_UNIT::cmd_assign_gid() {
  if (lab_manager("assign_gid")) VESK_DESIGN::Get()->invalidate_unmodifiable_labs();
}

void VESK_UNIT::cmd_load_clusters() {
  if (lab_manager("load_clusters")) centroid_update();
}

void VESK_UNIT::cmd_show_graph() {
  if (!can_time("show_graph")) return;
  full_timing_update();
  m_tdb_api->dump_edges();
}

void VESK_UNIT::cmd_dump_labs() { vesk_dump_labs(true); }

// Only the pre report runs a full timing update. The post report prints fmax from the timing left
// by the unit operation. Both commit changes before fetching the WNS map.
void VESK_UNIT::cmd_pre_report() {
  if (!can_time("pre_report")) return;
  full_timing_update();
  print_fmax("Pre unit operation");
  m_tdb_api->commit_changes();
  sta_get_wns_map();
}

void VESK_UNIT::cmd_post_report() {
  if (!can_time("post_report")) return;
  print_fmax("Post unit operation");
  m_tdb_api->commit_changes();
  sta_get_wns_map();
}

// Annotates both the input and output edges of the one named atom. A null passed for each optional
// argument leaves those choices to the annotator.
void VESK_UNIT::cmd_annotate_ic_delays() {
  CDB_ATOM_NODE* atom = next_atom();
  if (!atom) {
    refuse("Atom not found in annotate_ic_delays");
    return;
  }
  // After routing the delays are the routes'; the change manager re-times.
  VESK_ANNO* anno = m_tdb_api->m_anno.get();
  if (!anno) {
    refuse("No annotator: nothing to annotate in annotate_ic_delays");
    return;
  }
  anno->annotate_input_edges(atom, nullptr);
  anno->annotate_output_edges(atom, nullptr, nullptr);
}

// words_from(0) hands the analyser the whole command line.
void VESK_UNIT::cmd_report_timing() {
  if (!can_time("report_timing")) return;
  // The analyser's report takes no options: it reports every clock.
  if (has_next_token()) refuse("Options not taken in report_timing: %s", words_from(m_next_token));
  // The words as the analyser reads them: a blank or tab before the word is no part of the command.
  vesk_run_sta_tcl_cmd(words_from(0).c_str());
}

void VESK_UNIT::cmd_check_ble_placement() {
  if (vesk_check_atom_placement())
    vesk_show_line("Valid BLE placement");
  else
    vesk_show_line("Invalid BLE placement: at least one atom has not been placed");
}
