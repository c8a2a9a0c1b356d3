// Wide candidates: the data columns are split into parts that each get their
// own copy of the address columns.
#include <algorithm>

#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "hdb/hdb_derived_option.h"
#include "shiftreg/vesk_shiftreg_convert.h"
#include "util/vesk_message.h"

namespace {

// The instance assignment that, set false, keeps a group's address columns unshared.
constexpr int DUPLICATION_VARIABLE = 842;
// Used when the setting is absent. Values below 1 are also replaced by this default in
// `max_data_width`.
constexpr int DEFAULT_MAX_DATA_WIDTH = 64;

// An absent assignment allows duplication; only an assignment that is present and false refuses
// it.
bool refuses_duplication(const CDB_ATOM_NODE* column) {
  auto option = HDB_DERIVED_OPTION<1, 0>::get_single_option(column->get_instance_name(), DUPLICATION_VARIABLE, true);
  return option && !option->get_value();
}

// A value below 1 would divide by zero or wrap: reported once, the default used.
int max_data_width() {
  const int value = cfg_get_int_value("vesk_shiftreg_max_data_width", DEFAULT_MAX_DATA_WIDTH);
  if (value >= 1) return value;
  // The flag is static, so the warning is printed at most once per process while every call still
  // falls back to the default.
  static bool reported = false;
  if (!reported)
    vesk_print_message(2, "Bad setting vesk_shiftreg_max_data_width=%d: must be at least 1; using %d", value,
                       DEFAULT_MAX_DATA_WIDTH);
  reported = true;
  return DEFAULT_MAX_DATA_WIDTH;
}

}  // namespace

// Requires exactly one group, as produced by the conversion. The first part keeps the original
// address columns. Each later part gets fresh write columns at indices 0..d-1 and read columns at
// d..2d-1, which are tied to a ground cell; its data columns are then rewired to them. Returns
// true only when `m_groups` was replaced.
bool VESK_SHIFTREG_CONVERSION::duplicate_address_columns(const PARTITION_RULE& partition_rule) {
  if (m_groups.empty())
    MSG_INTERNAL_ERROR::report("Shift register must be converted to MLABs before duplication.", "VESK", __FILE__,
                               __LINE__);
  if (m_groups.size() > 1) MSG_INTERNAL_ERROR::report("Duplication should only be run once.", "VESK", __FILE__, __LINE__);
  // The static means the setting is read only once per process.
  static const bool disabled = cfg_is_on("disable_vesk_shiftreg_dup_addr_mlabs", false);
  if (disabled) {
    vesk_print_message(2, "Duplicating shift register address mlabs is disabled");
    return false;
  }
  // Copied by value because `m_groups` is replaced at the end.
  const VESK_SHIFTREG_MLAB_GROUP group = m_groups.front();
  for (CDB_ATOM_NODE* column : group.data)
    if (refuses_duplication(column)) {
      vesk_print_message(2, "Duplicating shift register address mlabs is disabled for group containing: %s",
                         column->get_instance_name()->get_short_hpath().c_str());
      return false;
    }
  // The rule gives no value when no split is wanted. Otherwise it must give at least two parts, as
  // the assert below checks.
  auto parts = partition_rule(group);
  if (!parts) {
    vesk_print_message(2, "No addr slice duplication needed for inferred shift register");
    return false;
  }
  VESK_ASSERT(parts.value().size() > 1);
  std::vector<VESK_SHIFTREG_MLAB_GROUP> groups;
  for (size_t g = 0; g < parts->size(); ++g) {
    VESK_SHIFTREG_MLAB_GROUP part;
    part.data = (*parts)[g];
    if (g == 0) {
      part.waddr = group.waddr;
      part.raddr = group.raddr;
      groups.push_back(std::move(part));
      continue;
    }
    const int d = m_geometry.addr_width;
    const std::string suffix = "_dup" + std::to_string(g);
    // For example, g = 1 and k = 0 give the name "sr_lutram_waddr0_dup1".
    for (int k = 0; k < d; ++k) part.waddr.push_back(create_column(k, "sr_lutram_waddr" + std::to_string(k) + suffix));
    for (int k = 0; k < d; ++k)
      part.raddr.push_back(create_column(d + k, "sr_lutram_raddr" + std::to_string(k) + suffix));
    connect_address_columns(part, create_gnd_cell());
    for (CDB_ATOM_NODE* column : part.data) connect_address_bits(column, part);
    groups.push_back(std::move(part));
  }
  m_groups = std::move(groups);
  return true;
}

std::vector<size_t> vesk_shiftreg_part_widths(size_t data_columns) {
  const size_t m = static_cast<size_t>(max_data_width());
  // This is a ceiling division by the maximum width, with at least one part. For 130 columns and a
  // maximum of 64: (63 + 130) / 64 = 3 parts, each of size 43 with a remainder of 1, giving widths
  // {44, 43, 43}. Zero columns give one part of width 0.
  const size_t parts = std::max<size_t>(1, (m - 1 + data_columns) / m);
  const size_t size = data_columns / parts;
  const size_t rest = data_columns % parts;
  std::vector<size_t> widths;
  // The first `rest` parts each take one extra column, so part sizes differ by at most one and the
  // first part is the widest.
  for (size_t p = 0; p < parts; ++p) widths.push_back(size + (p < rest ? 1 : 0));
  return widths;
}

std::optional<std::vector<std::vector<CDB_ATOM_NODE*>>> vesk_shiftreg_split_data_width(
    const VESK_SHIFTREG_MLAB_GROUP& group) {
  const std::vector<size_t> widths = vesk_shiftreg_part_widths(group.data.size());
  // One part means the width is within the maximum, so there is nothing to split.
  if (widths.size() == 1) {
    vesk_print_message(2, "Shift register width is below duplicating threshold");
    return std::nullopt;
  }
  vesk_print_message(2, "Partitioning inferred shift register mlab (%zu parts of size %zu)", widths.size(),
                     widths.front());
  std::vector<std::vector<CDB_ATOM_NODE*>> result;
  size_t at = 0;
  // The parts are consecutive slices of the data columns, in order, and together they cover every
  // column.
  for (size_t count : widths) {
    result.emplace_back(group.data.begin() + static_cast<std::ptrdiff_t>(at),
                        group.data.begin() + static_cast<std::ptrdiff_t>(at + count));
    at += count;
  }
  return result;
}
