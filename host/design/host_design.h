// The loaded design: owns the databases of one design (atom netlist, fitter
// environment, placer facade, partitions, partial-reconfiguration wire-LUTs)
// and is current for the process, the way a fitter holds the one design it
// compiles. The host's singleton
// accessors (FITAPI_FITCC, ZCU_FRAMEWORK, ZHD_ROOT, A2C_INTERFACE) answer from
// the current design.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CDB_ATOM_NETLIST;
class FITCC_ENV;
class FMAIN_VPR_FACADE;
class ZHD_ROOT;
namespace ZPR {
class WIRELUTS;
}

// A clock of the design: the net that carries it and its period.
struct HOST_CLOCK {
  std::string name;
  std::string net;
  int period_ps;
};

// The device grid the design sits on.
struct HOST_GRID {
  int family = 0;
  int nx = 0;
  int ny = 0;
};

class HOST_DESIGN {
 public:
  HOST_DESIGN(std::string name, HOST_GRID grid, std::shared_ptr<CDB_ATOM_NETLIST> netlist);
  ~HOST_DESIGN();
  HOST_DESIGN(const HOST_DESIGN&) = delete;
  HOST_DESIGN& operator=(const HOST_DESIGN&) = delete;

  // The current design, or null when none is loaded.
  static HOST_DESIGN* current();
  // Makes `design` current and ends the previous one; null unloads.
  static void set_current(std::unique_ptr<HOST_DESIGN> design);

  const std::string& name() const { return m_name; }
  const HOST_GRID& grid() const { return m_grid; }
  CDB_ATOM_NETLIST* netlist() const { return m_netlist.get(); }
  const std::vector<HOST_CLOCK>& clocks() const { return m_clocks; }
  void add_clock(HOST_CLOCK clock) { m_clocks.push_back(std::move(clock)); }

  FITCC_ENV& fitcc_env() { return *m_env; }
  FMAIN_VPR_FACADE& facade() { return *m_facade; }
  ZHD_ROOT& partitions() { return *m_partitions; }
  ZPR::WIRELUTS& pr_wireluts() { return *m_pr_wireluts; }
  const ZPR::WIRELUTS& pr_wireluts() const { return *m_pr_wireluts; }

  // Routing ends placement: the placer facade is gone afterwards.
  bool is_routed() const { return m_routed; }
  void set_routed(bool routed) { m_routed = routed; }

 private:
  std::string m_name;
  HOST_GRID m_grid;
  std::shared_ptr<CDB_ATOM_NETLIST> m_netlist;
  std::vector<HOST_CLOCK> m_clocks;
  std::unique_ptr<FITCC_ENV> m_env;
  std::unique_ptr<FMAIN_VPR_FACADE> m_facade;
  std::unique_ptr<ZHD_ROOT> m_partitions;
  std::unique_ptr<ZPR::WIRELUTS> m_pr_wireluts;
  bool m_routed = false;
};
