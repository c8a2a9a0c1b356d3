// The fitter environment: the module's way into the current design's
// databases and fitter services.
#pragma once

#include <memory>
#include <set>
#include <vector>

#include "zcu/zcu_framework.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_RE_ROUTING_INCREMENTAL_DB;
class TDC_ATOM_NETLIST_TAINT_MANAGER;
class FITCC_DESIGN;
class FITCC_DEVICE;
class FMAIN_XACTO_REGION_LIST;
class AMM_ATOM_MOD_UTILITY;
class FITCC_ATOM_MOD_DRC;
class FITCC_ATOM_DUP_UTILITY;
class DEV_DEVICE;
class HDB_OPTION_INTERFACE;
class HDB_SOURCE_COMPONENT;
class TDB_NETLIST;
class TDB_TIMING_MODEL;
class TDC_INCR;

// One call of a port-mapping update, as the environment received it.
struct FITCC_U2B2_CALL {
  enum KIND { INCREMENTAL, TAINTED, POSTFIT } kind;
  bool enhanced = false;
  std::set<unsigned> locations;
  std::set<unsigned> modified_ids;
};

class FITCC_ENV {
 public:
  FITCC_ENV(const DEV_DEVICE& device, CDB_ATOM_NETLIST* netlist,
            HDB_SOURCE_COMPONENT& assignments);
  ~FITCC_ENV();
  FITCC_ENV(const FITCC_ENV&) = delete;
  FITCC_ENV& operator=(const FITCC_ENV&) = delete;

  FITCC_DESIGN* get_design() { return m_design.get(); }
  CDB_CHIP_DB_ENTRY* get_chip_db_entry();
  CDB_ATOM_NETLIST* get_atom_netlist();
  CMP_FACADE* get_cmp() { return &m_cmp; }
  // Our families are their own base families.
  int get_base_family_code() const { return m_cmp.get_family(); }
  FITCC_DEVICE* get_device() { return m_device.get(); }
  // The project's options.
  HDB_OPTION_INTERFACE* get_option_interface() { return m_options.get(); }
  FMAIN_XACTO_REGION_LIST* get_xacto_region_list() { return m_regions.get(); }

  AMM_ATOM_MOD_UTILITY* get_algorithm_independent_amu() { return m_amu.get(); }
  FITCC_ATOM_MOD_DRC* get_atom_mod_drc() { return m_drc.get(); }
  FITCC_ATOM_DUP_UTILITY* get_atom_dup_util() { return m_dup.get(); }

  // Port-mapping updates. The environment records each request; the ids of
  // atoms it creates are added to `new_ids` (none in the stand-in).
  bool run_u2b2(bool enhanced, const std::set<unsigned>& locations,
                const std::set<unsigned>& modified_ids, CDB_RE_ROUTING_INCREMENTAL_DB* routing_db,
                std::set<unsigned>* new_ids, void* reserved);
  bool run_u2b2(TDC_ATOM_NETLIST_TAINT_MANAGER* taint_manager);
  bool run_u2b2_postfit();
  const std::vector<FITCC_U2B2_CALL>& u2b2_calls() const { return m_u2b2_calls; }

  bool get_tdc_tainting_enabled() const { return m_tdc_tainting; }
  void set_tdc_tainting_enabled(bool enabled) { m_tdc_tainting = enabled; }

  // The environment's incremental-timing utility over the timing
  // accessories' netlist, made when there is none over that netlist; null
  // without a timing netlist. The stand-in times every loaded corner, so the
  // models, the request and the flags choose nothing.
  TDC_INCR* get_tdc_utility_or_create_if_necessary(int request, int invoke_mode,
                                                   std::vector<const TDB_TIMING_MODEL*> models, bool flag1,
                                                   bool flag2, bool flag3, bool flag4, const void* forest,
                                                   bool flag5, bool flag6);

  // Counts edits of the atom netlist made outside the fitter's own passes.
  void indicate_that_atom_netlist_is_modified() { ++m_netlist_modifications; }
  int netlist_modifications() const { return m_netlist_modifications; }

 private:
  CMP_FACADE m_cmp;
  std::unique_ptr<FITCC_DESIGN> m_design;
  std::unique_ptr<FITCC_DEVICE> m_device;
  std::unique_ptr<FMAIN_XACTO_REGION_LIST> m_regions;
  std::unique_ptr<HDB_OPTION_INTERFACE> m_options;
  std::unique_ptr<AMM_ATOM_MOD_UTILITY> m_amu;
  std::unique_ptr<FITCC_ATOM_MOD_DRC> m_drc;
  std::unique_ptr<FITCC_ATOM_DUP_UTILITY> m_dup;
  std::vector<FITCC_U2B2_CALL> m_u2b2_calls;
  std::unique_ptr<TDC_INCR> m_tdc_utility;
  const TDB_NETLIST* m_tdc_utility_netlist = nullptr;  // what it was made over
  bool m_tdc_tainting = true;
  int m_netlist_modifications = 0;
};

class FITAPI_FITCC {
 public:
  // The environment of the current design; null when none is loaded.
  static FITCC_ENV* get_ptr_to_fitcc_env();
};
