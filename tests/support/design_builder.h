// Fixture builder: a few lines give a placed design on a real device.
//
//   DESIGN_BUILDER b;                       // family 28, a few LABs
//   CDB_ATOM_OTERM* clk = b.clock("clk", 2000);
//   CDB_ATOM_NODE* a = b.input("a");
//   CDB_ATOM_NODE* l = b.lut("l", {a}, 0x5);
//   CDB_ATOM_NODE* r = b.reg("r", l, clk);
//   b.place(l, 1, 0, 0);                    // LAB at (1, 0), slot 0
//   HOST_DESIGN* design = b.make_current();
//
// Registers with control inputs, carry chains and hierarchy:
//
//   b.reg("q", l, {.clk = clk, .ena = e, .sclr = DESIGN_PIN::gnd(), .aclr = {c, true}});
//   CDB_ATOM_NODE* c0 = b.arith("c0", {a, e}, 0x6);
//   CDB_ATOM_NODE* c1 = b.arith("c1", {a, e}, 0x6, c0);   // carry and share from c0
//   CDB_ATOM_NODE* box = b.black_box("core");
//   CDB_ATOM_NODE* in = b.port_in(box, l);
//   b.enter(box);                            // atoms below are "core|..."
//   CDB_ATOM_NODE* inner = b.lut("inner", {in}, 0x1);
//   b.leave();
//   b.output("o", b.port_out(box, inner));
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "cdb/cdb_atom_netlist.h"
#include "dev/dev_family.h"
#include "fmain/fmain_constraint.h"

class HOST_DESIGN;
class DEV_DEVICE;
struct DEV_DEVICE_DESCRIPTION;
class ZHD_PARTITION;

// The output that feeds an input: an atom's data output (its only output, or
// the sum output of an arithmetic cell) or a given output terminal.
struct DESIGN_SOURCE {
  DESIGN_SOURCE() : m_oterm(nullptr) {}
  DESIGN_SOURCE(CDB_ATOM_NODE* atom);
  DESIGN_SOURCE(CDB_ATOM_OTERM* oterm) : m_oterm(oterm) {}
  CDB_ATOM_OTERM* m_oterm;
};

// What feeds a register control input: nothing (no terminal), a source, or a
// constant. A driven input may be inverted in the register; a constant's
// level is its inversion (GND is an inverted VCC).
struct DESIGN_PIN {
  DESIGN_PIN() = default;
  DESIGN_PIN(CDB_ATOM_NODE* atom, bool inverted = false)
      : m_kind(DRIVEN), m_source(atom), m_inverted(inverted) {}
  DESIGN_PIN(CDB_ATOM_OTERM* oterm, bool inverted = false)
      : m_kind(DRIVEN), m_source(oterm), m_inverted(inverted) {}
  static DESIGN_PIN vcc() { return constant(true); }
  static DESIGN_PIN gnd() { return constant(false); }

  enum KIND { NONE, DRIVEN, TIED } m_kind = NONE;
  DESIGN_SOURCE m_source;
  bool m_inverted = false;
  bool m_vcc = false;

 private:
  static DESIGN_PIN constant(bool vcc);
};

// The control inputs of a register; a pin left out gets no terminal.
struct DESIGN_REG_PINS {
  DESIGN_PIN clk = {};    // port 7
  DESIGN_PIN ena = {};    // 8
  DESIGN_PIN sclr = {};   // 30
  DESIGN_PIN aclr = {};   // 6
  DESIGN_PIN sdata = {};  // 32
  DESIGN_PIN sload = {};  // 33
};

// An MLAB column (docs/lutram.md) as the modification context makes one.
struct DESIGN_COLUMN {
  CDB_ATOM_OTERM* clk = nullptr;  // clocks 35 and 36
  bool clk_inverted = false;
  DESIGN_PIN ena = {};            // enables 41 and 42; none: no terminals
  DESIGN_PIN data = {};           // 83
  DESIGN_PIN write_enable = {};   // 173
  int address_bits = 0;           // d: terminals 109 and 110 of index 0 .. d-1
  // Bit k from the k-th source; bits beyond a list stay unconnected.
  std::vector<DESIGN_SOURCE> write_address = {};
  std::vector<DESIGN_SOURCE> read_address = {};
  std::vector<bool> contents = {};  // one per word; empty: `words` zeros
  int words = 0;
  int width = 1;                  // columns of the logical memory
  int index = 0;                  // this column's index there
  std::string mif = {};
};

class DESIGN_BUILDER {
 public:
  explicit DESIGN_BUILDER(DEV_FAMILY_ENUM family = DEV_FAMILY_MORROWDALE, int num_labs = 8);
  // On the device the description gives.
  explicit DESIGN_BUILDER(const DEV_DEVICE_DESCRIPTION& description);
  ~DESIGN_BUILDER();

