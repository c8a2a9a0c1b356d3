// The unit tester: its life, the script reader, the command table, the token
// readers and the global tester behind vesk_unit_run_cmd.
#include "diag/vesk_unit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "cdb/cdb_atom_netlist.h"
#include "cfg/cfg.h"
#include "core/vesk_flow.h"
#include "diag/vesk_show_common.h"
#include "fio/fio_line_reader.h"
#include "fitcc/fitcc_env.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "h/vesk_strategy.h"
#include "hdb/hdb_instance_name.h"
#include "lblk/lblk_ale.h"
#include "modify/vesk_ctree.h"
#include "tdb/tdb_netlist.h"
#include "tdb/tdb_node.h"
#include "tdc/tdc_incr.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_tdb_walks.h"
#include "vcm/vcm.h"
#include "zcu/cdb_db_entries.h"
#include "ztl/ztl_tokenizer.h"

// The constructor asserts this is false before setting it, and the destructor asserts it is true
// before clearing it; this is what makes a second live tester an internal error.
bool VESK_UNIT::s_is_enabled = false;

namespace {

// The strategy the global tester sets the design up for: the post-route
// stage on a routed design (its edits go through the change manager, under
// the routes); else as vesk_stgy names it exactly, else the post-quench stage.
VESK_STRATEGY_TYPE global_strategy() {
  // Without a fitter environment or a chip entry, the routing test is skipped and the choice falls
  // to vesk_stgy.
  FITCC_ENV* env = FITAPI_FITCC::get_ptr_to_fitcc_env();
  const CDB_CHIP_DB_ENTRY* chip = env ? env->get_chip_db_entry() : nullptr;
  if (chip && chip->get_routing()) return VESK_POST_ROUTE;
  const std::string text = cfg_get_value("vesk_stgy");
  if (text == "vesk_pre_apl") return VESK_PRE_APL_BLE;
  if (text == "vesk_apl_ble") return VESK_POST_APL_BLE;
  // Any value of vesk_stgy other than the two names, unset included, gives the post-quench stage.
  return VESK_POST_QUENCH;
}

// Created by the first vesk_unit_run_cmd line and deleted by "vpr_postlude"; the tally outlives
// it.
VESK_UNIT* g_global_unit = nullptr;

// What the lines of this process did. A script line (by script and line
// number) counts once over every run of its script, refused while no run
// carried it out; each single line counts once.
struct LINE_TALLY {
  std::map<std::pair<std::string, int>, bool> script_lines;  // carried out by a run
  int single_lines = 0;
  int single_refused = 0;

  void add_script_line(const std::string& script, int number, VESK_UNIT::LINE_RESULT result) {
    if (result == VESK_UNIT::LINE_RESULT::NO_COMMAND) return;
    // The map's default is false and |= never clears an entry. A line carried out on run 1 and
    // refused on run 2 stays carried out; a line refused on its first run is recorded as refused
    // until some run carries it out.
    script_lines[{script, number}] |= result == VESK_UNIT::LINE_RESULT::CARRIED_OUT;
  }
  void add_single_line(VESK_UNIT::LINE_RESULT result) {
    if (result == VESK_UNIT::LINE_RESULT::NO_COMMAND) return;
    ++single_lines;
    // A refused line adds 1 to the refused count; a line carried out adds 0.
    single_refused += result == VESK_UNIT::LINE_RESULT::REFUSED;
  }
  // Distinct script lines plus single lines, so re-runs of a script do not inflate the total.
  int lines() const { return static_cast<int>(script_lines.size()) + single_lines; }
  int refused() const {
    return single_refused + static_cast<int>(std::count_if(script_lines.begin(), script_lines.end(),
                                                           [](const auto& line) { return !line.second; }));
  }
};
LINE_TALLY g_tally;

// An atom deleted while a marker is held stays in the netlist until the
// marker goes; a line must not find it.
bool is_deleted(CDB_ATOM_NODE* atom) {
  // Without a modification context, no atom counts as deleted.
  const VESK_AMU* amu = VESK_AMU::Get();
  return amu && amu->is_deleted_node(atom);
}

}  // namespace

