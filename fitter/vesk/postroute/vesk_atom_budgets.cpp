/*
 * Computes delay budgets for every connection an atom carries along. It budgets each input pin,
 * then each load of each output reached through hierarchy, all through the timing API's budget
 * call with one shared change-database update built from the WNS map.
 */
#include "postroute/vesk_atom_budgets.h"

#include <climits>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "h/vesk_design.h"
#include "timing/vesk_tdb_api.h"
#include "vcm/vcm_types.h"

void vesk_add_atom_delay_budgets(const CDB_ATOM_NODE* atom, int limit, const VESK_WNS_MAP& map,
                                 VCM_IMPLEMENT_ARGS& args) {
  VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  // A non-positive limit becomes UINT_MAX, so limit 0 sets no cap while limit 5 allows at most
  // five final sinks per connection.
  const unsigned max_sinks = limit > 0 ? static_cast<unsigned>(limit) : UINT_MAX;
  const VESK_TDB_API::VESK_CHANGE_DB_UPDATE update(tdb, &map);
  auto budget = [&](CDB_ATOM_ITERM* sink) { tdb->compute_delay_budgets(sink, max_sinks, args.budgets, update, false); };
  for (CDB_ATOM_ITERM* iterm : atom->iterms()) budget(iterm);
  for (const CDB_ATOM_OTERM* oterm : atom->oterms())
    for (CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN)) budget(load);
}
