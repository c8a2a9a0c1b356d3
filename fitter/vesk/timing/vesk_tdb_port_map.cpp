// The teardown port-mapping pass of tainting-off stages.
#include <set>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "timing/vesk_tdb_api.h"
#include "fitcc/fitcc_env.h"
#include "h/vesk_atom_attr.h"
#include "u2b2/u2b2.h"
#include "util/vesk_message.h"

// Collects the ids of combinational atoms whose seen value is nonzero, plus registers when the
// "vesk_u2b2_ff" setting is on (on by default). It then runs an incremental u2b2 director on those
// atoms only. If no atom qualifies, it returns without running the director.
void VESK_TDB_API::run_seen_atom_port_mapping(const AMM_ATOM_ATTR_SPARSE<int>& seen) {
  const bool with_registers = cfg_is_on("vesk_u2b2_ff", true);
  std::set<unsigned> ids;
  for (const CDB_ATOM_NODE* atom : m_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    int value = 0;
    // Atoms with no entry in `seen` fail the get call and are left out.
    if ((atom->is_lcell_comb() || (with_registers && atom->is_ff())) && seen.get(atom, value) && value != 0)
      ids.insert(atom->get_id());
  }
  if (ids.empty()) return;
  vesk_print_message(2, "Run full u2b2 on %d atoms", static_cast<int>(ids.size()));
  U2B2_DIRECTOR director;
  U2B2_DIRECTOR_ARGS args = U2B2_DIRECTOR_ARGS::get_default_args();
  args.set_incremental(true);
  args.set_incremental_atoms(ids);
  director.work(m_fitcc_env->get_chip_db_entry(), args);
}
