// A small placed design for the developer prints, with the design context of
// a call over it and debug messages of "VESK" on:
//
//   a (pad) -> l (LUT, LAB at (1, 0) slot 0) -> r (register, slot 1, clk)
//   r -> box (black box: input I 0, output O 0) -> o (pad)
//   inside the box: box|inner (LUT) between the two ports
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../host/routing/route/route_fixture.h"
#include "cfg/cfg.h"
#include "design/host_design.h"
#include "design_builder.h"
#include "h/vesk_design.h"
#include "host_test/host_test.h"
#include "tdb/tdb_netlist.h"
#include "tdc/tdc_accessories.h"
#include "timing/vesk_tdb_api.h"
#include "vesk_test_support.h"
#include "vesk_timing_fixture.h"

struct VESK_DIAG_FIXTURE : VESK_PROCESS_RESET {
  explicit VESK_DIAG_FIXTURE(int strategy = 2) {
    clk = b.clock("clk", 2000);
    a = b.input("a");
    l = b.lut("l", {a}, 0x5);
    r = b.reg("r", l, clk);
    b.place(l, 1, 0, 0);
    b.place(r, 1, 0, 1);
    box = b.black_box("box");
    CDB_ATOM_NODE* port = b.port_in(box, r);
    b.enter(box);
    inner = b.lut("inner", {port}, 0x1);
    b.leave();
    o = b.output("o", b.port_out(box, inner));
    design = b.make_current();
    tdb = tdc_create_timing_netlist(*design, 2);
    vesk_create_design(static_cast<VESK_STRATEGY_TYPE>(strategy), VESK_OPTIONS{});
    api = VESK_DESIGN::Get()->m_tdb_api.get();
    cfg_set_value("msg_debug_level.VESK", "2");
  }
  ~VESK_DIAG_FIXTURE() {
    vesk_delete_design();
    tdc_destroy_timing_netlist();
    host_test::reset_process();
  }

  static std::string id(const CDB_ATOM_NODE* atom) { return std::to_string(atom->get_id()); }

  DESIGN_BUILDER b;
  CDB_ATOM_OTERM* clk = nullptr;
  CDB_ATOM_NODE *a = nullptr, *l = nullptr, *r = nullptr, *box = nullptr, *inner = nullptr, *o = nullptr;
  HOST_DESIGN* design = nullptr;
  TDB_NETLIST* tdb = nullptr;
  VESK_TDB_API* api = nullptr;
};

// The text of every line a call prints.
template <class CALL>
std::vector<std::string> printed(CALL call) {
  host_test::MESSAGE_CAPTURE capture;
  call();
  return capture.texts();
}

// While alive, the process works in a directory that is gone, so no file can
// be made there (not even by root, unlike a read-only directory).
class SCOPED_VANISHED_WORKING_DIRECTORY {
 public:
  SCOPED_VANISHED_WORKING_DIRECTORY() {
    const std::filesystem::path gone = m_temp.path() / "gone";
    std::filesystem::create_directory(gone);
    std::filesystem::current_path(gone);
    std::filesystem::remove(gone);
  }
  ~SCOPED_VANISHED_WORKING_DIRECTORY() { std::filesystem::current_path(m_temp.path()); }

 private:
  SCOPED_TEMP_WORKING_DIRECTORY m_temp;
};

// pad -> x (LUT, LAB at (1, 1)) -> r (register, LAB at (2, 1)), clocked by
// clk at (0, 0), on the router tests' device; routed, with a timing netlist.
struct VESK_ROUTED_PAIR : VESK_PROCESS_RESET {
  VESK_ROUTED_PAIR() {
    clk = b.clock("clk", 2000);
    b.place_pad(clk->get_my_node(), 0, 0, 0);
    CDB_ATOM_NODE* pad = b.input("pad");
    b.place_pad(pad, 0, 1, 1);
    x = b.lut("x", {pad}, 0x6);
    b.place(x, 1, 1, 0);
    r = b.reg("r", x, clk);
    b.place(r, 2, 1, 1);
    design = b.make_current();
  }
  ~VESK_ROUTED_PAIR() {
    tdc_destroy_timing_netlist();
    host_test::reset_process();
  }
  // Routes the design; false when it cannot be.
  bool route() {
    tdc_create_timing_netlist(*design);
    return route_design(*design).routed;
  }

  DESIGN_BUILDER b{route_fixture_description()};
  CDB_ATOM_OTERM* clk = nullptr;
  CDB_ATOM_NODE *x = nullptr, *r = nullptr;
  HOST_DESIGN* design = nullptr;
};
