// What every retiming move shares around its rewrite: its messages, which
// name the crossed cell's atom id at the step's level, and the location box
// of its reference register.
#pragma once

#include <vector>

class CDB_ATOM_NODE;

class VESK_RTM_MOVE_REPORT {
 public:
  VESK_RTM_MOVE_REPORT(int level, const CDB_ATOM_NODE* cell);
  int id() const { return m_id; }
  // Prints `text` with the id; false, for a refused move to return.
  bool fail(const char* text) const;
  // The move's last line: `kept` with the id (and the chain length when one
  // is given) and the WNS-changed flag, else `failed` with the id and flag.
  bool end(bool ok, bool changed, const char* kept, const char* failed, int chain_length = -1) const;

 private:
  int m_level;
  int m_id;
};

// The register's location-constraint box, read before the move.
struct VESK_RTM_BOX {
  explicit VESK_RTM_BOX(const CDB_ATOM_NODE* reg);
  // With the check on and a box, every new register lies inside it (a null
  // entry or an unplaced register counts as inside).
  bool holds(bool check, const std::vector<CDB_ATOM_NODE*>& regs) const;

  bool m_present;
  int m_x1 = -1, m_y1 = -1, m_x2 = -1, m_y2 = -1;
};
