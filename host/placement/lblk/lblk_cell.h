// What the legality rules need to know of one atom. The atom netlist is read
// only in lblk_describe (lblk_atom_facts.cpp); the rules work on these records.
#pragma once

#include <string>
#include <vector>

class CDB_ATOM_NODE;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;

// Input port types the rules look at.
enum LBLK_PORT {
  LBLK_PORT_CARRY_IN = 2,
  LBLK_PORT_ACLR = 6,
  LBLK_PORT_CLK = 7,
  LBLK_PORT_ENA = 8,
  LBLK_PORT_DATAA = 12,
  LBLK_PORT_DATAH = 19,
  LBLK_PORT_D = 20,
  LBLK_PORT_SCLR = 30,
  LBLK_PORT_SDATA = 32,
  // MLAB columns
  LBLK_PORT_CLK0 = 35,
  LBLK_PORT_CLK1 = 36,
  LBLK_PORT_COLUMN_ENA0 = 41,
  LBLK_PORT_COLUMN_ENA1 = 42,
  LBLK_PORT_COLUMN_DATA = 83,
  LBLK_PORT_WRITE_ADDRESS = 109,
  LBLK_PORT_READ_ADDRESS = 110,
  LBLK_PORT_COLUMN_WE = 173,
};

// A COLUMN is an MLAB column (LUT-RAM): it takes a whole ALE of a LUT-RAM
// capable LAB, at fragment 0.
enum class LBLK_CELL_KIND { LUT, REGISTER, COLUMN, OTHER };

struct LBLK_INPUT {
  CDB_ATOM_ITERM* m_iterm;
  int m_port_type;
  const CDB_ATOM_OTERM* m_source;      // never null: only driven inputs are listed
  const CDB_ATOM_NODE* m_source_atom;
  bool m_global;                       // arrives on a global network, not on LAB lines
  unsigned m_port_index = 0;
};

struct LBLK_CELL {
  CDB_ATOM_NODE* m_atom = nullptr;
  LBLK_CELL_KIND m_kind = LBLK_CELL_KIND::OTHER;
  bool m_arithmetic = false;  // a LUT with a carry input or output
  int m_clock_delay = 0;      // a register's clock-delay setting index (datum 72), 0 for none
  std::vector<LBLK_INPUT> m_inputs;

  const LBLK_INPUT* input(int port_type) const {
    for (const LBLK_INPUT& in : m_inputs)
      if (in.m_port_type == port_type) return &in;
    return nullptr;
  }
  const CDB_ATOM_OTERM* source_of(int port_type) const {
    const LBLK_INPUT* in = input(port_type);
    return in ? in->m_source : nullptr;
  }
  bool is_lut() const { return m_kind == LBLK_CELL_KIND::LUT; }
  bool is_register() const { return m_kind == LBLK_CELL_KIND::REGISTER; }
  bool is_column() const { return m_kind == LBLK_CELL_KIND::COLUMN; }
};

LBLK_CELL lblk_describe(const CDB_ATOM_NODE* atom);
// The distinct non-zero clock-delay settings of the registers among `cells`.
int lblk_count_clock_delays(const std::vector<const LBLK_CELL*>& cells);
// The atom's name as dumps show it.
std::string lblk_atom_name(const CDB_ATOM_NODE* atom);
