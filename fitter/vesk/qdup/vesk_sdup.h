// VESK_SDUP: per-sector copies of the emulation flow's writeback register
// (the register whose instance carries assignment 647 and that has loads).
#pragma once

#include <map>
#include <utility>

#include "core/vesk_algorithm.h"

class CDB_ATOM_NODE;
namespace CLK {
class BLOCK_DB;
}

class VESK_SDUP : public VESK_ALGORITHM_BASE {
 public:
  VESK_SDUP(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain);
  ~VESK_SDUP() override;
  VESK_ALGORITHM_KIND kind() const override { return VESK_ALGORITHM_KIND::SDUP; }
  bool run() override;

  void collect_writeback_flops();
  void create_sector_copies();
  bool check_sector_copies() const;
  bool reconnect_fanout();
  void report_sectors() const;

  const std::map<std::pair<int, int>, CDB_ATOM_NODE*>& sector_flops() const { return m_sector_flops; }
  CDB_ATOM_NODE* writeback_flop() const { return m_writeback_flop; }

 private:
  // A sector whose clock region is centred on (0, 0) takes no copy.
  bool has_copy(int i, int j) const;
  // The sector of the atom's estimated position; `found` false without one.
  std::pair<int, int> sector_of(const CDB_ATOM_NODE* atom, bool& found) const;

  std::map<std::pair<int, int>, CDB_ATOM_NODE*> m_sector_flops;
  CLK::BLOCK_DB* m_clk_db = nullptr;
  CDB_ATOM_NODE* m_writeback_flop = nullptr;
};
