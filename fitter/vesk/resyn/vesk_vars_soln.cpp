// The resynthesis solution built from the candidate's variable table.
#include "resyn/vesk_soln.h"
#include "resyn/vesk_vars.h"

VESK_SOLN* VESK_VARS::make_soln(const BDD_ZBDD& cover, std::vector<CDB_ATOM_NODE*> expand_nodes, int area,
                                int margin) {
  auto* soln = new VESK_SOLN(std::move(expand_nodes), area, margin, m_user_value);
  // Sources first: every divisor was made after them, so record i is signal i.
  for (const VESK_VARS_ITEM* var : m_vars)
    if (var->m_source)
      soln->m_inputs.push_back({var->m_iterm, var->m_source, var->m_margin, var->m_a, var->m_b});
  soln->m_boundary_signals = static_cast<int>(soln->m_inputs.size());
  for (const VESK_VARS_ITEM* var : m_vars)
    if (!var->m_source) add_soln_lut(*soln, var->m_bdd, var->m_margin);
  add_soln_lut(*soln, cover, 0);
  return soln;
}

void VESK_VARS::add_soln_lut(VESK_SOLN& soln, const BDD_ZBDD& f, int margin) const {
  VESK_SOLN_LUT lut;
  f.build_support(lut.m_support);
  bdd_to_lutmask(f, lut.m_support, 0, &lut.m_mask, 0);
  lut.m_margin = margin;
  soln.m_luts.push_back(std::move(lut));
}
