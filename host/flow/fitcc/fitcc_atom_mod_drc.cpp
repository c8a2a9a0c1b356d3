/*
 * Decides whether an atom modification may proceed, building a bitmask of refusal reasons. The
 * reasons are an unmodifiable atom, the kinds of loads its output drives (for duplicate and merge
 * only) and any refusal forced for that atom and operation through set_refusal.
 * host_test::set_atom_mod_refusal reaches the DRC of the current fitter environment.
 */
#include "fitcc/fitcc_atom_mod_drc.h"

#include "cdb/cdb_atom_node.h"
#include "fitcc/fitcc_env.h"
#include "host_test/atom_mod_hooks.h"

namespace {

uint64_t load_flags(const CDB_ATOM_OTERM* oterm) {
  uint64_t flags = 0;
  // ORs flags over the whole flattened fanout, so a single global, clock or async load is enough
  // to set that reason.
  for (const CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN)) {
    if (load->is_global()) flags |= amm_flag(AMM_FLAG_GLOBAL_LOADS);
    if (load->is_used_as(DB_CLOCK)) flags |= amm_flag(AMM_FLAG_CLOCK_LOADS);
    if (load->is_used_as(DB_ASYNC_0) || load->is_used_as(DB_ASYNC_1) || load->is_used_as(DB_ACLR))
      flags |= amm_flag(AMM_FLAG_ASYNC_LOADS);
  }
  return flags;
}

}  // namespace

bool FITCC_ATOM_MOD_DRC::atom_mod_allowed_for_operation(const CDB_ATOM_OTERM* oterm,
                                                        e_AMM_ATOM_MOD_OPS op, void*,
                                                        uint64_t* flags, void*, bool) const {
  const CDB_ATOM_NODE* atom = oterm->get_my_node();
  uint64_t refused = 0;
  if (!atom->is_modifiable()) refused |= amm_flag(AMM_FLAG_NOT_MODIFIABLE);
  // Load kinds block only duplication and merging, not other operations.
  if (op == AMM_OP_DUPLICATE || op == AMM_OP_MERGE) refused |= load_flags(oterm);
  auto forced = m_refusals.find({atom, op});
  if (forced != m_refusals.end()) refused |= forced->second;
  // flags is optional: with null the reasons are not written, and the result is true only when no
  // reason was found.
  if (flags) *flags = refused;
  return refused == 0;
}

void FITCC_ATOM_MOD_DRC::set_refusal(const CDB_ATOM_NODE* atom, int op, uint64_t flags) {
  // Zero flags erase the entry, so later checks fall back to the atom's own tests.
  if (flags)
    m_refusals[{atom, op}] = flags;
  else
    m_refusals.erase({atom, op});
}

namespace host_test {

void set_atom_mod_refusal(const CDB_ATOM_NODE* atom, int op, uint64_t flags) {
  FITAPI_FITCC::get_ptr_to_fitcc_env()->get_atom_mod_drc()->set_refusal(atom, op, flags);
}

}  // namespace host_test
