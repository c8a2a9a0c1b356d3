// VESK_UNIT: the unit tester. It runs command lines against the passes, the
// netlist and the timing reports: from a script as the only algorithm of a
// flow (vesk_run_unit_script), or line by line through `vesk_unit_run_cmd` as
// the process-wide global tester, which sets up the design and modification
// contexts it needs itself.
//
// Every line prints "CMD: <line>" and then what its command prints, all at
// level 2. A missing or unmatched argument, or a word after the last one a
// command takes, ends the command with a message that names it, and nothing
// is changed; the line counts as refused.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/vesk_algorithm.h"
#include "diag/vesk_show_common.h"
#include "h/vesk_export.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class FMAIN_LAB_MANAGER;
class TDB_NODE;
class VESK_CTREE_MARKER;
class VESK_TDB_API;
class VESK_UNIT_FILE;

class VESK_UNIT : public VESK_ALGORITHM_BASE {
 public:
  // With a flow the tester borrows the call's contexts; without one (the
  // global tester) it creates those that do not exist yet and destroys only
  // those. A second tester while one exists is an internal error.
  VESK_UNIT(VESK_FLOW* flow, const std::string* script);
  // Ends the lines as `run` does (the global tester's end).
  ~VESK_UNIT() override;

  VESK_ALGORITHM_KIND kind() const override { return VESK_ALGORITHM_KIND::UNIT; }
  // Runs the script line by line, then ends the lines; always true.
  bool run() override;
  enum class LINE_RESULT { NO_COMMAND, CARRIED_OUT, REFUSED };
  LINE_RESULT run_command(const std::string& line);

  // The words of a command line: separated by blanks and tabs, runs of them
  // give no empty word.
  static std::vector<std::string> words(const std::string& line);
  // The file a command line reads (the FILE of load_fdi and load_locs); ""
  // for any other line.
  static std::string file_read(const std::string& line);

  CDB_ATOM_NODE* find_atom(const std::string& name) const;
  TDB_NODE* find_tdb_node(const std::string& name) const;
  std::map<std::string, CDB_ATOM_NODE*> build_name_map() const;
  void merge_duplicate(CDB_ATOM_OTERM* dup, CDB_ATOM_OTERM* keep);
  // A register between the output and all its loads; null when the driver
  // has no location or no load.
  CDB_ATOM_OTERM* insert_chain_register(CDB_ATOM_OTERM* driver);

  // True while a tester exists; estimates then read unset positions as 0.
  static bool s_is_enabled;

 private:
  // A command that reads its own list of option words.
  static constexpr unsigned ANY_WORDS = ~0u;
  struct COMMAND {
    const char* word;
    void (VESK_UNIT::*handler)();
    bool report;     // post_report follows the handler
    unsigned words;  // the most argument words it takes, or ANY_WORDS
  };
  static const COMMAND s_commands[];

  // Prints why the line is refused; the line then counts as refused.
  template <typename... ARGS>
  void refuse(const char* format, const ARGS&... args) {
    vesk_show_line(format, args...);
    m_line_refused = true;
  }
  // After routing, what the lines left pending is dropped (no command
  // implements it) before anything times the design again; a held marker is
  // released (its edits stay).
  void end_lines();

  // --- token readers: false (nothing read) when no token is left
  bool next_token(std::string& out);
  bool has_next_token() const { return m_next_token < m_tokens.size(); }
  // The words of the line from `first` on, joined by blanks.
  std::string words_from(size_t first) const;
  // The next word as one of `choices` (its index in `index`); -1 when no word
  // is left. False, with "Bad <what> in <command>: <word> (<choices>)", for
  // another word, and with "Bad <what> in <command> (<choices>)" for none
  // when `required`.
  bool next_choice(std::span<const char* const> choices, const char* what, bool required, int& index);
  // A whole decimal integer within [min, max]; false also for any other token.
  bool next_int(int& out, int min, int max);
  // A whole finite number; false also for any other token.
  bool next_real(double& out);
  // The same for one word (of a line or a file).
  static bool parse_int(const std::string& text, int& out, int min, int max);
  static bool parse_real(const std::string& text, double& out);
  // The file the next token names, open to read; null, with "Bad filename
  // in <command>" or "Cannot open file in <command>: <name>: <reason>", when
  // there is none.
  std::unique_ptr<VESK_UNIT_FILE> next_file(const char* command);
  // Null when missing or not found.
  CDB_ATOM_NODE* next_atom();
  TDB_NODE* next_tdb_node();
  // The input terminal of an input-pin node; null otherwise.
  CDB_ATOM_ITERM* next_iterm();
  // "only_dup" 1, "only_move" 2, nothing 0; false, refused, for another word.
  bool next_dup_mode(int& mode);
  // The rest of a run_dup or run_bdup line: the last mode word (with
  // `modes`) and the last "domain N" with N >= 0 (all domains without one).
  // False, refused, for another word or a domain that is not a whole number.
  struct DUP_OPTIONS {
    int mode = 0;
    int domain = -1;
  };
  bool next_dup_options(DUP_OPTIONS& options, bool modes);
  // Direct-mode edits (connections and copies) are refused after routing,
  // with a message.
  bool direct_edits_allowed(const char* command);
  // Passes and solutions whose tricks work before routing only: false, with
  // "<command> not available after routing", on a routed design.
  bool before_routing();
  // After routing, queued edits cannot be checkpointed or timed until
  // implemented: false, with "Edits pending after routing: no <what> in
  // <command>", while some are pending.
  bool no_pending_edits(const char* what, const char* command);
  // The LAB manager; null, after "No LAB manager in <command>", without one.
  FMAIN_LAB_MANAGER* lab_manager(const char* command);

