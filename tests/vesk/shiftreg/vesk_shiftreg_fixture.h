// Register chains for the shift-register pass: a design whose registers sit
// at estimated positions (no LAB slots, as before placement legalisation),
// with the design context, the modification context in direct mode, and the
// project setting that lets the pass run.
//
//   SHIFTREG_FIXTURE f;
//   auto regs = f.chain("r", 40, f.b.input("d"));   // r0 -> r1 -> ... -> r39
//   f.b.output("o", regs.back());
//   f.start();                                       // design, timing, contexts
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cfg/cfg.h"
#include "core/vesk_flow.h"
#include "design/host_design.h"
#include "design_builder.h"
#include "fitcc/fitcc_env.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "hdb/hdb_assignment.h"
#include "rdb/rdb_report.h"
#include "host_test/host_test.h"
#include "shiftreg/vesk_shiftreg.h"
#include "tdc/tdc_accessories.h"
#include "vesk_test_support.h"

struct SHIFTREG_FIXTURE {
  // A device of at least `num_labs` LABs, about half of them LUT-RAM capable.
  explicit SHIFTREG_FIXTURE(DEV_FAMILY_ENUM family = DEV_FAMILY_MORROWDALE, int num_labs = 8) : b(family, num_labs) {
    clk = b.clock("clk", 2000);
  }
  ~SHIFTREG_FIXTURE() {
    pass.reset();
    if (started) {
      VESK_AMU::destroy_instance();
      vesk_delete_design();
      tdc_destroy_timing_netlist();
    }
    host_test::reset_process();
  }

  // `length` registers named name0.. (or by `names`), each fed by the one
  // before, the first by `source`; all at (x, y) and on `pins` (the clock
  // filled in when left out).
  std::vector<CDB_ATOM_NODE*> chain(const std::string& name, int length, DESIGN_SOURCE source,
                                    DESIGN_REG_PINS pins = {}, int x = 2, int y = 2,
                                    const std::vector<std::string>& names = {}) {
    if (pins.clk.m_kind == DESIGN_PIN::NONE) pins.clk = DESIGN_PIN(clk);
    std::vector<CDB_ATOM_NODE*> regs;
    for (int i = 0; i < length; ++i) {
      const std::string reg_name = names.empty() ? name + std::to_string(i) : names[i];
      CDB_ATOM_NODE* reg = b.reg(reg_name, i == 0 ? source : DESIGN_SOURCE(regs.back()), pins);
      reg->set_eplace_location(static_cast<float>(x), static_cast<float>(y));
      regs.push_back(reg);
    }
    return regs;
  }

  // An instance assignment of the design, made when it starts.
  void assign(CDB_ATOM_NODE* atom, int variable, const std::string& value) {
    if (!started) {
      pending.push_back({atom, variable, value});
      return;
    }
    atom->get_instance_name()->get_source_component()->add(atom->get_instance_name()->get_hpath_to_root(), 0,
                                                           variable, value);
  }

  // Makes the design current with timing and both contexts; with
  // `allow_485` the project lets the pass run.
  void start(bool allow_485 = true, int strategy = 1) {
    design = b.make_current();
    tdc_create_timing_netlist(*design, 2);
    vesk_create_design(static_cast<VESK_STRATEGY_TYPE>(strategy), VESK_OPTIONS{});
    VESK_AMU::create_instance(true);
    cfg_set_value("msg_debug_level.VESK", "2");
    FITCC_ENV* env = VESK_DESIGN::Get()->m_fitcc_env;
    if (allow_485) env->get_option_interface()->get_source_component().add("", 0, 485, "on");
    env->get_cmp()->get_report()->open_folder("Stage " + std::to_string(strategy));
    started = true;
    for (const PENDING& p : pending) assign(p.atom, p.variable, p.value);
  }

  // The pass over the started design; the conversion left out unless `convert`.
  VESK_SHIFTREG& make_pass(bool convert = true) {
    pass = std::make_unique<VESK_SHIFTREG>(nullptr, TDC_INCR_WNS_DOMAIN{});
    if (!convert)
      pass->m_convert = [this](VESK_SHIFTREG*, const std::vector<VESK_SHIFTREG_CHAIN>& chains, int x, int y) {
        converted.push_back({chains, x, y});
      };
    return *pass;
  }

  // The tables of the three measuring steps over the design's registers.
  struct TABLES {
    std::vector<CDB_ATOM_NODE*> registers;
    std::vector<int> size, count;
    std::vector<CDB_ATOM_OTERM*> oterm;
    int index(const CDB_ATOM_NODE* reg) const {
      for (size_t i = 0; i < registers.size(); ++i)
        if (registers[i] == reg) return static_cast<int>(i);
      return -1;
    }
  };
  TABLES measure() {
    TABLES t;
    t.registers = pass->collect_registers();
    pass->find_single_fanout_chains(t.registers, &t.size, &t.oterm);
    pass->find_same_size_taps(t.registers, &t.size, &t.oterm, &t.count);
    pass->find_multiple_taps(t.registers, &t.size, &t.oterm, &t.count);
    return t;
  }

  struct CONVERSION {
    std::vector<VESK_SHIFTREG_CHAIN> chains;
    int x, y;
  };

  struct PENDING {
    CDB_ATOM_NODE* atom;
    int variable;
    std::string value;
  };
  std::vector<PENDING> pending;
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  // The process is reset before the builder makes its device.
  struct RESET {
    RESET() { host_test::reset_process(); }
  } reset;
  DESIGN_BUILDER b;
  CDB_ATOM_OTERM* clk = nullptr;
  HOST_DESIGN* design = nullptr;
  bool started = false;
  std::unique_ptr<VESK_SHIFTREG> pass;
  std::vector<CONVERSION> converted;
};
