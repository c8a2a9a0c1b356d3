// Routed designs for the in-routing retimer's tests: the test places
// registers, LUTs and pads with the fixture builder on a 9 x 6 grid (I/O at
// x = 0 and 8, LABs at 1, 2, 4, 5 and 6), then start() routes the design with
// the host router and makes the design and modification contexts of a
// post-route call (change-manager mode) and an engine over them. Slacks are
// the host's, computed from the delay model and the clock period.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "design/host_design.h"
#include "design_builder.h"
#include "dev/dev_description.h"
#include "dev/dev_device.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "host_test/host_test.h"
#include "irtm/vesk_irtm_engine.h"
#include "irtm/vesk_irtm_util.h"
#include "place/place_db.h"
#include "route/route_design.h"
#include "skew/vesk_skew_flags.h"
#include "sta/sta.h"
#include "tdc/tdc_accessories.h"
#include "timing/vesk_tdb_api.h"
#include "vcm/vcm.h"
#include "vesk_seq_check.h"
#include "vlgo/vlgo_netlist_writer.h"
#include "vesk_routed_state.h"

struct IRTM_FIXTURE {
  explicit IRTM_FIXTURE(DEV_FAMILY_ENUM family = DEV_FAMILY_VARNEL, int period = 400,
                        std::vector<DEV_DEVICE_TRAIT_ENUM> traits = {})
      : b(description(family, std::move(traits))) {
    clk = b.clock("clk", period);
    b.place_pad(clk->get_my_node(), 0, 0, 0);
  }
  ~IRTM_FIXTURE() {
    m_engine.reset();
    if (VESK_AMU::Get()) VESK_AMU::destroy_instance();
    vesk_delete_design();
    tdc_destroy_timing_netlist();
    s_skew_flop_mode = false;
    host_test::reset_process();
  }
  IRTM_FIXTURE(const IRTM_FIXTURE&) = delete;
  IRTM_FIXTURE& operator=(const IRTM_FIXTURE&) = delete;

  static DEV_DEVICE_DESCRIPTION description(DEV_FAMILY_ENUM family, std::vector<DEV_DEVICE_TRAIT_ENUM> traits) {
    DEV_DEVICE_DESCRIPTION d = dev_grid_description(family, 9, 6);
    d.tracks = 40;
    d.traits = std::move(traits);
    return d;
  }

  // --- building, before start()
  CDB_ATOM_NODE* input(const std::string& name) {
    CDB_ATOM_NODE* pad = b.input(name);
    b.place_pad(pad, 0, 1 + m_inputs / 4, m_inputs % 4);
    ++m_inputs;
    return pad;
  }
  CDB_ATOM_NODE* output(const std::string& name, DESIGN_SOURCE driver) {
    CDB_ATOM_NODE* pad = b.output(name, driver);
    b.place_pad(pad, 8, m_outputs / 4, m_outputs % 4);
    ++m_outputs;
    return pad;
  }
  // Slot = ALE x 6 + fragment; fragments 1, 2, 4, 5 hold registers.
  CDB_ATOM_NODE* reg(const std::string& name, DESIGN_SOURCE d, int x, int y, int slot) {
    CDB_ATOM_NODE* atom = b.reg(name, d, clk);
    b.place(atom, x, y, slot);
    return atom;
  }
  CDB_ATOM_NODE* reg(const std::string& name, DESIGN_SOURCE d, const DESIGN_REG_PINS& pins, int x, int y,
                     int slot) {
    CDB_ATOM_NODE* atom = b.reg(name, d, pins);
    b.place(atom, x, y, slot);
    return atom;
  }
  // A cell of a carry chain after `prev` (none: its start), without the
  // share chain.
  CDB_ATOM_NODE* adder(const std::string& name, std::initializer_list<DESIGN_SOURCE> drivers, uint64_t mask,
                       CDB_ATOM_NODE* prev, int x, int y, int slot) {
    CDB_ATOM_NODE* atom = b.arith(name, drivers, mask, prev);
    CDB_ATOM_ITERM* share = atom->get_input_term_by_type(DB_SHARE_IN);
    if (share->get_source()) b.netlist().disconnect(share);
    share->tie_to_constant(false);
    b.place(atom, x, y, slot);
    return atom;
  }
  // Fragments 0 and 3 hold LUTs.
  CDB_ATOM_NODE* lut(const std::string& name, std::initializer_list<DESIGN_SOURCE> drivers, uint64_t mask, int x,
                     int y, int slot) {
    CDB_ATOM_NODE* atom = b.lut(name, drivers, mask);
    b.place(atom, x, y, slot);
    return atom;
  }

