/*
 * Builds and owns the fitter's services for one device, netlist and assignment set. Netlist access
 * goes through the CMP facade's current namespace. Each run_u2b2 entry point appends a record to
 * m_u2b2_calls before running, so the log keeps requests even when a run fails. The timing utility
 * is cached together with the netlist it was made over, and it is rebuilt when the accessories
 * hand out a different one.
 */
#include "fitcc/fitcc_env.h"

#include "amm/amm_atom_mod_utility.h"
#include "design/host_design.h"
#include "dev/dev_device.h"
#include "fitcc/fitcc_atom_dup_utility.h"
#include "fitcc/fitcc_atom_mod_drc.h"
#include "fitcc/fitcc_design.h"
#include "fitcc/fitcc_device.h"
#include "fmain/fmain_constraint.h"
#include "hdb/hdb_assignment.h"
#include "tdc/tdc_accessories.h"
#include "tdc/tdc_incr.h"
#include "tdc/tdc_taint.h"
#include "u2b2/u2b2.h"

// m_amu receives *this while the environment is still being constructed.
FITCC_ENV::FITCC_ENV(const DEV_DEVICE& device, CDB_ATOM_NETLIST* netlist,
                     HDB_SOURCE_COMPONENT& assignments)
    : m_cmp(device.get_family(), netlist),
      m_design(std::make_unique<FITCC_DESIGN>()),
      m_device(std::make_unique<FITCC_DEVICE>(device)),
      m_regions(std::make_unique<FMAIN_XACTO_REGION_LIST>()),
      m_options(std::make_unique<HDB_OPTION_INTERFACE>(assignments)),
      m_amu(std::make_unique<AMM_ATOM_MOD_UTILITY>(netlist, *this)),
      m_drc(std::make_unique<FITCC_ATOM_MOD_DRC>()),
      m_dup(std::make_unique<FITCC_ATOM_DUP_UTILITY>()) {}

FITCC_ENV::~FITCC_ENV() = default;

CDB_CHIP_DB_ENTRY* FITCC_ENV::get_chip_db_entry() {
  // There are no null checks in this chain, so the facade must already have a current namespace
  // with database entries.
  return m_cmp.get_current_namespace()->get_db_entries()->get_chip_db_entry();
}

CDB_ATOM_NETLIST* FITCC_ENV::get_atom_netlist() { return get_chip_db_entry()->get_atom_netlist(); }

bool FITCC_ENV::run_u2b2(bool enhanced, const std::set<unsigned>& locations,
                         const std::set<unsigned>& modified_ids, CDB_RE_ROUTING_INCREMENTAL_DB*,
                         std::set<unsigned>* new_ids, void*) {
  m_u2b2_calls.push_back({FITCC_U2B2_CALL::INCREMENTAL, enhanced, locations, modified_ids});
  // Modified and new ids are merged into a copy, leaving the caller's sets as they were. For
  // example, modified {4,7} and new {7,9} run over {4,7,9}. The locations are only recorded.
  std::set<unsigned> ids = modified_ids;
  if (new_ids) ids.insert(new_ids->begin(), new_ids->end());
  return u2b2_run_incremental(get_atom_netlist(), ids);
}

bool FITCC_ENV::run_u2b2(TDC_ATOM_NETLIST_TAINT_MANAGER* taint_manager) {
  m_u2b2_calls.push_back({FITCC_U2B2_CALL::TAINTED, false, {}, {}});
  // Without a taint manager, the update runs over an empty id set.
  return u2b2_run_incremental(get_atom_netlist(), taint_manager ? taint_manager->tainted_atom_ids() : std::set<unsigned>{});
}

bool FITCC_ENV::run_u2b2_postfit() {
  m_u2b2_calls.push_back({FITCC_U2B2_CALL::POSTFIT, false, {}, {}});
  return u2b2_run_full(get_atom_netlist());
}

TDC_INCR* FITCC_ENV::get_tdc_utility_or_create_if_necessary(int, int, std::vector<const TDB_TIMING_MODEL*>, bool,
                                                             bool, bool, bool, const void*, bool, bool) {
  const TDC_ACCESSORIES* accessories = tdc_get_accessories();
  TDB_NETLIST* tdb = accessories ? accessories->get_tdb_netlist() : nullptr;
  // With no timing netlist, the call returns null and keeps any earlier utility.
  if (!tdb) return nullptr;
  // A utility over a timing netlist that was replaced since is of no use.
  if (!m_tdc_utility || m_tdc_utility_netlist != tdb) {
    // Assigning to the unique_ptr destroys the utility built over the old netlist.
    m_tdc_utility = TDC_INCR::create_tdc_incr(get_atom_netlist(), tdb, &m_cmp);
    m_tdc_utility_netlist = tdb;
  }
  return m_tdc_utility.get();
}

FITCC_ENV* FITAPI_FITCC::get_ptr_to_fitcc_env() {
  HOST_DESIGN* design = HOST_DESIGN::current();
  // Returns the address of the environment the design owns, so the pointer lives only as long as
  // that design.
  return design ? &design->fitcc_env() : nullptr;
}
