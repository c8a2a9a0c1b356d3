/*
 * Converts a CDB_RAM_SLICE_INFO to and from a JSON object. Reading takes logical_name and mif as
 * strings and the six integer fields through int_field. Writing always emits logical_name, emits
 * mif only when non-empty, and emits every key in INT_FIELDS, so INT_FIELDS and int_field must
 * name the same keys.
 */
#include "design/design_json_slice.h"

#include <fmt/format.h>

#include <climits>

#include "design/design_json_util.h"

namespace {

constexpr const char* INT_FIELDS[] = {"width", "depth", "first_address", "last_address", "first_bit", "file_view"};

// Null for any other key, which lets the reader fall through to the unknown-field error.
int* int_field(CDB_RAM_SLICE_INFO& info, const std::string& key) {
  if (key == "width") return &info.m_logical_width;
  if (key == "depth") return &info.m_logical_depth;
  if (key == "first_address") return &info.m_first_address;
  if (key == "last_address") return &info.m_last_address;
  if (key == "first_bit") return &info.m_first_bit;
  if (key == "file_view") return &info.m_file_view;
  return nullptr;
}

}  // namespace

CDB_RAM_SLICE_INFO design_read_slice(const nlohmann::json& slice, const std::string& place) {
  design_object(slice, place);
  CDB_RAM_SLICE_INFO info;
  for (const auto& [key, value] : slice.items()) {
    const std::string field_place = design_place(place, key.c_str());
    if (key == "logical_name")
      info.m_logical_name = design_string(value, field_place);
    else if (key == "mif")
      info.m_mif_file = design_string(value, field_place);
    else if (int* field = int_field(info, key))
      *field = static_cast<int>(design_int(value, field_place, 0, INT_MAX));
    else
      design_fail(field_place, fmt::format("unknown slice field '{}'", key));
  }
  // Checked after all members, so member order does not matter. Absent fields keep the values
  // CDB_RAM_SLICE_INFO is constructed with.
  if (info.m_last_address < info.m_first_address)
    design_fail(design_place(place, "last_address"), "last address before the first");
  return info;
}

nlohmann::json design_write_slice(const CDB_RAM_SLICE_INFO& info) {
  nlohmann::json slice = {{"logical_name", info.m_logical_name}};
  if (!info.m_mif_file.empty()) slice["mif"] = info.m_mif_file;
  // int_field takes a non-const info, hence the copy.
  CDB_RAM_SLICE_INFO copy = info;
  for (const char* key : INT_FIELDS) slice[key] = *int_field(copy, key);
  return slice;
}