// Each command with the most argument words it takes: a line with more is
// refused before the command runs.
const VESK_UNIT::COMMAND VESK_UNIT::s_commands[] = {
    {"run_dup", &VESK_UNIT::cmd_run_dup, false, ANY_WORDS},
    {"run_bdup", &VESK_UNIT::cmd_run_bdup, false, ANY_WORDS},
    {"run_resyn", &VESK_UNIT::cmd_run_resyn, false, 0},
    {"run_rdup", &VESK_UNIT::cmd_run_rdup, false, 1},
    {"run_hfs_rdup", &VESK_UNIT::cmd_run_hfs_rdup, false, 0},
    {"run_zhd_test", &VESK_UNIT::cmd_run_zhd_test, false, 2},
    {"dup_one", &VESK_UNIT::cmd_dup_one, true, 2},
    {"undup", &VESK_UNIT::cmd_undup, true, 2},
    {"dup_undup", &VESK_UNIT::cmd_dup_undup, false, 2},
    {"run_retime", &VESK_UNIT::cmd_run_retime, false, 0},
    {"tim_dup", &VESK_UNIT::cmd_dup_one, false, 2},
    {"tim_undup", &VESK_UNIT::cmd_undup, false, 2},
    {"tim_connect", &VESK_UNIT::cmd_tim_connect, false, 2},
    {"tim_disconnect", &VESK_UNIT::cmd_tim_disconnect, false, 1},
    {"resyn_one", &VESK_UNIT::cmd_resyn_one, true, 2},
    {"roll_one", &VESK_UNIT::cmd_roll_one, true, 1},
    {"reg_chain", &VESK_UNIT::cmd_reg_chain, false, 2},
    {"marker", &VESK_UNIT::cmd_marker, false, 1},
    {"check_legal_lab", &VESK_UNIT::cmd_check_legal_lab, false, 1},
    {"set_loc", &VESK_UNIT::cmd_set_loc, false, 3},
    {"assign_gid", &VESK_UNIT::cmd_assign_gid, false, 0},
    {"anno_ff", &VESK_UNIT::cmd_anno_ff, false, 2},
    {"create_lab_database", &VESK_UNIT::cmd_create_lab_database, false, 1},
    {"add_atom_to_lab", &VESK_UNIT::cmd_add_atom_to_lab, false, 4},
    {"add_atom_to_lab_loc", &VESK_UNIT::cmd_add_atom_to_lab_loc, false, 5},
    {"load_clusters", &VESK_UNIT::cmd_load_clusters, false, 0},
    {"load_fdi", &VESK_UNIT::cmd_load_fdi, false, 1},
    {"dump_locs", &VESK_UNIT::cmd_dump_locs, false, 0},
    {"load_locs", &VESK_UNIT::cmd_load_locs, false, 1},
    {"set_lutmask", &VESK_UNIT::cmd_set_lutmask, false, 2},
    {"show_graph", &VESK_UNIT::cmd_show_graph, false, 0},
    {"dump_labs", &VESK_UNIT::cmd_dump_labs, false, 0},
    {"pre_report", &VESK_UNIT::cmd_pre_report, false, 0},
    {"post_report", &VESK_UNIT::cmd_post_report, false, 0},
    {"annotate_ic_delays", &VESK_UNIT::cmd_annotate_ic_delays, false, 1},
    {"report_timing", &VESK_UNIT::cmd_report_timing, false, ANY_WORDS},
    {"check_ble_placement", &VESK_UNIT::cmd_check_ble_placement, false, 0},
};

VESK_UNIT::VESK_UNIT(VESK_FLOW* flow, const std::string* script)
    : VESK_ALGORITHM_BASE(flow, TDC_INCR_WNS_DOMAIN(), "Unit Tester") {
  // A tester created while another exists fails here.
  VESK_ASSERT(!s_is_enabled);
  s_is_enabled = true;
  // Only the global tester creates contexts, and only the ones that are missing. The m_owns flags
  // make the destructor destroy what this tester made and nothing else.
  if (!flow) {
    if (!VESK_DESIGN::Get()) {
      vesk_create_design(global_strategy(), VESK_OPTIONS{});
      m_owns_design = true;
    }
    if (!VESK_AMU::Get()) {
      const int strategy = VESK_DESIGN::Get()->m_strategy;
      // The strategy is read after any design creation above, so a design just made with
      // global_strategy decides the flag too.
      VESK_AMU::create_instance(strategy != VESK_POST_ROUTE && strategy != VESK_POST_ROUTE_EARLY);
      m_owns_amu = true;
    }
  }
  if (script) m_script = *script;
  // With a flow, the design must already exist, because nothing above creates one in that case.
  m_tdb_api = VESK_DESIGN::Get()->m_tdb_api.get();
}

