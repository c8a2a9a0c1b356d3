#include "design/design_json_positions.h"

#include <fmt/format.h>

#include "design/design_json_members.h"
#include "design/design_json_util.h"
#include "dev/dev_description.h"
#include "dev/dev_element.h"
#include "dev/dygr_tile_plan.h"

using JSON = nlohmann::json;

std::pair<double, double> design_read_xy(const JSON& value, const std::string& place) {
  if (!value.is_array() || value.size() != 2) design_fail(place, "expected [x, y]");
  return {design_number(value[0], design_place(place, std::size_t{0})),
          design_number(value[1], design_place(place, std::size_t{1}))};
}

std::pair<int, int> design_read_site(const JSON& value, const std::string& place) {
  if (!value.is_array() || value.size() != 2) design_fail(place, "expected [x, y]");
  return {static_cast<int>(design_int(value[0], design_place(place, std::size_t{0}), 0, DESIGN_MAX_COORDINATE)),
          static_cast<int>(design_int(value[1], design_place(place, std::size_t{1}), 0, DESIGN_MAX_COORDINATE))};
}

unsigned design_read_gid(const JSON& location, const std::string& place) {
  design_object(location, DESIGN_MEMBERS::LOCATION, place);
  return static_cast<unsigned>(
      design_int(design_require(location, "gid", place), design_place(place, "gid"), INT32_MIN, UINT32_MAX));
}

int design_read_element(const JSON& location, const std::string& place) {
  return static_cast<int>(
      design_int(design_require(location, "element", place), design_place(place, "element"), 0, 1 << 16));
}

namespace {

class POSITION_CHECK {
 public:
  explicit POSITION_CHECK(const DEV_DEVICE_DESCRIPTION& device) : m_device(device), m_gids(device) {}

  void check_labs(const JSON& labs, const std::string& place) {
    design_array(labs, place);
    for (std::size_t i = 0; i < labs.size(); ++i) {
      const std::string lab_place = design_place(place, i);
      const JSON& lab = design_object(labs[i], lab_place);
      if (const JSON* site = design_find(lab, "site")) lab_site(*site, design_place(lab_place, "site"));
      if (const JSON* location = design_find(lab, "location"))
        in_grid(*location, design_place(lab_place, "location"));
    }
  }

  void check_atoms(const JSON& atoms, const std::string& place, int depth) {
    design_array(atoms, place);
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      const std::string atom_place = design_place(place, i);
      const JSON& atom = design_object(atoms[i], atom_place);
      if (const JSON* eplace = design_find(atom, "eplace")) {
        const std::string eplace_place = design_place(atom_place, "eplace");
        if (design_read_xy(*eplace, eplace_place) != std::pair(-1.0, -1.0)) in_grid(*eplace, eplace_place);
      }
      if (const JSON* location = design_find(atom, "location"))
        check_location(*location, design_place(atom_place, "location"));
      if (const JSON* slot = design_find(atom, "lab")) {
        const std::string slot_place = design_place(atom_place, "lab");
        if (const JSON* site = design_find(design_object(*slot, slot_place), "site"))
          lab_site(*site, design_place(slot_place, "site"));
      }
      // The reader refuses deeper boxes itself.
      if (const JSON* child = design_find(atom, "netlist"); child && depth < DESIGN_MAX_BLACKBOX_DEPTH)
        check_atoms(*child, design_place(atom_place, "netlist"), depth + 1);
    }
  }

 private:
  void in_grid(const JSON& value, const std::string& place) const {
    const auto [x, y] = design_read_xy(value, place);
    if (x < 0 || y < 0 || x >= m_device.nx() || y >= m_device.ny)
      design_fail(place, fmt::format("position ({}, {}) is outside the {}x{} grid", x, y, m_device.nx(), m_device.ny));
  }

  void lab_site(const JSON& value, const std::string& place) const {
    const auto [x, y] = design_read_site(value, place);
    const bool lab = x < m_device.nx() && y < m_device.ny &&
                     (m_device.columns[x] == DEV_COLUMN_KIND::LAB || m_device.columns[x] == DEV_COLUMN_KIND::MLAB);
    if (!lab) design_fail(place, fmt::format("({}, {}) is no LAB site of the device", x, y));
  }

  // A gid of the device, of the element kind the location names.
  void check_location(const JSON& location, const std::string& place) const {
    const unsigned gid = design_read_gid(location, place);
    const std::string gid_place = design_place(place, "gid");
    if (gid == DEV_ILLEGAL_GLOBAL_ID) design_fail(gid_place, "an unplaced atom has no \"location\"");
    const DEV_ELEMENT_ENUM kind = m_gids.get_element_enum(gid);
    if (kind == DEV_ELEMENT_NONE)
      design_fail(gid_place, fmt::format("no place block or routing element has gid {}", static_cast<int>(gid)));
    const int element = design_read_element(location, place);
    if (kind != element)
      design_fail(design_place(place, "element"),
                  fmt::format("gid {} is an element of kind {}, not {}", static_cast<int>(gid), int(kind), element));
  }

  const DEV_DEVICE_DESCRIPTION& m_device;
  DYGR_GID_PLAN m_gids;
};

}  // namespace

void design_check_positions(const JSON& root, const DEV_DEVICE_DESCRIPTION& device) {
  POSITION_CHECK check(device);
  if (const JSON* labs = design_find(root, "labs")) check.check_labs(*labs, "labs");
  if (const JSON* atoms = design_find(root, "atoms")) check.check_atoms(*atoms, "atoms", 0);
}
