// Shared pieces of the post-route LUT pass tests: the pass's clock domain on
// a fixture, and a LUT's electrical function over its sources.
#pragma once

#include <map>
#include <vector>

#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_lutmask.h"
#include "sta/sta.h"
#include "vesk_lut_eval.h"

// The fixture's one clock domain.
inline TDC_INCR_WNS_DOMAIN lutopt_test_domain() { return sta_get_wns_domains().front(); }

// A mask from an equation on inputs A to F (electrical levels).
inline uint64_t lutopt_mask(const char* equation) {
  CDB_LUTMASK m;
  EXPECT_TRUE(m.set_equation(equation)) << equation;
  return m.get_value();
}

// The value of an output when the registers in `regs` carry their levels.
inline bool lutopt_value_of(const CDB_ATOM_OTERM* oterm, const std::map<const CDB_ATOM_NODE*, bool>& regs) {
  const CDB_ATOM_NODE* atom = oterm->get_my_node();
  if (!atom->is_lcell_comb()) return regs.at(atom);
  return vesk_lut_output_of_signals(atom, [&](const CDB_ATOM_OTERM* s) { return lutopt_value_of(s, regs); });
}

// The output's function over every level of `regs` (at most a few registers).
inline std::vector<bool> lutopt_function(const CDB_ATOM_OTERM* oterm, const std::vector<const CDB_ATOM_NODE*>& regs) {
  std::vector<bool> out;
  for (unsigned v = 0; v < (1u << regs.size()); ++v) {
    std::map<const CDB_ATOM_NODE*, bool> levels;
    for (size_t k = 0; k < regs.size(); ++k) levels[regs[k]] = (v >> k) & 1;
    out.push_back(lutopt_value_of(oterm, levels));
  }
  return out;
}
