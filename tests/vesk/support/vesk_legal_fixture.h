// LABs to pack and legalise: the builder's design on a device of the given
// family, then the timing netlist, the design context and the modification
// context over it. Load-time settings are read afresh before and after, so a
// test may set keys and call vesk_read_load_time_values().
//
//   VESK_LEGAL_FIXTURE f;                       // family 50, 12 LABs
//   CDB_ATOM_NODE* l = f.lut("l", 5);           // 5 inputs, each from its own pad
//   CDB_ATOM_NODE* r = f.b.reg("r", l, f.clk);
//   f.b.place(l, 1, 0, 0);
//   f.start();                                  // Post Quench
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "design/host_design.h"
#include "design_builder.h"
#include "h/vesk_strategy.h"
#include "vesk_timing_fixture.h"

class FMAIN_LAB_MANAGER;
class VESK_AMU;
class VESK_TDB_API;

struct VESK_LEGAL_FIXTURE : VESK_PROCESS_RESET {
  explicit VESK_LEGAL_FIXTURE(DEV_FAMILY_ENUM family = DEV_FAMILY_SOLBRIGHT, int num_labs = 12);
  ~VESK_LEGAL_FIXTURE();

  // A LUT of `inputs` inputs, input j from the j-th of `sources`, the rest
  // from fresh pads.
  CDB_ATOM_NODE* lut(const std::string& name, int inputs, std::vector<CDB_ATOM_NODE*> sources = {});
  // Makes the design current and builds what the module works with.
  void start(VESK_STRATEGY_TYPE strategy = VESK_POST_QUENCH);
  // The LAB at a site, made when missing (after start()).
  int lab_at(int x, int y);
  std::vector<CDB_ATOM_NODE*> slots(int lab) const;
  // LAB legality of every LAB as the design checks it, and the LAB manager's own check.
  bool all_labs_legal() const;
  std::string digest() const;
  // The slot of the atom in a slot vector, -1 when it has none.
  static int slot_of(const std::vector<CDB_ATOM_NODE*>& slots, const CDB_ATOM_NODE* atom);
  // Sets a key and reads the load-time settings again.
  static void set_option(const char* key, const char* value);

  DESIGN_BUILDER b;
  CDB_ATOM_OTERM* clk = nullptr;
  HOST_DESIGN* design = nullptr;
  FMAIN_LAB_MANAGER* lab_mgr = nullptr;
  VESK_TDB_API* api = nullptr;
  VESK_AMU* amu = nullptr;
  int pads = 0;
};
