// VESK_SOLN: the solution of the "resyn" trick. It carries the new LUT network
// as plain data (masks over numbered signals, the signals' sources and
// margins) and the LUTs it replaces. Implementing builds the new LUTs, checks
// their shape and their function against the old cone, puts them where the
// root was and moves the root's loads onto the last one; committing deletes
// the old LUTs that no longer drive anything. A rejected try is undone by the
// apply engine through its change-tree marker.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "apply/vesk_apply_soln.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class FMAIN_LAB_MANAGER;
class TDB_NODE;
class VESK_TDB_API;
class VESK_VERILOG;

// Read once at load: vesk_resyn_reject_new_qfbk, vesk_verify_write_verilog
// and vesk_verify_levels.
void vesk_read_resyn_soln_options();

struct VESK_SOLN_LUT {
  std::vector<int> m_support;  // LUT input k reads signal m_support[k]
  uint64_t m_mask = 0;         // six-input mask over those inputs
  int m_margin = 0;            // the output margin it was priced at
  bool m_is_used = false;      // the final LUT reads it
};

// One signal: a boundary signal of the cone, or a new LUT's output.
struct VESK_SOLN_INPUT {
  CDB_ATOM_ITERM* m_iterm = nullptr;  // the first cone input that read it; null for a new LUT
  CDB_ATOM_OTERM* m_oterm = nullptr;  // its source
  int m_margin = 0;
  int m_delay_a = 0;
  int m_delay_b = 0;
};

// An input of a LUT being built: empty (no source) or a signal with its margin.
struct VESK_LUT_PIN {
  CDB_ATOM_OTERM* m_oterm = nullptr;
  int m_margin = 0;
  int m_position = 0;  // the input's index in the LUT's support
};

class VESK_SOLN : public VESK_APPLY_SOLN {
 public:
  VESK_SOLN(std::vector<CDB_ATOM_NODE*> expand_nodes, int area, int margin, int verbose);
  // A dump of a rewrite that was not kept is removed.
  ~VESK_SOLN() override;

  const char* name() const override { return "RESYN"; }
  int target_lab() const override { return m_target_lab; }
  int area_cost() const override { return m_area; }
  int margin_gain() const override { return m_margin; }
  std::vector<int> touched_labs() const override { return m_touched_labs; }
  VESK_SOLN_KIND kind() const override { return VESK_SOLN_KIND::SOLN; }
  // False when the check cannot compare the cones or the new root lies on a
  // one-register loop (with vesk_resyn_reject_new_qfbk).
  bool implement() override;
  void commit() override;

  // --- steps of implement (vesk_soln.cpp) and of the rewiring (vesk_soln_rewire.cpp)
  void mark_used(int idx);
  CDB_ATOM_NODE* implement_lut(int idx);
  TDB_NODE* timing_source(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* oterm) const;
  void annotate_input_delay(CDB_ATOM_ITERM* iterm, int delay_a, int delay_b);
  void validate(const std::vector<CDB_ATOM_NODE*>& new_nodes) const;
  void rewire(const std::vector<CDB_ATOM_NODE*>& new_nodes);
  void release_dead_luts();
  void collect_touched_labs();

  VESK_TDB_API* m_tdb;
  FMAIN_LAB_MANAGER* m_lab_service;  // null without one
  CDB_ATOM_NODE* m_root_node;
  CDB_ATOM_NODE* m_new_root = nullptr;  // the last new LUT, once implemented
  std::unique_ptr<VESK_VERILOG> m_vdump;  // the cone before the rewrite, or null
  std::vector<VESK_SOLN_LUT> m_luts;      // the last one replaces the root
  std::vector<VESK_SOLN_INPUT> m_inputs;  // by signal: boundary signals, then one per LUT
  std::vector<CDB_ATOM_NODE*> m_expand_nodes;
  std::vector<CDB_ATOM_NODE*> m_new_nodes;  // during implement
  std::vector<int> m_touched_labs;
  int m_target_lab = -1;
  int m_margin;
  int m_area;
  int m_verbose;
  int m_boundary_signals = 0;  // the records before the first LUT's
};

// With vesk_verify_write_verilog: a numbered dump of the cone, written with
// the tag "orig"; null without the switch or on a family the dumper refuses.
VESK_VERILOG* vesk_resyn_dump_orig(const std::vector<CDB_ATOM_NODE*>& expand_nodes);
