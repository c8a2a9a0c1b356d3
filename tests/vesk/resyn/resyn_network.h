// LUT networks as masks over numbered signals, evaluated in the project's
// mask convention (index bit k set: input k is LOW), and truth tables of
// functions over BDD variables, for the exhaustive checks of resynthesis.
#pragma once

#include <cstdint>
#include <vector>

#include "bdd/bdd_zbdd.h"
#include "cdb/cdb_lutmask.h"

struct NET_LUT {
  std::vector<int> support;  // LUT input k reads signal support[k]
  uint64_t mask = 0;
};

// The output of one LUT for the signal values `value` (by signal number).
inline bool lut_output(const NET_LUT& lut, const std::vector<bool>& value) {
  unsigned index = 0;
  for (size_t k = 0; k < lut.support.size(); ++k)
    if (!value[lut.support[k]]) index |= 1u << k;
  return (lut.mask >> index) & 1;
}

// Evaluates the LUTs in order, LUT i driving signal `first_lut_signal` + i;
// the last LUT's output is the network's.
inline bool network_output(const std::vector<NET_LUT>& luts, std::vector<bool> value, int first_lut_signal) {
  value.resize(first_lut_signal + luts.size(), false);
  bool out = false;
  for (size_t i = 0; i < luts.size(); ++i) {
    out = lut_output(luts[i], value);
    value[first_lut_signal + i] = out;
  }
  return out;
}

// The value of `f` when variable v has value[v].
inline bool bdd_value(BDD_ZBDD f, const std::vector<bool>& value) {
  BDD_ZBDD_MGR* mgr = f.manager();
  while (!f.is_constant()) f = value[f.variable()] ? f.high_child() : f.low_child();
  return f == mgr->true_bdd();
}

// The function whose truth table over `vars` (assignment i: bit k gives
// variable vars[k]) is `table`, by Shannon expansion from the last variable.
inline BDD_ZBDD bdd_of_table(BDD_ZBDD_MGR& mgr, const std::vector<int>& vars, const std::vector<bool>& table,
                             size_t offset = 0, int depth = -1) {
  if (depth < 0) depth = static_cast<int>(vars.size());
  if (depth == 0) return table[offset] ? mgr.true_bdd() : mgr.false_bdd();
  const size_t half = size_t{1} << (depth - 1);
  const BDD_ZBDD low = bdd_of_table(mgr, vars, table, offset, depth - 1);
  const BDD_ZBDD high = bdd_of_table(mgr, vars, table, offset + half, depth - 1);
  return mgr.ithvar(vars[depth - 1]).Ite(high, low);
}

// The mask of `inputs` inputs computing `equation` (letters A.. for inputs
// 0.., operators ! & | and parentheses).
inline uint64_t lut_mask(const char* equation, int inputs) {
  CDB_LUTMASK mask;
  mask.set_equation(equation);
  return mask.get_value() & CDB_LUTMASK::width_mask(inputs);
}
