#include "design/design_load.h"

#include <fmt/format.h>

#include <map>
#include <set>

#include "cdb/cdb_atom_netlist.h"
#include "design/design_atom_kinds.h"
#include "design/host_design.h"
#include "dev/dev_device.h"
#include "dev/dygr_place_info.h"

DESIGN_SUMMARY design_summary(HOST_DESIGN& design) {
  DESIGN_SUMMARY summary{design.name(),
                         static_cast<int>(design.device()->get_family()),
                         design.device()->get_nx(),
                         design.device()->get_ny(),
                         design.netlist()->size(CDB_TRAVERSE::FLATTEN),
                         {},
                         {},
                         0};
  std::set<std::pair<int, int>> labs;
  const DYGR_PLACE_INFO* place_info = design.device()->get_die_info()->get_place_info();
  for (const CDB_ATOM_NODE* node : design.netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
    ++summary.kinds[design_atom_kind_name(node->get_basic_type())];
    const DYGR_PLACE_BLOCK* block = place_info->get_place_block(node->get_location_index());
    if (block && place_info->get_lab_sublocation(block->get_gid()))
      labs.insert({block->get_x(), block->get_y()});
  }
  for (const HOST_CLOCK& clock : design.clocks())
    summary.clocks.emplace_back(clock.name, clock.period_ps);
  summary.labs_used = static_cast<int>(labs.size());
  return summary;
}

std::string design_summary_text(const DESIGN_SUMMARY& summary) {
  std::string text = fmt::format("design '{}': family {}, {} x {} grid\n", summary.name,
                                 summary.family, summary.nx, summary.ny);
  text += fmt::format("atoms: {}\n", summary.atoms);
  for (const auto& [kind, count] : summary.kinds) text += fmt::format("  {}: {}\n", kind, count);
  text += fmt::format("clocks: {}\n", summary.clocks.size());
  for (const auto& [name, period_ps] : summary.clocks)
    text += fmt::format("  {}: {} ps\n", name, period_ps);
  text += fmt::format("LABs used: {}\n", summary.labs_used);
  return text;
}
