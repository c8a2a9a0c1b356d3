/*
 * Implements HOST_DESIGN. The constructor builds each per-design database from the ones before it,
 * and a function-local static unique_ptr holds the process's current design. set_current drops the
 * place database and the old design before installing the new one. It then points the device
 * manager at the new design's device and builds a fresh PLACE_DB from its netlist and die info. A
 * test reset hook unloads the design.
 */
#include "design/host_design.h"

#include "a2c/a2c.h"
#include "dev/dmgr_utility.h"
#include "dev/dev_device.h"
#include "fitcc/fitcc_design.h"
#include "fitcc/fitcc_env.h"
#include "fmain/fmain_vpr_facade.h"
#include "hdb/hdb_assignment.h"
#include "host_test/host_test.h"
#include "place/place_db.h"
#include "zhd/zhd.h"
#include "zpr/zpr_wireluts.h"

namespace {

std::unique_ptr<HOST_DESIGN>& current_design() {
  static std::unique_ptr<HOST_DESIGN> design;
  return design;
}

const host_test::RESET_HOOK reset_design([] { HOST_DESIGN::set_current(nullptr); });

}  // namespace

// Members are built in declaration order: m_assignments before m_env, which takes *m_assignments,
// and m_env before m_facade, which reads m_env->get_design(). Reordering the fields would hand
// these constructors unbuilt objects.
HOST_DESIGN::HOST_DESIGN(std::string name, DEV_DEVICE* device,
                         std::shared_ptr<CDB_ATOM_NETLIST> netlist)
    : m_name(std::move(name)),
      m_device(device),
      m_netlist(std::move(netlist)),
      m_assignments(std::make_unique<HDB_SOURCE_COMPONENT>()),
      m_env(std::make_unique<FITCC_ENV>(*device, m_netlist.get(), *m_assignments)),
      m_facade(std::make_unique<FMAIN_VPR_FACADE>(device->get_family(), *m_env->get_design())),
      m_partitions(std::make_unique<ZHD_ROOT>(m_netlist.get(), m_name + "_db")),
      m_pr_wireluts(std::make_unique<ZPR::WIRELUTS>()) {}

HOST_DESIGN::~HOST_DESIGN() = default;

A2C_INTERFACE& HOST_DESIGN::get_or_create_a2c() {
  // Created on the first call, and the same object is returned from then on.
  if (!m_a2c) m_a2c = std::make_unique<A2C_INTERFACE>();
  return *m_a2c;
}

// Read through the fitter environment's chip database entry on each call, not cached here.
CDB_RE_ROUTING* HOST_DESIGN::routing() const { return m_env->get_chip_db_entry()->get_routing(); }

HOST_DESIGN* HOST_DESIGN::current() { return current_design().get(); }

void HOST_DESIGN::set_current(std::unique_ptr<HOST_DESIGN> design) {
  // The old design goes first so that no two designs are alive at once.
  PLACE_DB::set_current(nullptr);
  current_design().reset();
  current_design() = std::move(design);
  HOST_DESIGN* current = current_design().get();
  DMGR_UTILITY::set_current_device(current ? current->device() : nullptr);
  // With no design the device manager's device is cleared and no place database is built.
  if (!current) return;
  const DYGR_DIE_INFO* die = current->device()->get_die_info();
  auto place_db = std::make_unique<PLACE_DB>(current->netlist(), die->get_place_info(), die->get_route_info());
  place_db->update(false);
  PLACE_DB::set_current(std::move(place_db));
}
