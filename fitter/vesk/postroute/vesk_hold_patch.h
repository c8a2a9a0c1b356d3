// VESK_HOLD_PATCH ("vesk_hold_patch"): after the Post Quench placement stage,
// hold repair for routing. A register input whose hold slack is small is
// traced back to source registers with small hold slack of their own and a
// setup margin well above the sink's; between such a source and those of its
// LUT loads whose margin is close to the register's own, a pass-through LUT
// ("BYPASSLUT", computing D) adds delay. A bypass LUT stays only when its LAB
// packs legally and the WNS cost stays at or above its value when the pass
// started; otherwise the change tree takes it back.
#pragma once

#include <vector>

#include "core/vesk_algorithm.h"
#include "timing/vesk_timing_types.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class FMAIN_LAB_MANAGER;
class TDB_NODE;
class VESK_TDB_API;

class VESK_HOLD_PATCH : public VESK_ALGORITHM_BASE {
 public:
  // A register input that may need repair.
  struct CANDIDATE {
    TDB_NODE* node;
    int margin;  // setup margin
    int hold;    // worst hold slack
  };

  // Always for the whole design, whatever domain the flow names.
  VESK_HOLD_PATCH(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain);
  VESK_ALGORITHM_KIND kind() const override { return VESK_ALGORITHM_KIND::HOLD_PATCH; }
  // Works only with vesk_run_hold_patch on, at strategy 8, on families 28
  // and 48; always true.
  bool run() override;

  // One stage: true when it added a bypass LUT.
  bool patch_stage();
  void collect_hold_candidates(CDB_ATOM_NODE* reg, std::vector<CANDIDATE>& out);
  // `candidates` sorted by setup margin; true when the count grew.
  bool apply_stage(const std::vector<CANDIDATE>& candidates);
  // The bypass LUT's input, or null with the insertion undone.
  CDB_ATOM_ITERM* insert_bypass_lut(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* load);

  int m_bypass_lut_count = 0;
  int m_max_stages;
  bool m_run;
  bool m_debug;  // fmax after RACAD, and what stopped each stage
  VESK_WNS_MAP m_wns_map;  // the pass's reference, taken when the pass starts
  FMAIN_LAB_MANAGER* m_lab_db;
  VESK_TDB_API* m_tdb_api;
  int m_hold_margin;
  int m_min_root_margin;
  int m_long_short_gap;
  int m_hold_delta;
  int m_base_wns_cost = 0;

 private:
  // What stopped the stage, printed with vesk_hold_patch_debug.
  struct STAGE_COUNTS {
    int hold_critical = 0;   // register inputs within the hold margin
    int above_root = 0;      // of those, above the root margin
    int sources = 0;         // source registers looked at
    int source_hold = 0;     // above the hold margin
    int short_gap = 0;       // short of the gap
    int beyond_delta = 0;    // LUT loads beyond the delta
    int undone = 0;          // insertions undone
  };
  void print_stage(const STAGE_COUNTS& counts) const;

  bool m_baseline_taken = false;
  STAGE_COUNTS m_counts;
};
