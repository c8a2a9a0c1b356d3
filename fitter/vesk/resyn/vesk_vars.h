// VESK_VARS: LUT functions as BDDs and back. One BDD variable per distinct
// source output that drives the LUTs asked about, carrying the worst margin
// and largest delay of that source over its uses (when a WNS map is given);
// a LUT's function over those variables; a BDD expanded back into a 64-bit
// LUT mask; and the LUT-input polarity of mask indices.
//
// The table is used on the calling thread only, on a manager its user owns.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "bdd/bdd_zbdd.h"
#include "timing/vesk_timing_types.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class TDB_NODE;
class VESK_SOLN;
class VESK_TDB_API;

struct VESK_VARS_ITEM {
  CDB_ATOM_ITERM* m_iterm = nullptr;   // the input that created the variable
  CDB_ATOM_OTERM* m_source = nullptr;  // the driving output
  int m_id = -1;                       // -1 for variables of a source
  int m_index = 0;                     // BDD variable index
  BDD_ZBDD m_bdd;                      // ithvar(m_index)
  int m_margin = 0;                    // smallest over the uses
  int m_delay = 0;                     // largest over the uses
  int m_a = 0;                         // largest over the uses
  int m_b = 0;                         // largest over the uses
  bool m_flag = false;                 // of the first use
  int m_uses = 0;
  int m_local_fanouts = 0;             // of the source, at creation
  bool m_expanded = false;             // resynthesis: replaced by its LUT's function
};

class VESK_VARS {
 public:
  // Input delays in fixed-delay mode.
  static constexpr int FIXED_INPUT_DELAY = 86;

  // Margins are read only when `map` is given.
  VESK_VARS(const VESK_WNS_MAP* map, BDD_ZBDD_MGR* mgr, int user_value, bool fixed_delay);
  ~VESK_VARS();
  VESK_VARS(const VESK_VARS&) = delete;
  VESK_VARS& operator=(const VESK_VARS&) = delete;

  // The function of `lut` over the table's variables, into `out`. The offsets
  // are added to each input's delay and delay values; `flag` marks the
  // variables this call creates.
  BDD_ZBDD* build_bdd(BDD_ZBDD* out, CDB_ATOM_NODE* lut, int delay_offset, int a_offset, int b_offset,
                      bool flag);
  BDD_ZBDD* atom_bdd(BDD_ZBDD* out, CDB_ATOM_NODE* lut) { return build_bdd(out, lut, 0, 0, 0, false); }
  // The variable of `source`, made on its first use by `iterm`; a later use
  // widens its values.
  VESK_VARS_ITEM* get_var(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* iterm, int margin, int delay, int a,
                          int b, bool flag);
  // The OR of one product term per set mask bit; inputs whose
  // `variable_inputs` entry is false appear in no term.
  BDD_ZBDD* lutmask_to_bdd(BDD_ZBDD* out, CDB_ATOM_NODE* lut, const std::vector<BDD_ZBDD>& inputs,
                           const std::vector<bool>& variable_inputs);
  // The net delay into `iterm` plus the cell arc out of it; `d1` and `d2`
  // get the net edge's two maximum delays.
  int input_delay(CDB_ATOM_ITERM* iterm, int* d1, int* d2) const;
  bool is_active_low() const;
  // ORs the mask bits of `bdd` into `mask`: LUT input j reads the variable
  // `order[j]`. Start with depth 0 and index 0.
  void bdd_to_lutmask(const BDD_ZBDD& bdd, const std::vector<int>& order, int depth, uint64_t* mask,
                      int index) const;

  // Resynthesis: a divisor variable at the next index, without terminals;
  // its `m_bdd` holds the divisor's function, not the variable.
  VESK_VARS_ITEM* add_divisor(const BDD_ZBDD& function, int margin);

  // Resynthesis: the solution of the candidate's network, the final cover
  // last (vesk_vars_soln.cpp); called before the BDDs go.
  VESK_SOLN* make_soln(const BDD_ZBDD& cover, std::vector<CDB_ATOM_NODE*> expand_nodes, int area, int margin);
  // One LUT computing `f` over its support.
  void add_soln_lut(VESK_SOLN& soln, const BDD_ZBDD& f, int margin) const;

  // Debug prints, level 2: a LUT's mask and inputs under `label` (none when
  // null), and the signals `f` depends on in one line.
  void print_node(const CDB_ATOM_NODE* node, const char* label) const;
  void print_support(const BDD_ZBDD& f) const;

  const std::vector<VESK_VARS_ITEM*>& vars() const { return m_vars; }
  BDD_ZBDD_MGR* manager() const { return m_mgr; }
  int input_count() const { return m_input_count; }
  int user_value() const { return m_user_value; }
  // False once a new variable's first input had no timing node or no net
  // edge into it.
  bool all_inputs_timed() const { return m_all_inputs_timed; }

 private:
  struct ITEM_LESS {
    bool operator()(const VESK_VARS_ITEM* a, const VESK_VARS_ITEM* b) const;
  };
  // Fixed by the first input that enters the function; polarity 1 is refused
  // on the families whose LUT inputs are read active low.
  void set_polarity(const CDB_ATOM_NODE* lut, int port_type);
  // Null without a timing netlist.
  TDB_NODE* node_of(const CDB_ATOM_ITERM* iterm) const;

  VESK_TDB_API* m_tdb_api;
  const VESK_WNS_MAP* m_wns_map;
  BDD_ZBDD_MGR* m_mgr;
  std::set<VESK_VARS_ITEM*, ITEM_LESS> m_var_set;
  std::vector<VESK_VARS_ITEM*> m_vars;  // owned, by BDD variable index
  int m_active_high = -1;
  int m_input_count;
  bool m_fixed_delay;
  int m_user_value;
  bool m_all_inputs_timed = true;
};