  bool can_time(const char* command) { return no_pending_edits("timing", command); }
  void centroid_update() const;
  void full_timing_update() const;
  void print_fmax(const char* title) const;
  void print_counts() const;

  // --- commands driving passes and reports (vesk_unit_passes.cpp)
  void cmd_run_dup();
  void cmd_run_bdup();
  void cmd_run_resyn();
  void cmd_run_rdup();
  void cmd_run_hfs_rdup();
  void cmd_run_zhd_test();
  void cmd_dup_one();
  void cmd_run_retime();
  void cmd_resyn_one();
  void cmd_roll_one();
  void cmd_check_legal_lab();
  void cmd_assign_gid();
  void cmd_load_clusters();
  void cmd_show_graph();
  void cmd_dump_labs();
  void cmd_pre_report();
  void cmd_post_report();
  void cmd_annotate_ic_delays();
  void cmd_report_timing();
  void cmd_check_ble_placement();

  // --- commands editing the netlist and reading files (vesk_unit_edits.cpp)
  void cmd_undup();
  void cmd_dup_undup();
  void cmd_reg_chain();
  void cmd_tim_connect();
  void cmd_tim_disconnect();
  void cmd_marker();
  void cmd_set_loc();
  void cmd_anno_ff();
  void cmd_create_lab_database();
  void cmd_add_atom_to_lab();
  void cmd_add_atom_to_lab_loc();
  void cmd_load_fdi();
  void cmd_dump_locs();
  void cmd_load_locs();
  void cmd_set_lutmask();
  // The slot arguments and the add of both LAB commands.
  void add_to_lab(CDB_ATOM_NODE* atom, int lab, const char* command);

  std::vector<std::string> m_tokens;
  unsigned m_next_token = 0;
  std::string m_script;
  VESK_TDB_API* m_tdb_api = nullptr;
  VESK_CTREE_MARKER* m_marker = nullptr;
  bool m_line_refused = false;  // the line being run
  bool m_owns_design = false;
  bool m_owns_amu = false;
};

// The flow's maker of the tester.
std::unique_ptr<VESK_ALGORITHM_BASE> vesk_make_unit(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain);

// LUT cells and registers of the netlist, after the flagged nodes went.
struct VESK_COMB_FF_COUNT {
  int combs = 0;
  int ffs = 0;
};
VESK_COMB_FF_COUNT vesk_count_combs_and_ffs();
// "Endpoint Depth Histogram": per logic depth of the data endpoints that a
// LUT or register drives, how many there are.
void vesk_print_endpoint_depth_histogram(VESK_TDB_API* tdb);

// Runs one line on the global tester, created on the first line; the exact
// text "vpr_postlude" deletes it (and what it created) instead.
VESK_EXPORT void vesk_unit_run_cmd(const char* text);
// The file a unit command line reads (load_fdi, load_locs), "" for any other
// line: a caller checks its outputs against it before the lines run.
VESK_EXPORT std::string vesk_unit_file_read(const char* line);
// The lines the unit testers of this process ran, and how many of them they
// refused, scripts and single lines together: a caller tells a refused line
// from a carried one. A script line counts once however often its script
// runs (each stage, the re-runs of stage 32), as refused only when no run
// carried it out: a run may find a line's edit made by an earlier one.
VESK_EXPORT int vesk_unit_lines();
VESK_EXPORT int vesk_unit_refused_lines();
