// The design context of one call of `vesk`: a process-wide singleton that
// binds the host databases the passes need, holds the call's strategy and
// options and answers the design-level queries. Passes reach it through
// VESK_DESIGN::Get(), never through arguments.
#pragma once

#include <string>

#include "h/vesk_strategy.h"
#include "ztl/ztl_hash_set_lite.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_CHIP_DB_ENTRY;
class DYGR_DIE_INFO;
class DYGR_PLACE_INFO;
class DYGR_ROUTE_INFO;
class FITCC_DESIGN;
class FITCC_ENV;
class FMAIN_LAB_MANAGER;
class FMAIN_VPR_FACADE;

class VESK_DESIGN {
 public:
  VESK_DESIGN(VESK_STRATEGY_TYPE strategy, VESK_OPTIONS options);
  ~VESK_DESIGN();
  VESK_DESIGN(const VESK_DESIGN&) = delete;
  VESK_DESIGN& operator=(const VESK_DESIGN&) = delete;

  // The singleton; null outside a call.
  static VESK_DESIGN* Get();

  // The device family code of the compile facade (the design does not keep it).
  int get_family() const;

  // --- names and positions
  std::string get_node_hpath(const CDB_ATOM_NODE* atom) const;
  std::string get_location_name(int gid) const;
  // Device element kind at a location: 0 for -1, the routing element's kind
  // for other negative gids, the place block's kind otherwise.
  int get_gid_element_enum(int gid) const;
  bool is_register_element_location(int gid) const;

  // --- actions
  void dump_atom_netlist(const std::string& path) const;

  // --- the host objects of this call (borrowed)
  FMAIN_LAB_MANAGER* m_lab_mgr = nullptr;  // the facade's; null without a facade
  CDB_CHIP_DB_ENTRY* m_chip_db_entry = nullptr;
  CDB_ATOM_NETLIST* m_atom_netlist = nullptr;
  FMAIN_VPR_FACADE* m_facade = nullptr;  // null for post-route strategies
  FITCC_ENV* m_fitcc_env = nullptr;
  FITCC_DESIGN* m_fitcc_design = nullptr;

  // --- call-wide switches
  bool m_recompile_place_fixup = false;
  bool m_post_route_full_reroute = true;
  bool m_rfpar_enabled = false;
  bool m_vimo_family = false;
  bool m_has_pr_partition = false;
  bool m_has_facade = false;
  bool m_disable_retime_in_pr = true;
  bool m_ccycle_hybrid_retiming = false;
  bool m_ccycle_report = true;
  bool m_use_vcm = false;
  int m_max_lut_inputs = 0;
  int m_strategy;
  VESK_OPTIONS m_options;

  // --- the device (borrowed)
  DYGR_PLACE_INFO* m_place_info = nullptr;
  DYGR_ROUTE_INFO* m_route_info = nullptr;  // post-route strategies only
  DYGR_DIE_INFO* m_die_info = nullptr;

  // Registers that count as in-routing registers without the host's mark.
  ZTL_HASH_SET_LITE<const CDB_ATOM_NODE*> m_rfpar_regs;
};

// Creates the singleton unless one exists.
void vesk_create_design(VESK_STRATEGY_TYPE strategy, VESK_OPTIONS options);
// Destroys the singleton, if any.
void vesk_delete_design();
