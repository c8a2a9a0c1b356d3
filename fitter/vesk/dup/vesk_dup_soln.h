// The move and duplicate tricks. For a critical (driver, sink) pair the
// generators ask the location evaluator where the driver could go and build
// the solutions the apply engine tries:
//   VESK_MDUP  "mdup" (mode 0: move or copy), "dup" (1: copy only), "move" (2: move only);
//   VESK_RDUP  "rdup": copies of registers taking loads of any kind within a wider distance;
//   VESK_BDUP  "bdup": a LUT toward its load, then the registers feeding it.
// A copy takes the timed loads near the critical sink; a move may carry the
// LUT or register packed with the driver (a half-ALE move).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apply/vesk_apply_soln.h"
#include "timing/vesk_timing_types.h"

class CDB_ATOM_NODE;
class VESK_LOC_EVAL;
class VESK_TDB_API;
class VESK_VERILOG;

// The values read once at load.
struct VESK_DUP_OPTIONS {
  bool rdup_any = true;                 // vesk_rdup_any
  bool rdup_ignore_dont_touch = false;  // vesk_rdup_ignore_dont_touch
  bool alm_merge = true;                // vesk_dup_alm_merge
  bool move_partner = false;            // vesk_dup_move_partner
  bool write_verilog = false;           // vesk_verify_write_verilog: cone dumps of copies
  int verilog_levels = 1;               // vesk_verify_levels
};
void vesk_read_dup_options();
// A load is the output enable of an I/O pad: such a driver is neither moved nor copied.
bool vesk_feeds_pad_output_enable(const CDB_ATOM_OTERM* oterm);
const VESK_DUP_OPTIONS& vesk_dup_options();

// What a generator of a trick list saw: the pairs offered to it, those it
// refused by rule, and the solutions it made.
struct VESK_DUP_TALLY {
  void refuse(const char* rule) { ++refused[rule]; }
  // "<trick>: <n> pairs, <k> refused (<rule> <count>, ...), <m> solutions" at level 2.
  void print(const char* trick) const;

  int pairs = 0;
  std::map<std::string, int> refused;
  int solutions = 0;
};

class VESK_MDUP : public VESK_SOLN_GENERATOR {
 public:
  VESK_MDUP(int mode, bool debug);

  void generate(VESK_APPLY* engine, VESK_APPLY_DRIVER* driver, std::vector<VESK_APPLY_SOLN*>& out) override;
  VESK_APPLY_DRIVER* create_driver(VESK_APPLY* engine, CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm) override;
  void print_summary() const override;

  // The rule an output or input breaks as driver or sink; null when it qualifies.
  const char* driver_refusal(CDB_ATOM_OTERM* oterm) const;
  const char* sink_refusal(CDB_ATOM_ITERM* iterm) const;
  bool is_eligible_driver(CDB_ATOM_OTERM* oterm) const { return !driver_refusal(oterm); }
  bool is_eligible_sink(CDB_ATOM_ITERM* iterm) const { return !sink_refusal(iterm); }
  bool partner_ok(CDB_ATOM_ITERM* iterm) const;
  bool endpoint_ok(VESK_APPLY* engine, CDB_ATOM_ITERM* iterm) const;
  static bool has_single_arc_inputs(const CDB_ATOM_NODE* atom);
  // `scored` gets the loads the evaluator scores, `m_loads` those the copy takes.
  void collect_dup_loads(CDB_ATOM_OTERM* driver, CDB_ATOM_ITERM* sink, const VESK_WNS_MAP& map,
                         std::vector<CDB_ATOM_ITERM*>& scored);
  void promote_boundary_loads(CDB_ATOM_OTERM* driver, std::vector<CDB_ATOM_ITERM*>& taken,
                              std::vector<CDB_ATOM_ITERM*>& scored);

  int m_mode;
  int m_endpoint_max_tie;
  int m_endpoint_offset;
  int m_dup_dist_threshold;
  bool m_ignore_dont_touch = false;
  bool m_half_ale_check_partner;
  bool m_disable_reg_dup;
  bool m_move_half_ale;
  bool m_dup_move_endpoint;
  bool m_no_hf_cut = false;
  bool m_allow_slm;
  bool m_disable_flop_dup;
  bool m_rdup = false;
  bool m_raise_input_margins = false;
  bool m_debug;
  std::vector<CDB_ATOM_ITERM*> m_loads;  // of the copy being built
  VESK_DUP_TALLY m_tally;
};

