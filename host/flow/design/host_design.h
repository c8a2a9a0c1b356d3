// The loaded design: owns the databases of one design (atom netlist,
// assignments, fitter environment, placer facade, partitions,
// partial-reconfiguration wire-LUTs, atom-to-cell constraints) and is current
// for the process, the way a fitter holds the one design it compiles. The
// host's singleton accessors (FITAPI_FITCC, ZCU_FRAMEWORK, ZHD_ROOT,
// A2C_INTERFACE, HDB_*) answer from the current design.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class DEV_DEVICE;
class CDB_ATOM_OTERM;
class CDB_RE_ROUTING;
class FITCC_ENV;
class FMAIN_VPR_FACADE;
class ZHD_ROOT;
class A2C_INTERFACE;
class HDB_SOURCE_COMPONENT;
namespace ZPR {
class WIRELUTS;
}

// A clock of the design: the output that drives its net, its period and
// waveform (rising at rise_ps, falling at fall_ps; -1: half a period later).
struct HOST_CLOCK {
  HOST_CLOCK(std::string name_, CDB_ATOM_OTERM* source_, int period_ps_)
      : name(std::move(name_)), source(source_), period_ps(period_ps_) {}
  std::string name;
  CDB_ATOM_OTERM* source;
  int period_ps;
  int rise_ps = 0;
  int fall_ps = -1;
};

// The timing of an I/O pad as the design states it: against `clock` (empty:
// not timed) with `delay_ps` outside the device. Pads the design does not
// mention are timed against its only clock with no delay, or not at all when
// it has several.
struct HOST_IO_TIMING {
  const CDB_ATOM_NODE* pad;
  std::string clock;
  int delay_ps;
};

class HOST_DESIGN {
 public:
  // The device belongs to the process's device store.
  HOST_DESIGN(std::string name, DEV_DEVICE* device, std::shared_ptr<CDB_ATOM_NETLIST> netlist);
  ~HOST_DESIGN();
  HOST_DESIGN(const HOST_DESIGN&) = delete;
  HOST_DESIGN& operator=(const HOST_DESIGN&) = delete;

  // The current design, or null when none is loaded.
  static HOST_DESIGN* current();
  // Makes `design` current and ends the previous one; null unloads. The
  // design's device becomes the device manager's current device.
  static void set_current(std::unique_ptr<HOST_DESIGN> design);

  const std::string& name() const { return m_name; }
  DEV_DEVICE* device() const { return m_device; }
  CDB_ATOM_NETLIST* netlist() const { return m_netlist.get(); }
  const std::vector<HOST_CLOCK>& clocks() const { return m_clocks; }
  std::vector<HOST_CLOCK>& clocks() { return m_clocks; }
  void add_clock(HOST_CLOCK clock) { m_clocks.push_back(std::move(clock)); }
  const std::vector<HOST_IO_TIMING>& io_timing() const { return m_io_timing; }
  void add_io_timing(HOST_IO_TIMING timing) { m_io_timing.push_back(std::move(timing)); }

  FITCC_ENV& fitcc_env() { return *m_env; }
  FMAIN_VPR_FACADE& facade() { return *m_facade; }
  ZHD_ROOT& partitions() { return *m_partitions; }
  // The atom-to-cell constraints; null until created.
  A2C_INTERFACE* a2c() { return m_a2c.get(); }
  const A2C_INTERFACE* a2c() const { return m_a2c.get(); }
  A2C_INTERFACE& get_or_create_a2c();
  HDB_SOURCE_COMPONENT& assignments() { return *m_assignments; }
  ZPR::WIRELUTS& pr_wireluts() { return *m_pr_wireluts; }
  const ZPR::WIRELUTS& pr_wireluts() const { return *m_pr_wireluts; }

  // Routing ends placement: the placer facade is gone afterwards.
  bool is_routed() const { return m_routed; }
  // The chip's routing database; null until routed.
  CDB_RE_ROUTING* routing() const;
  void set_routed(bool routed) { m_routed = routed; }

 private:
  std::string m_name;
  DEV_DEVICE* m_device;
  std::shared_ptr<CDB_ATOM_NETLIST> m_netlist;
  std::vector<HOST_CLOCK> m_clocks;
  std::vector<HOST_IO_TIMING> m_io_timing;
  std::unique_ptr<HDB_SOURCE_COMPONENT> m_assignments;
  std::unique_ptr<FITCC_ENV> m_env;
  std::unique_ptr<FMAIN_VPR_FACADE> m_facade;
  std::unique_ptr<ZHD_ROOT> m_partitions;
  std::unique_ptr<ZPR::WIRELUTS> m_pr_wireluts;
  std::unique_ptr<A2C_INTERFACE> m_a2c;
  bool m_routed = false;
};
