// Routed designs for the post-route solutions' tests, built on the change
// manager fixture's clock (pad at (0, 0)); LABs at x = 1, 2 and 4.
#pragma once

#include <memory>

#include "cdb/cdb_lutmask.h"

#include "vesk_vcm_fixture.h"

// Two registers p, q feed a driver LUT d (far from the sink), an equal copy
// e and an inverse copy o (both next to the sink); the sink LUT s reads d
// and p and feeds register r, which drives the pad out.
//
//   p, q (LAB 1,0)   d = p AND q (LAB 1,3)   e = d, o = NOT d (LAB 4,2)
//   s = d XOR p (LAB 4,3) -> r (LAB 4,3) -> out
struct EQUAL_DRIVERS {
  CDB_ATOM_NODE *p, *q, *d, *e, *o, *s, *r;
  // Masks on inputs A, B under the active-low index: A AND B is index 0.
  static constexpr uint64_t AND = 0x1, NAND = 0xE, XOR = 0x6;

  std::unique_ptr<VESK_VCM_FIXTURE> make(DEV_FAMILY_ENUM family, int period = 2000) {
    VESK_VCM_FIXTURE_OPTIONS options;
    options.family = family;
    options.clock_period = period;
    options.design = [this](DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk) {
      CDB_ATOM_NODE* i0 = b.input("i0");
      CDB_ATOM_NODE* i1 = b.input("i1");
      b.place_pad(i0, 0, 1, 0);
      b.place_pad(i1, 0, 1, 1);
      p = b.reg("p", i0, clk);
      q = b.reg("q", i1, clk);
      b.place(p, 1, 0, 1);
      b.place(q, 1, 0, 2);
      d = b.lut("d", {p, q}, AND);
      e = b.lut("e", {p, q}, AND);
      o = b.lut("o", {p, q}, NAND);
      s = b.lut("s", {d, p}, XOR);
      r = b.reg("r", s, clk);
      b.place(d, 1, 3, 0);
      b.place(e, 4, 2, 0);
      b.place(o, 4, 2, 6);
      b.place(s, 4, 3, 0);
      b.place(r, 4, 3, 1);
      b.place_pad(b.output("out", r), 6, 3, 0);
    };
    return std::make_unique<VESK_VCM_FIXTURE>(options);
  }
};

// A driver LUT d and the sink LUT l it feeds on port B, for the late-input
// rewrites. x (the late source, in the far LAB at (1, 3)), y, z and w are
// registers; d = f(y, z, x) on ports A, B, C sits in ALE 0 of the LAB at
// (4, 0), l = g(z, d, w) in ALE 1 of the same LAB (x reaches either on a pin
// of the same speed), and l feeds register r. A longer path c0 -> c1 ... c3c
// -> c4 zigzags across the device: it is the critical one, so that the
// connections around d have margin to spare. Equations name inputs A to F
// electrically (CDB_LUTMASK::set_equation).
struct LATE_INPUT {
  const char* driver_equation = "A&B&C";
  const char* sink_equation = "B&!C|!B&C";
  bool second_load = false;   // d also feeds a LUT in the LAB at (2, 2)
  bool partner_busy = false;  // a LUT sits in the other half of d's ALE
  CDB_ATOM_NODE *x, *y, *z, *w, *d, *l, *r, *other = nullptr;

  static uint64_t mask(const char* equation) {
    CDB_LUTMASK m;
    EXPECT_TRUE(m.set_equation(equation)) << equation;
    return m.get_value();
  }
  std::unique_ptr<VESK_VCM_FIXTURE> make(DEV_FAMILY_ENUM family = DEV_FAMILY_VARNEL, int period = 2000) {
    VESK_VCM_FIXTURE_OPTIONS options;
    options.family = family;
    options.clock_period = period;
    options.design = [this](DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk) {
      CDB_ATOM_NODE* pad = b.input("pad");
      b.place_pad(pad, 0, 1, 0);
      x = b.reg("x", pad, clk);
      y = b.reg("y", pad, clk);
      z = b.reg("z", pad, clk);
      w = b.reg("w", pad, clk);
      b.place(x, 1, 3, 1);
      b.place(y, 4, 0, 1);
      b.place(z, 4, 0, 2);
      b.place(w, 4, 0, 8);
      d = b.lut("d", {y, z, x}, mask(driver_equation));
      l = b.lut("l", {z, d, w}, mask(sink_equation));
      r = b.reg("r", l, clk);
      b.place(d, 4, 0, 0);
      b.place(l, 4, 0, 6);
      b.place(r, 4, 0, 7);
      b.place_pad(b.output("out", r), 6, 1, 0);
      CDB_ATOM_NODE* c0 = b.reg("c0", pad, clk);
      CDB_ATOM_NODE* c1 = b.lut("c1", {c0}, 0x1);
      CDB_ATOM_NODE* c2 = b.lut("c2", {c1}, 0x1);
      CDB_ATOM_NODE* c3 = b.lut("c3", {c2}, 0x1);
      CDB_ATOM_NODE* c3b = b.lut("c3b", {c3}, 0x1);
      CDB_ATOM_NODE* c3c = b.lut("c3c", {c3b}, 0x1);
      CDB_ATOM_NODE* c4 = b.reg("c4", c3c, clk);
      b.place(c0, 1, 0, 1);
      b.place(c1, 4, 3, 0);
      b.place(c2, 1, 3, 6);
      b.place(c3, 4, 3, 6);
      b.place(c3b, 1, 0, 6);
      b.place(c3c, 4, 3, 12);
      b.place(c4, 4, 3, 13);
      b.place_pad(b.output("cout", c4), 6, 3, 0);
      if (second_load) {
        other = b.lut("other", {d}, 0x1);
        b.place(other, 2, 2, 0);
        b.place_pad(b.output("out2", other), 6, 2, 0);
      }
      if (partner_busy) {
        CDB_ATOM_NODE* busy = b.lut("busy", {y}, 0x1);
        b.place(busy, 4, 0, 3);
        b.place_pad(b.output("out3", busy), 6, 0, 0);
      }
    };
    return std::make_unique<VESK_VCM_FIXTURE>(options);
  }
};