  CDB_ATOM_NETLIST& netlist();
  DEV_DEVICE* device() const { return m_device; }
  // An input pad driving a clock net of the given period.
  CDB_ATOM_OTERM* clock(const std::string& name, int period_ps);
  // An input pad; its output is port 9.
  CDB_ATOM_NODE* input(const std::string& name);
  // An output pad fed on port 20.
  CDB_ATOM_NODE* output(const std::string& name, DESIGN_SOURCE driver);
  // A LUT whose input j (port 12 + j) is fed by the j-th driver.
  CDB_ATOM_NODE* lut(const std::string& name, std::initializer_list<DESIGN_SOURCE> drivers,
                     uint64_t mask);
  // A register: D (20) from `d`, clock (7) from `clk`.
  CDB_ATOM_NODE* reg(const std::string& name, DESIGN_SOURCE d, CDB_ATOM_OTERM* clk);
  // A register: D from `d`, each control input as `pins` says. Driven inputs
  // on a global net are global, a driven clock always.
  CDB_ATOM_NODE* reg(const std::string& name, DESIGN_SOURCE d, const DESIGN_REG_PINS& pins);
  // An arithmetic LUT: data inputs as lut(); carry-in (2) and share-in (273)
  // from `prev`'s carry-out (0) and share-out (252), tied to GND without one;
  // outputs sum (8), carry-out and share-out. `shared` sets bit 43.
  CDB_ATOM_NODE* arith(const std::string& name, std::initializer_list<DESIGN_SOURCE> drivers,
                       uint64_t mask, CDB_ATOM_NODE* prev = nullptr, bool shared = false);
  // An extended LUT (bit 44): up to eight inputs A..H, a 64-bit mask whose
  // 32-bit halves H selects.
  CDB_ATOM_NODE* ext_lut(const std::string& name, std::initializer_list<DESIGN_SOURCE> drivers,
                         uint64_t mask);
  // A LUT made by post-route optimisation (bit 55).
  CDB_ATOM_NODE* post_route_lut(const std::string& name,
                                std::initializer_list<DESIGN_SOURCE> drivers, uint64_t mask);
  // A LUT-RAM (type 220): clock CLK0 (35, global), data (83), write and read
  // address bit i (109, 110, index i) from addresses[i]; output 42.
  CDB_ATOM_NODE* lutram(const std::string& name, CDB_ATOM_OTERM* clk, DESIGN_SOURCE data,
                        std::initializer_list<DESIGN_SOURCE> addresses);
  // An MLAB column with its parameters, contents and ports as `spec` says.
  CDB_ATOM_NODE* column(const std::string& name, const DESIGN_COLUMN& spec);

  // Puts the atom in slot `slot` (ALE x 6 + fragment) of the LAB at site
  // (x, y), creating the LAB: LAB manager slot, location gid and element of
  // that site, and eplace position (x, y).
  void place(CDB_ATOM_NODE* atom, int x, int y, int slot);
  // Puts the atom into the LAB at site (x, y) without a slot or gid.
  void place_unslotted(CDB_ATOM_NODE* atom, int x, int y);
  // Gives the atom SLM data in the LAB manager.
  void slm(CDB_ATOM_NODE* atom, std::vector<int> data = {1});
  // Maps the input onto its own cell port: its atom becomes A2C-constrained.
  void a2c_constraint(CDB_ATOM_ITERM* iterm);
  // Gives the input A2C metadata in the LAB manager.
  void a2c_metadata(CDB_ATOM_ITERM* iterm);

  // Locks the atom into an inclusive box of LAB coordinates.
  void constrain(CDB_ATOM_NODE* atom, const FMAIN_LOCKED_CONSTRAINT& box,
                 int source = FMAIN_CONSTRAINT_SOURCE_EFFECTIVE);
  // Region `index` of the region list: the one rectangle `box`. Fixed
  // regions use indices below -1 (see FMAIN_NO_REGION).
  void region(int index, const FMAIN_XR& box, bool floating = false);
  // Constrains the atom to region `index`.
  void constrain_to_region(CDB_ATOM_NODE* atom, int index);

  // A black box with a netlist of its own.
  CDB_ATOM_NODE* black_box(const std::string& name);
  // `driver` (outside) crosses into the box: a box input joined to an input
  // port inside; returns the port, whose output feeds atoms inside.
  CDB_ATOM_NODE* port_in(CDB_ATOM_NODE* box, DESIGN_SOURCE driver);
  // `driver` (inside) crosses out: an output port inside joined to a box
  // output; returns that output, which feeds atoms outside.
  CDB_ATOM_OTERM* port_out(CDB_ATOM_NODE* box, DESIGN_SOURCE driver);
  // New atoms go into the box's netlist, named "<box>|<name>", until leave().
  void enter(CDB_ATOM_NODE* box);
  // New atoms go into the top netlist again.
  void leave();
  // The box's hierarchy becomes the design's reconfigurable partition.
  ZHD_PARTITION* partition(const std::string& name, CDB_ATOM_NODE* box);

  // Puts an I/O pad at pad `pad` of the I/O tile (x, y).
  void place_pad(CDB_ATOM_NODE* pad, int x, int y, int z);
  // Hands the design over and makes it current.
  HOST_DESIGN* make_current();

 private:
  CDB_ATOM_NODE* create(CDB_ATOM_BASIC_TYPE type, const std::string& name);
  static void connect(DESIGN_SOURCE source, CDB_ATOM_ITERM* iterm);
  // A LUT atom without outputs: input j fed by the j-th driver, the mask set.
  CDB_ATOM_NODE* logic_cell(const std::string& name, std::initializer_list<DESIGN_SOURCE> drivers,
                            const CDB_LUTMASK& mask);
  static void apply_pin(CDB_ATOM_NODE* reg, DB_INPUT_PORT_TYPE type, const DESIGN_PIN& pin);
  int lab_at(int x, int y);

  std::unique_ptr<HOST_DESIGN> m_design;
  DEV_DEVICE* m_device;
  CDB_ATOM_NODE* m_box = nullptr;  // where new atoms go; null: the top netlist
};
