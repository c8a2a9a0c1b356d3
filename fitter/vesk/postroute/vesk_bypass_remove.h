// The "bypass_remove" trick: a register the in-routing retimer left bypassed
// (its register stage skipped) goes from the netlist. Its loads take its data
// source, and the register is deleted once nothing reads it. The change is
// kept only when setup and hold do not degrade; a first degradation gets one
// reroute of the moved connections under fresh budgets.
#pragma once

#include "apply/vesk_apply_soln.h"
#include "timing/vesk_timing_types.h"

class CDB_ATOM_NODE;

// A bypassed register (atom datum 5) with nothing connected besides data and clock.
bool vesk_is_removable_bypassed_ff(const CDB_ATOM_NODE* atom);

class VESK_BYPASS_REMOVE : public VESK_SOLN_GENERATOR {
 public:
  explicit VESK_BYPASS_REMOVE(int msg_level) : m_msg_level(msg_level) {}
  // One solution per driver.
  void generate(VESK_APPLY* engine, VESK_APPLY_DRIVER* driver, std::vector<VESK_APPLY_SOLN*>& out) override;
  // Only a removable bypassed register that drives another atom, with a
  // plain or local data input, that may be retimed.
  VESK_APPLY_DRIVER* create_driver(VESK_APPLY* engine, CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm) override;

  int m_msg_level;
};

class VESK_BYPASS_REMOVE_SOLN : public VESK_APPLY_SOLN {
 public:
  VESK_BYPASS_REMOVE_SOLN(int msg_level, VESK_WNS_MAP* wns_map);
  const char* name() const override { return "BYPASS Removal"; }
  VESK_SOLN_KIND kind() const override { return VESK_SOLN_KIND::BYPASS_REMOVE; }
  // Checkpoints and checks on its own; false with the checkpoint restored.
  bool implement() override;

  int m_msg_level;
  VESK_WNS_MAP* m_wns_map;  // the engine's: the setup baseline
  bool m_improved;          // vesk_improved_bypass_removal
  bool m_improved_here;     // and the family is 48

 private:
  // The id-tagged line at the solution's level.
  void report(const char* what, unsigned id) const;
};