class VESK_RDUP : public VESK_SOLN_GENERATOR {
 public:
  explicit VESK_RDUP(int mode);

  bool marks_before_try() const override { return false; }
  bool accepts_min_margin_gain() const override { return true; }
  void generate(VESK_APPLY* engine, VESK_APPLY_DRIVER* driver, std::vector<VESK_APPLY_SOLN*>& out) override;
  VESK_APPLY_DRIVER* create_driver(VESK_APPLY* engine, CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm) override;
  void print_summary() const override { m_mdup->m_tally.print("rdup"); }
  // A register, feeding a RAM or LUT-RAM unless any register will do.
  bool accepts_driver(CDB_ATOM_OTERM* oterm) const;

  std::unique_ptr<VESK_MDUP> m_mdup;
  bool m_any;
};

class VESK_BDUP : public VESK_SOLN_GENERATOR {
 public:
  void generate(VESK_APPLY* engine, VESK_APPLY_DRIVER* driver, std::vector<VESK_APPLY_SOLN*>& out) override;
  // A LUT whose connected inputs are all driven by registers.
  VESK_APPLY_DRIVER* create_driver(VESK_APPLY* engine, CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm) override;
  void print_summary() const override { m_tally.print("bdup"); }

  VESK_DUP_TALLY m_tally;
};

class VESK_DUP_SOLN : public VESK_APPLY_SOLN {
 public:
  VESK_DUP_SOLN(CDB_ATOM_OTERM* driver, std::vector<CDB_ATOM_ITERM*> loads, int margin, bool rdup, int lab, int x,
                int y, VESK_LOC_EVAL* eval);
  ~VESK_DUP_SOLN() override;

  const char* name() const override { return m_rdup ? "RDUP" : "DUP"; }
  int target_lab() const override { return m_lab_choice; }
  int area_cost() const override { return 1; }
  int margin_gain() const override { return m_margin; }
  // The LABs of the loads (behind a boundary, of the loads behind it), in
  // first-seen order, without -1 and the target.
  std::vector<int> touched_labs() const override;
  VESK_SOLN_KIND kind() const override { return VESK_SOLN_KIND::DUP; }
  bool implement() override;
  void commit() override { m_committed = true; }

  CDB_ATOM_OTERM* m_driver;
  std::unique_ptr<VESK_LOC_EVAL> m_eval;
  std::unique_ptr<VESK_VERILOG> m_verilog;
  std::vector<CDB_ATOM_ITERM*> m_loads;
  int m_margin;
  bool m_rdup;
  bool m_committed = false;
  int m_lab_choice;  // the chosen LAB, -1 for a bare position
  int m_x, m_y;
  CDB_ATOM_OTERM* m_copy = nullptr;  // once implemented
};

class VESK_MOVE_SOLN : public VESK_APPLY_SOLN {
 public:
  VESK_MOVE_SOLN(CDB_ATOM_OTERM* driver, CDB_ATOM_OTERM* partner, int margin, int lab, int x, int y,
                 VESK_LOC_EVAL* eval);
  ~VESK_MOVE_SOLN() override;

  const char* name() const override { return m_partner ? "HALF-ALE MOVE" : "MOVE"; }
  int target_lab() const override { return m_lab_choice; }
  int margin_gain() const override { return m_margin; }
  VESK_SOLN_KIND kind() const override { return VESK_SOLN_KIND::MOVE; }
  bool implement() override;
  // The moved atoms stay where they were put: the legaliser must not bump them.
  void commit() override;

  CDB_ATOM_OTERM* m_driver;
  CDB_ATOM_OTERM* m_partner;
  std::unique_ptr<VESK_LOC_EVAL> m_eval;
  int m_margin;
  int m_lab_choice;
  int m_x, m_y;
};

class VESK_BDUP_SOLN : public VESK_APPLY_SOLN {
 public:
  VESK_BDUP_SOLN(VESK_TDB_API* tdb, int allow_margin) : m_tdb(tdb), m_allow_margin(allow_margin) {}

  const char* name() const override { return "BI-DUP"; }
  VESK_SOLN_KIND kind() const override { return VESK_SOLN_KIND::BDUP; }
  bool implement() override;

  VESK_TDB_API* m_tdb;
  VESK_WNS_MAP m_wns_map;
  int m_allow_margin;
};