VESK_UNIT::~VESK_UNIT() {
  VESK_ASSERT(s_is_enabled);
  s_is_enabled = false;
  // Must come before the contexts are destroyed, because end_lines reaches the modification
  // context for the checkpoint and the marker. The modification context also goes before the
  // design.
  end_lines();
  if (m_owns_amu) VESK_AMU::destroy_instance();
  if (m_owns_design) vesk_delete_design();
}

std::unique_ptr<VESK_ALGORITHM_BASE> vesk_make_unit(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN&) {
  // The domain is not used. flow is dereferenced, so this maker needs a real flow; the script
  // pointer refers to the flow's own unit script.
  return std::make_unique<VESK_UNIT>(flow, &flow->unit_script());
}

void VESK_UNIT::end_lines() {
  if (m_tdb_api->has_vcm_pending_changes()) {
    vesk_show_line("Unit edits not implemented after routing: dropped at the end of the call");
    // Back to the change manager's present checkpoint: a re-run of the stage
    // and the stage's own timing find the design as the lines found it.
    VESK_AMU* amu = VESK_AMU::Get();
    // Returns to the change manager's current checkpoint id, which throws away what the lines
    // queued after it.
    amu->return_to_vcm_checkpoint(amu->m_vcm->get_checkpoint_id());
  }
  // A held marker would leave the change tree tracking for good, and a re-run
  // of the script could not take one.
  if (m_marker) {
    VESK_AMU::Get()->ctree()->free_marker(m_marker);
    // Cleared so that the destructor's end_lines, which runs after run's own, does not free the
    // marker a second time.
    m_marker = nullptr;
  }
}

bool VESK_UNIT::run() {
  // An empty script path runs nothing and prints no fmax; the destructor still ends the lines.
  if (m_script.empty()) return true;
  // Whole lines of any length; a CRLF line end counts as a line end.
  FIO_LINE_READER script(m_script, SIZE_MAX);
  if (!script.is_open()) {
    vesk_show_line("Cannot open unit script %s", m_script);
    return true;
  }
  // Each result is tallied under the script path and the reader's line number, which is how
  // re-runs of the same script fold together.
  for (std::string line; script.next(line);) g_tally.add_script_line(m_script, script.line_number(), run_command(line));
  // A line that cannot be read ends the script; it counts as refused.
  if (!script.error().empty()) {
    vesk_show_line("Cannot read unit script: line %d: %s", script.line_number(), script.error());
    // The unreadable line is tallied with the number the reader reports for it.
    g_tally.add_script_line(m_script, script.line_number(), LINE_RESULT::REFUSED);
  }
  end_lines();
  if (m_tdb_api->m_report_fmax_per_phase && !m_tdb_api->m_no_show_fmax && m_tdb_api->m_tdc_incr)
    m_tdb_api->m_tdc_incr->print_fmax_across_loaded_corners("Vesk-Post", false, false);
  return true;
}

VESK_UNIT::LINE_RESULT VESK_UNIT::run_command(const std::string& line) {
  vesk_show_line("CMD: %s", line);
  // The token cursor is reset for every line, so handlers read only this line's words.
  m_next_token = 0;
  m_tokens = words(line);
  std::string word;
  // A blank line gives no command: nothing is refused, no report runs, and the tallies skip it.
  if (!next_token(word)) return LINE_RESULT::NO_COMMAND;
  const COMMAND* command = std::find_if(std::begin(s_commands), std::end(s_commands),
                                        [&](const COMMAND& each) { return word == each.word; });
  m_line_refused = false;
  if (command == std::end(s_commands))
    refuse("Unrecognized command: %s", word);
  else if (command->words != ANY_WORDS && m_tokens.size() > 1 + command->words)
    refuse("Extra words in %s: %s", word, words_from(1 + command->words));
  else
    (this->*command->handler)();
  // The report after a command is no part of what the line asked for.
  const LINE_RESULT result = m_line_refused ? LINE_RESULT::REFUSED : LINE_RESULT::CARRIED_OUT;
  // The report runs even on a refused line. The result is fixed before it runs, so any refusal
  // inside the report does not count against the line.
  if (command != std::end(s_commands) && command->report) cmd_post_report();
  return result;
}

