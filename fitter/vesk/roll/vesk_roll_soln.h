// The "roll" trick: a critical LUT's inputs go onto its physical pins by
// arrival time (VESK_ROLL2), one solution per LUT driver, kept or undone by
// the apply engine. A roll that leaves the target's local cost unchanged may
// stay.
#pragma once

#include <memory>

#include "apply/vesk_apply_soln.h"
#include "timing/vesk_timing_types.h"

class VESK_ROLL2;

class VESK_ROLLER : public VESK_SOLN_GENERATOR {
 public:
  // Reads vesk_roll_verbose (the roller's verbosity) and vesk_roll_verify.
  // Rolling needs the LAB manager's pins: without one there is no roller and
  // no solution.
  VESK_ROLLER();
  ~VESK_ROLLER() override;

  bool accepts_local_tie() const override { return true; }
  // One solution when the driver is a combinational LUT.
  void generate(VESK_APPLY* engine, VESK_APPLY_DRIVER* driver, std::vector<VESK_APPLY_SOLN*>& out) override;

  std::unique_ptr<VESK_ROLL2> m_roll;  // null without a LAB manager
  bool m_verify;  // each roll is checked on a copy of the LUT
};

class VESK_ROLL_SOLN : public VESK_APPLY_SOLN {
 public:
  VESK_ROLL_SOLN(VESK_ROLL2* roll, VESK_WNS_MAP* wns_map, bool verify)
      : m_roll(roll), m_wns_map(wns_map), m_verify(verify) {}

  const char* name() const override { return "ROLL"; }
  VESK_SOLN_KIND kind() const override { return VESK_SOLN_KIND::ROLL; }
  // True when an input got a new pin. With verification on, a LUT the rules
  // let be copied is checked against its copy from before the roll; the
  // check only reports.
  bool implement() override;

  VESK_ROLL2* m_roll;       // the generator's
  VESK_WNS_MAP* m_wns_map;  // the engine's
  bool m_verify;
};

// The rolled LUT against its copy from before the roll, at its pins: no two
// signals on one pin, and the function its pins and mask compute the old
// one. Prints "Verification SUCCEEDED" or "Verification FAILED".
bool vesk_verify_roll(CDB_ATOM_NODE* before, CDB_ATOM_NODE* lut);
