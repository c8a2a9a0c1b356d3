// IRTM_INITIAL_STATE: the power-up values an in-routing move must keep. For
// one planned move it computes the value every touched net carries at power
// up (a map keyed by the net's driver), refuses the move when the values
// conflict, and writes the chosen values into the move's new registers.
#pragma once

#include <cstdint>
#include <unordered_map>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CGA_INTERFACE;
struct IRTM_MOVE;

enum IRTM_POWER_UP : int { IRTM_PU_LOW = 0, IRTM_PU_HIGH = 1, IRTM_PU_DONT_CARE = 2 };

class IRTM_INITIAL_STATE {
 public:
  // `prefer`: the value free LUT inputs take in a backward move (1 high) or
  // 2 for no preference.
  IRTM_INITIAL_STATE(bool preserve, const CGA_INTERFACE* cga, int prefer);

  int get_power_up(const CDB_ATOM_NODE* atom) const;
  // True at once when preserving is off; else the computation, with one
  // line when it fails.
  bool preserve_initial_state(const IRTM_MOVE& move, bool backward);
  bool compute_initial_condition(const IRTM_MOVE& move, bool backward);
  // The power-up of the move's new and re-enabled slot registers from the map.
  void apply_power_up(const IRTM_MOVE& move);
  int prefer() const { return m_prefer; }

  // 8 extended, 4 adder, 6 plain, 0 other.
  static int get_max_inputs(CDB_ATOM_NODE* atom);
  // The value a net is known to carry: 2 for a driver without loads.
  bool known(const CDB_ATOM_OTERM* net, int& value) const;
  // Writes the values of LUT input index `j` into the map when they agree
  // with it (candidates are tried on a copy first).
  bool assign_lut_inputs(CDB_ATOM_NODE* lut, unsigned j, int carry);

  std::unordered_map<const CDB_ATOM_OTERM*, int> m_values;

 private:
  bool require(const CDB_ATOM_OTERM* net, int value);
  void force(const CDB_ATOM_OTERM* net, int value);
  bool forward_lut(CDB_ATOM_NODE* lut);
  bool backward_lut(CDB_ATOM_NODE* lut);
  bool lab_control_values(CDB_ATOM_NODE* reg, int power_up);

  bool m_preserve;
  const CGA_INTERFACE* m_cga;
  int m_prefer;
};
