// VESK_RES: the generator of the "resyn" trick. For a critical driver whose
// LUT may be rewritten it lets its engine expand and decompose the LUT's
// fan-in cone, and proposes the new network as one solution when its priced
// output margin beats the present one (in area mode: when it saves LUTs at
// a margin of 0 or more).
#pragma once

#include <vector>

#include "apply/vesk_apply_soln.h"
#include "resyn/vesk_resyn.h"

// Read once at load: vesk_skip_resyn, vesk_resyn_skip_qfbk and the
// solution's settings.
void vesk_read_resyn_options();

// The driver filter of the trick.
bool vesk_resyn_driver_ok(CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* sink);
// Some input of the node is driven by a register that the node drives.
bool vesk_has_qfbk(const CDB_ATOM_NODE* node);

class VESK_RES : public VESK_SOLN_GENERATOR {
 public:
  // An unsupported device family is an internal error.
  VESK_RES(int max_area_cost, bool area_mode);
  ~VESK_RES() override = default;

  void generate(VESK_APPLY* engine, VESK_APPLY_DRIVER* driver, std::vector<VESK_APPLY_SOLN*>& out) override;

  // Timing mode: a margin beyond the reference; area mode: fewer LUTs at a
  // margin of 0 or more.
  static bool accepts(bool area_mode, int margin, int area_cost, int ref_margin) {
    return area_mode ? margin >= 0 && area_cost < 0 : margin > ref_margin;
  }
  // Drivers that passed the filter in this process: never reset.
  static int s_res_count;

  VESK_RESYN m_resyn;
  int m_verbose;

 protected:
  // Called after every successful decomposition, while the engine still
  // holds the cone; `accepted` tells whether a solution follows.
  virtual void priced(const VESK_RESYN& engine, int margin, bool accepted);

 private:
  static bool supported_family();
};
