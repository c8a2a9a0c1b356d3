/*
 * Builds a DESIGN_SUMMARY of a design and renders it as text. design_summary takes the name,
 * family and grid size from the device, counts the flattened atoms in total and by kind name, and
 * copies each clock's name and period. Its LAB figures come from design_device_use, and
 * design_summary_text formats the finished struct one line per item.
 */
#include "design/design_load.h"

#include <fmt/format.h>

#include <map>

#include "cdb/cdb_atom_netlist.h"
#include "design/design_atom_kinds.h"
#include "design/design_use.h"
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
                         0,
                         0};
  for (const CDB_ATOM_NODE* node : design.netlist()->nodes(CDB_TRAVERSE::FLATTEN))
    ++summary.kinds[design_atom_kind_name(node->get_basic_type())];
  for (const HOST_CLOCK& clock : design.clocks())
    summary.clocks.emplace_back(clock.name, clock.period_ps);
  // Only the two LAB counts are kept from the full device use, though that call also scans wires
  // and lines.
  const DESIGN_DEVICE_USE use = design_device_use(design);
  summary.labs_used = use.labs_used;
  summary.labs = use.labs;
  return summary;
}

std::string design_summary_text(const DESIGN_SUMMARY& summary) {
  std::string text = fmt::format("design '{}': family {}, {} x {} grid\n", summary.name,
                                 summary.family, summary.nx, summary.ny);
  text += fmt::format("atoms: {}\n", summary.atoms);
  // std::map iteration lists the kinds sorted by name, not in netlist order.
  for (const auto& [kind, count] : summary.kinds) text += fmt::format("  {}: {}\n", kind, count);
  text += fmt::format("clocks: {}\n", summary.clocks.size());
  for (const auto& [name, period_ps] : summary.clocks)
    text += fmt::format("  {}: {} ps\n", name, period_ps);
  text += fmt::format("LABs used: {} of {}\n", summary.labs_used, summary.labs);
  return text;
}