std::vector<std::string> VESK_UNIT::words(const std::string& line) {
  return ZTL_TOKENIZER(" \t", false, "", "", "", false).tokenize(line);
}

std::string VESK_UNIT::file_read(const std::string& line) {
  const std::vector<std::string> tokens = words(line);
  const auto reads_file = [&](const COMMAND& command) {
    return tokens[0] == command.word &&
           (command.handler == &VESK_UNIT::cmd_load_fdi || command.handler == &VESK_UNIT::cmd_load_locs);
  };
  // && evaluates tokens.size() first, so tokens[0] is read only when at least two words exist.
  // Matching is by handler, so any table word bound to load_fdi or load_locs is covered.
  return tokens.size() > 1 && std::any_of(std::begin(s_commands), std::end(s_commands), reads_file) ? tokens[1] : "";
}

bool VESK_UNIT::next_token(std::string& out) {
  if (m_next_token >= m_tokens.size()) return false;
  out = m_tokens[m_next_token++];
  return true;
}

std::string VESK_UNIT::words_from(size_t first) const {
  std::string words;
  // For tokens {"run_rdup", "a", "b"} with first 2 the result is "b"; a first at or past the end
  // gives "".
  for (size_t i = first; i < m_tokens.size(); ++i) words += (i > first ? " " : "") + m_tokens[i];
  return words;
}

bool VESK_UNIT::next_choice(std::span<const char* const> choices, const char* what, bool required, int& index) {
  std::string list;
  // Builds the "a|b" list that refusal messages show.
  for (const char* choice : choices) list += (list.empty() ? "" : "|") + std::string(choice);
  std::string word;
  if (!next_token(word)) {
    index = -1;
    if (required) refuse("Bad %s in %s (%s)", what, m_tokens.front(), list);
    // A missing optional word reports success with index -1. next_dup_mode turns that into mode 0,
    // and "only_move", at index 1, into mode 2.
    return !required;
  }
  const auto found = std::find(choices.begin(), choices.end(), word);
  if (found == choices.end()) {
    refuse("Bad %s in %s: %s (%s)", what, m_tokens.front(), word, list);
    return false;
  }
  index = static_cast<int>(found - choices.begin());
  return true;
}

bool VESK_UNIT::parse_int(const std::string& text, int& out, int min, int max) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars accepts a leading '-' but not '+', spaces or trailing text, and reports an error
  // for values outside int. "300" with max 255 gives false; out is left unchanged on any failure.
  if (error != std::errc() || stop != end || value < min || value > max) return false;
  out = value;
  return true;
}

bool VESK_UNIT::parse_real(const std::string& text, double& out) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars can parse "inf" and "nan"; isfinite rejects them.
  if (error != std::errc() || stop != end || !std::isfinite(value)) return false;
  out = value;
  return true;
}

bool VESK_UNIT::next_int(int& out, int min, int max) {
  std::string text;
  // The token is used up even when it fails to parse.
  return next_token(text) && parse_int(text, out, min, max);
}

bool VESK_UNIT::next_real(double& out) {
  std::string text;
  return next_token(text) && parse_real(text, out);
}

CDB_ATOM_NODE* VESK_UNIT::next_atom() {
  std::string name;
  // A missing word and an unknown name both give null; the caller cannot tell them apart.
  return next_token(name) ? find_atom(name) : nullptr;
}

TDB_NODE* VESK_UNIT::next_tdb_node() {
  std::string name;
  return next_token(name) ? find_tdb_node(name) : nullptr;
}

CDB_ATOM_ITERM* VESK_UNIT::next_iterm() {
  TDB_NODE* node = next_tdb_node();
  return node ? vesk_node_iterm(node) : nullptr;
}

