// VESK_RESYN: the engine of the "resyn" trick. For one root LUT it builds the
// function of the root's fan-in cone over at most 15 boundary signals,
// absorbing the most critical fan-in LUTs, prices each signal at the root's
// position, and decomposes the function into LUTs by weighted divisors,
// pricing every new LUT with the measured per-input LUT delays (the most
// critical signal on the fastest, last input).
//
// One engine per generator: the LUT delays are measured once and kept; each
// candidate runs one begin ... end bracket that owns a BDD manager, a
// variable table and a divisor engine.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "bdd/bdd_zbdd.h"
#include "timing/vesk_timing_types.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class VESK_DIVISOR;
class VESK_TDB_API;
class VESK_VARS;
struct VESK_VARS_ITEM;

// A connected input with a global-signal setting other than 0, 3 and 5; the
// setting 10 only counts with `count_ten`.
bool vesk_has_global_input(const CDB_ATOM_NODE* node, bool count_ten);

// What an engine's candidates cost, summed over its begin ... end brackets.
struct VESK_RESYN_COSTS {
  int64_t candidates = 0;
  double seconds = 0;              // begin to end: expansion and division
  double expand_seconds = 0;       // of them, begin to the end of the expansion
  int64_t function_nodes = 0;      // BDD nodes of the expanded cone functions
  int max_function_nodes = 0;
  int64_t peak_bound_nodes = 0;    // per candidate the largest bound its divisions left
  int max_peak_bound_nodes = 0;
  int64_t cover_lookups = 0;       // of the divisor's cover table
  int64_t cover_hits = 0;
};

class VESK_RESYN {
 public:
  // Input delays of the fallback table, input 0 first.
  static constexpr int FALLBACK_DELAYS[6] = {245, 245, 151, 145, 86, 48};
  // The characterisation LUT's name.
  static constexpr const char* CHARZ_NAME = "RESYN_CHARZ";

  VESK_RESYN(int max_area_cost, bool area_mode);
  // The per-candidate state must be released (end) before.
  ~VESK_RESYN();
  VESK_RESYN(const VESK_RESYN&) = delete;
  VESK_RESYN& operator=(const VESK_RESYN&) = delete;

  // --- candidate tests (vesk_resyn_candidate.cpp)
  bool is_candidate(CDB_ATOM_NODE* node) const;
  bool is_resyn_lut(CDB_ATOM_NODE* node) const;
  bool is_clock_free(const CDB_ATOM_NODE* node) const;

  // --- LUT input delays (vesk_resyn_delays.cpp); measured once per engine
  void prepare_lut_delays();
  bool measure_lut_delays();
  // The first candidate LUT with a loaded output and every data input used.
  CDB_ATOM_NODE* find_charz_template() const;

  // --- per candidate (vesk_resyn.cpp)
  void begin(CDB_ATOM_NODE* root, const VESK_WNS_MAP* wns_map);
  void end();

  // --- cone expansion (vesk_resyn_expand.cpp)
  bool expand(CDB_ATOM_NODE* root);
  // The delay of a connection from `source` to a LUT at the root's position.
  int estimate_connection_delay(CDB_ATOM_NODE* source, CDB_ATOM_NODE* root, CDB_ATOM_ITERM* iterm) const;
  // Area mode: absorbing the source keeps the function within one LUT.
  bool area_expand_ok(CDB_ATOM_OTERM* oterm) const;

  // --- decomposition (vesk_resyn_divide.cpp)
  bool divide();
  bool knock_vars(BDD_ZBDD& divisor);
  BDD_ZBDD refine_divisor(BDD_ZBDD divisor);
  // The output margin of a new LUT computing `f`; INT_MAX for a constant.
  int new_lut_margin(const BDD_ZBDD& f) const;
  void print_var_margins(const BDD_ZBDD& f) const;

  // Kept minus absorbed plus new LUTs.
  int area_cost() const { return m_kept_luts - m_expanded_luts + m_new_luts; }
  VESK_VARS* vars() const { return m_vars; }
  VESK_DIVISOR* divisor() const { return m_div; }

  bool m_csyn_compat = false;
  int m_max_div_iterations = 70;
  int m_knock_base_weight = 5;
  int m_knock_window = 5;
  int m_knock_weight_range = 20;
  int m_max_literals = 5000;
  int m_kept_luts = 0;
  int m_expanded_luts = 0;
  int m_new_luts = 0;
  int m_max_vars = 15;
  int m_ref_margin = 0;
  std::vector<BDD_ZBDD> m_used_divisors;
  BDD_ZBDD_MGR* m_bdd_mgr = nullptr;  // owned, per candidate
  VESK_VARS* m_vars = nullptr;        // owned, per candidate
  VESK_DIVISOR* m_div = nullptr;      // owned, per candidate
  std::vector<int> m_lut_delays;
  std::vector<CDB_ATOM_NODE*> m_expand_nodes;
  int m_default_conn_delay = 0;
  VESK_TDB_API* m_tdb = nullptr;
  const VESK_WNS_MAP* m_wns_map = nullptr;
  int m_num_data_ports = 0;
  int m_max_area_cost;
  bool m_area_mode;
  bool m_delays_ready = false;
  bool m_charz_use_fdi = true;
  bool m_fix_fdi_query = true;
  bool m_place_fixup = false;
  bool m_allow_slm = true;
  int m_verbose = 0;
  VESK_RESYN_COSTS m_costs;

 private:
  // A divisor variable stands for a new connection: its margin as an input
  // margin, less the zero-distance connection delay.
  int input_margin(const VESK_VARS_ITEM* var) const;
  // The most critical absorbable variable of the support; null for none.
  VESK_VARS_ITEM* pick_expansion(const std::vector<int>& support) const;
  void adjust_margins(CDB_ATOM_NODE* root);

  std::chrono::steady_clock::time_point m_begin_time;  // of the open bracket
  int m_function_nodes = 0;                            // of the expanded cone, once expanded
};
