// VESK_LOC_SCAN: the grid positions tried for an atom in no LAB. The box
// around the critical sink and the atom's sources, grown by one and kept on
// the device and inside the atom's constraint, is scanned whole when it has
// at most 100 positions, column by column; a larger box gives the sink, the
// sources, then 100 positions sampled at an even stride.
#pragma once

#include <cstdint>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

struct VESK_LOC_SCAN {
  struct POINT {
    CDB_ATOM_ITERM* iterm;
    int32_t x;
    int32_t y;
  };

  // Nothing is scanned when the critical sink is null or has no location.
  VESK_LOC_SCAN(CDB_ATOM_NODE* atom, CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* critical_sink);
  // The next position; false at the end.
  bool next(int& x, int& y);

  CDB_ATOM_NODE* m_atom;
  CDB_ATOM_OTERM* m_oterm;
  CDB_ATOM_ITERM* m_sink;
  std::vector<POINT> m_points;  // the sources of the atom's inputs
  int32_t m_sink_x = -1;
  int32_t m_sink_y = -1;
  int32_t m_x_min = -1;
  int32_t m_y_min = -1;
  int32_t m_x_max = -1;
  int32_t m_y_max = -1;
  int32_t m_next = 0;
  int32_t m_limit = 100;
  int32_t m_special = 0;  // the sink and source positions before the samples
  int32_t m_total = 0;
  float m_stride = 1.0f;
};