bool VESK_UNIT::next_dup_mode(int& mode) {
  static constexpr const char* MODES[] = {"only_dup", "only_move"};
  int index = -1;
  if (!next_choice(MODES, "mode", false, index)) return false;
  mode = index + 1;
  return true;
}

CDB_ATOM_NODE* VESK_UNIT::find_atom(const std::string& name) const {
  // A linear scan over the flattened netlist that returns the first named, live atom with this
  // short path.
  for (CDB_ATOM_NODE* atom : VESK_DESIGN::Get()->m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN))
    if (atom->get_instance_name() && !is_deleted(atom) && atom->get_instance_name()->get_short_hpath(0) == name)
      return atom;
  return nullptr;
}

std::map<std::string, CDB_ATOM_NODE*> VESK_UNIT::build_name_map() const {
  std::map<std::string, CDB_ATOM_NODE*> map;
  for (CDB_ATOM_NODE* atom : VESK_DESIGN::Get()->m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN))
    if (atom->get_instance_name() && !is_deleted(atom))
      map.emplace(atom->get_instance_name()->get_short_hpath(0), atom);
  return map;
}

TDB_NODE* VESK_UNIT::find_tdb_node(const std::string& name) const {
  const TDB_NETLIST* netlist = m_tdb_api->m_tdb_netlist;
  if (!netlist) return nullptr;
  // Only the first node with the name is examined. If its atom is deleted the result is null and
  // no later node is tried; without a timing netlist the result is null too.
  for (int id = 0; id < netlist->get_node_count(); ++id) {
    TDB_NODE* node = netlist->get_node(id);
    if (!node || node->get_string_name(0) != name) continue;
    // The pins of a deleted atom stay in the graph until the next commit.
    const CDB_ATOM_ITERM* iterm = vesk_node_iterm(node);
    const CDB_ATOM_OTERM* oterm = node->get_oterm();
    CDB_ATOM_NODE* atom = iterm ? iterm->get_my_node() : oterm ? oterm->get_my_node() : nullptr;
    return atom && is_deleted(atom) ? nullptr : node;
  }
  return nullptr;
}

bool VESK_UNIT::direct_edits_allowed(const char* command) {
  // Also without the change manager (vesk_use_vcm off): a copy made
  // directly has no place under the routes.
  if (!vesk_is_post_route_strategy(VESK_DESIGN::Get()->m_strategy)) return true;
  refuse("No direct edits after routing in %s", command);
  return false;
}

bool VESK_UNIT::before_routing() {
  if (!vesk_is_post_route_strategy(VESK_DESIGN::Get()->m_strategy)) return true;
  refuse("%s not available after routing", m_tokens.front());
  return false;
}

bool VESK_UNIT::no_pending_edits(const char* what, const char* command) {
  // Pending means the change manager still holds changes that are not yet implemented.
  if (!m_tdb_api->has_vcm_pending_changes()) return true;
  refuse("Edits pending after routing: no %s in %s", what, command);
  return false;
}

FMAIN_LAB_MANAGER* VESK_UNIT::lab_manager(const char* command) {
  FMAIN_LAB_MANAGER* labs = VESK_DESIGN::Get()->m_lab_mgr;
  if (!labs) refuse("No LAB manager in %s", command);
  return labs;
}

void vesk_unit_run_cmd(const char* text) {
  const std::string line = text ? text : "";
  // Matched before any tester is created, so a "vpr_postlude" with no tester deletes null and
  // creates nothing. The tally is not reset.
  if (line == "vpr_postlude") {
    delete g_global_unit;
    g_global_unit = nullptr;
    return;
  }
  if (!g_global_unit) {
    // LBLK_ALE::initialize is called immediately before the global tester is created, on the first
    // line after start-up or after a "vpr_postlude".
    LBLK_ALE::initialize();
    g_global_unit = new VESK_UNIT(nullptr, nullptr);
  }
  // A null text becomes an empty line, which is NO_COMMAND and is not tallied.
  g_tally.add_single_line(g_global_unit->run_command(line));
}

// A null line reads as empty, which names no file.
std::string vesk_unit_file_read(const char* line) { return VESK_UNIT::file_read(line ? line : ""); }

int vesk_unit_lines() { return g_tally.lines(); }

int vesk_unit_refused_lines() { return g_tally.refused(); }
