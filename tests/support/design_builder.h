// Fixture builder: a few lines give a placed design on a real device.
//
//   DESIGN_BUILDER b;                       // family 28, a few LABs
//   CDB_ATOM_OTERM* clk = b.clock("clk", 2000);
//   CDB_ATOM_NODE* a = b.input("a");
//   CDB_ATOM_NODE* l = b.lut("l", {a}, 0x5);
//   CDB_ATOM_NODE* r = b.reg("r", l, clk);
//   b.place(l, 1, 0, 0);                    // LAB at (1, 0), slot 0
//   HOST_DESIGN* design = b.make_current();
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "cdb/cdb_atom_netlist.h"
#include "dev/dev_family.h"

class HOST_DESIGN;
class DEV_DEVICE;
struct DEV_DEVICE_DESCRIPTION;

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
  CDB_ATOM_NODE* output(const std::string& name, CDB_ATOM_NODE* driver);
  // A LUT whose input j (port 12 + j) is fed by the j-th driver's single output.
  CDB_ATOM_NODE* lut(const std::string& name, std::initializer_list<CDB_ATOM_NODE*> drivers,
                     uint64_t mask);
  // A register: D (20) from `d`, clock (7) from `clk`.
  CDB_ATOM_NODE* reg(const std::string& name, CDB_ATOM_NODE* d, CDB_ATOM_OTERM* clk);
  // Puts the atom in slot `slot` (ALE x 6 + fragment) of the LAB at site
  // (x, y), creating the LAB: LAB manager slot, location gid and element of
  // that site, and eplace position (x, y).
  void place(CDB_ATOM_NODE* atom, int x, int y, int slot);
  // Puts an I/O pad at pad `pad` of the I/O tile (x, y).
  void place_pad(CDB_ATOM_NODE* pad, int x, int y, int z);
  // Hands the design over and makes it current.
  HOST_DESIGN* make_current();

 private:
  std::unique_ptr<HOST_DESIGN> m_design;
  DEV_DEVICE* m_device;
};