  // --- the post-route call
  void start(bool with_engine = true) {
    design = b.make_current();
    netlist = design->netlist();
    tdc_create_timing_netlist(*design);
    const ROUTE_REPORT report = route_design(*design);
    ASSERT_TRUE(report.routed) << report.error;
    cfg_set_value("vesk_use_vcm", "on");
    vesk_create_design(VESK_POST_ROUTE, VESK_OPTIONS{});
    api = VESK_DESIGN::Get()->m_tdb_api.get();
    VESK_AMU::create_instance(false);
    amu = VESK_AMU::Get();
    domain = sta_get_wns_domains().front();
    if (with_engine) make_engine();
  }
  // A fresh engine after its set-up (corners, tables, tracking), with the
  // step's tried masks when given.
  IRTM_ENGINE& make_engine(IRTM_TRIED_MASKS* tried = nullptr) {
    m_engine.reset();
    m_engine = std::make_unique<IRTM_ENGINE>(tried);
    m_engine->load_corners();
    return *m_engine;
  }
  IRTM_ENGINE& engine() { return *m_engine; }
  // Builds the queue of the fixture's clock domain, as a pass starts it.
  void build_queue() {
    sta_increm_update_timing();
    engine().reset_change_tracking();
    engine().queue().build(domain);
  }

  // --- what a restore must give back
  using STATE = VESK_ROUTED_STATE;
  STATE state() const { return STATE::of(*design); }
  void expect_state(const STATE& want) const { state().expect_equal(want); }

  // --- outside checks, in the working directory: the whole design as the
  // host writes it, sequentially compared from power-up
  bool dump(const std::string& verilog) const { return VLGO_NETLIST_WRITER::write(netlist, "VESK_VERILOG", verilog); }
  // "equivalent" when the design now matches the dump `golden` written
  // before; else what the tools said.
  std::string equivalent_to(const std::string& golden) const {
    if (!dump("revised.v")) return "the revised design cannot be written";
    for (const std::string& error : {vesk_verilog_to_blif(golden, "golden.blif"),
                                     vesk_verilog_to_blif("revised.v", "revised.blif")})
      if (!error.empty()) return error;
    return vesk_seq_equivalent("golden.blif", "revised.blif", 30);
  }

  IRTM_FF* ff(CDB_ATOM_NODE* atom) { return engine().get_or_create_ff(atom); }
  static CDB_ATOM_ITERM* data(CDB_ATOM_NODE* reg) { return reg->get_input_term_by_type(DB_DATA_IN); }
  static CDB_ATOM_OTERM* q(CDB_ATOM_NODE* reg) { return reg->get_output_term_by_type(DB_REG_OUT); }
  static CDB_ATOM_ITERM* in(CDB_ATOM_NODE* lut, int j) { return lut->get_input_term_by_type(DB_DATAA + j); }

  struct RESET {
    RESET() {
      host_test::reset_process();
      s_skew_flop_mode = false;
    }
  } reset;  // before the builder: it resets the devices too
  DESIGN_BUILDER b;
  CDB_ATOM_OTERM* clk = nullptr;
  HOST_DESIGN* design = nullptr;
  CDB_ATOM_NETLIST* netlist = nullptr;
  VESK_TDB_API* api = nullptr;
  VESK_AMU* amu = nullptr;
  TDC_INCR_WNS_DOMAIN domain;

 private:
  int m_inputs = 0;
  int m_outputs = 0;
  std::unique_ptr<IRTM_ENGINE> m_engine;
};

// r_src (1,1) drives r_dst (6,5) across the device (through a LUT beside
// r_src when asked), r_dst feeds r_out; a backward move of r_dst puts a
// register into the slot of its LAB line.
struct SLOT_MOVE_DESIGN : IRTM_FIXTURE {
  explicit SLOT_MOVE_DESIGN(DEV_FAMILY_ENUM family, bool through_lut = false) : IRTM_FIXTURE(family, 400) {
    CDB_ATOM_NODE* a = input("a");
    CDB_ATOM_NODE* r_in = reg("r_in", a, 1, 1, 1);
    r_src = reg("r_src", r_in, 1, 1, 2);
    CDB_ATOM_NODE* d = through_lut ? lut("l", {r_src, a}, 0x6, 1, 1, 0) : r_src;
    r_dst = reg("r_dst", d, 6, 5, 1);
    output("o", reg("r_out", r_dst, 6, 5, 7));
  }
  // One transaction of r_dst's backward move; the domain's WNS before it in
  // `start_wns`.
  bool move_r_dst() {
    build_queue();
    IRTM_FF* obj = ff(r_dst);
    obj->update_slacks(true);
    engine().domain().start_pass(&domain, 0, util()->wns_cost(), obj->worst_slack());
    start_wns = engine().domain().m_domain_wns;
    std::vector<IRTM_OBJ*> list{obj};
    return engine().try_critical_ff(list);
  }
  CDB_ATOM_NODE *r_src, *r_dst;
  int start_wns = 0;
};
