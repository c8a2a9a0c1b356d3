/*
 * Checks the positions in a parsed design file against a device description, before any device or
 * routing graph exists. design_check_positions runs one POSITION_CHECK, first over "labs" and then
 * over "atoms", recursing into black-box netlists. The check keeps two maps for the whole walk:
 * location gid to the atom that claimed it, and LAB slot gid to its holder. A second claim
 * anywhere in the file, at any nesting level, therefore fails and names the first atom. The free
 * readers for [x, y] pairs, sites, gids, element kinds and atom types are shared with the main
 * reader, which reads the same members again after this check passes.
 */
#include "design/design_json_positions.h"

#include <fmt/format.h>

#include <map>
#include <optional>
#include <set>

#include "design/design_atom_kinds.h"
#include "design/design_json_members.h"
#include "design/design_json_util.h"
#include "dev/dev_description.h"
#include "dev/dev_element.h"
#include "dev/dygr_tile_plan.h"

using JSON = nlohmann::json;

// Both coordinates are read as plain numbers, so [-1, -1] and fractions pass here; whether the
// point lies in the grid is left to the caller.
std::pair<double, double> design_read_xy(const JSON& value, const std::string& place) {
  if (!value.is_array() || value.size() != 2) design_fail(place, "expected [x, y]");
  return {design_number(value[0], design_place(place, std::size_t{0})),
          design_number(value[1], design_place(place, std::size_t{1}))};
}

// Each coordinate must be a whole number from 0 to DESIGN_MAX_COORDINATE. A negative or fractional
// entry fails at the place of that array element.
std::pair<int, int> design_read_site(const JSON& value, const std::string& place) {
  if (!value.is_array() || value.size() != 2) design_fail(place, "expected [x, y]");
  return {static_cast<int>(design_int(value[0], design_place(place, std::size_t{0}), 0, DESIGN_MAX_COORDINATE)),
          static_cast<int>(design_int(value[1], design_place(place, std::size_t{1}), 0, DESIGN_MAX_COORDINATE))};
}

// Only this reader checks the location object's member names. The range reaches down to INT32_MIN,
// so a negative gid is accepted and wraps modulo 2^32 on the cast; callers compare the result with
// DEV_ILLEGAL_GLOBAL_ID instead of testing a sign.
unsigned design_read_gid(const JSON& location, const std::string& place) {
  design_object(location, DESIGN_MEMBERS::LOCATION, place);
  return static_cast<unsigned>(
      design_int(design_require(location, "gid", place), design_place(place, "gid"), INT32_MIN, UINT32_MAX));
}

// Only the range 0 to 65536 is checked here; check_location compares the value with the kind of
// the gid's site.
int design_read_element(const JSON& location, const std::string& place) {
  return static_cast<int>(
      design_int(design_require(location, "element", place), design_place(place, "element"), 0, 1 << 16));
}

// Fails at the atom's "type" place both when the member is not a string and when
// design_atom_kind_of does not know the name.
CDB_ATOM_BASIC_TYPE design_read_atom_type(const JSON& atom, const std::string& place) {
  const std::string type_place = design_place(place, "type");
  const std::string type_name = design_string(design_require(atom, "type", place), type_place);
  const std::optional<CDB_ATOM_BASIC_TYPE> type = design_atom_kind_of(type_name);
  if (!type) design_fail(type_place, fmt::format("unknown atom type '{}'", type_name));
  return *type;
}

namespace {

// What sits where: LUTs and MLAB columns on LUT sites, registers on register
// sites and in-routing slots, pads and blocks on their own kind.
bool fits(CDB_ATOM_BASIC_TYPE type, const DYGR_GID_SITE& site) {
  // A site with a LAB sublocation is decided by its slot type alone: a LUT slot takes LUTs and
  // MLAB columns, and any other slot takes only a register. Other sites go by element kind; an
  // unlisted kind takes a register only when it is a register slot.
  if (const DYGR_LAB_SUBLOCATION* sub = site.lab_sublocation)
    return sub->type == DYGR_LAB_SLOT_LUT ? type == CDB_ATOM_LCELL_COMB || type == CDB_ATOM_LUTRAM
                                          : type == CDB_ATOM_FF;
  switch (site.kind) {
    case DEV_ELEMENT_IO_PAD: return type == CDB_ATOM_IO_PAD;
    case DEV_ELEMENT_DSP: return type == CDB_ATOM_MAC || type == CDB_ATOM_FP_MAC;
    case DEV_ELEMENT_RAM: return type == CDB_ATOM_RAM;
    default: return type == CDB_ATOM_FF && site.register_slot;
  }
}

// Lives for one design_check_positions call. It holds a gid plan built from the description and
// the two owner maps that make each gid and each LAB slot single-use across the file.
class POSITION_CHECK {
 public:
  explicit POSITION_CHECK(const DEV_DEVICE_DESCRIPTION& device) : m_device(device), m_gids(device) {}

  // Two entries with the same site fail at the second one; for example, (3, 5) listed twice fails
  // at the later entry. A LAB's "location" only has to lie inside the grid.
  void check_labs(const JSON& labs, const std::string& place) {
    design_array(labs, place);
    std::set<std::pair<int, int>> sites;
    for (std::size_t i = 0; i < labs.size(); ++i) {
      const std::string lab_place = design_place(place, i);
      const JSON& lab = design_object(labs[i], lab_place);
      if (const JSON* site = design_find(lab, "site")) {
        const std::string site_place = design_place(lab_place, "site");
        const auto [x, y] = lab_site(*site, site_place);
        if (!sites.insert({x, y}).second) design_fail(site_place, fmt::format("LAB ({}, {}) is listed twice", x, y));
      }
      if (const JSON* location = design_find(lab, "location"))
        in_grid(*location, design_place(lab_place, "location"));
    }
  }

  // The location is checked before the "lab" slot so that check_lab_slot can compare the slot with
  // the gid; an atom without a location passes DEV_ILLEGAL_GLOBAL_ID. An estimated position of
  // [-1, -1] marks the atom as unplaced and skips the grid test.
  void check_atoms(const JSON& atoms, const std::string& place, int depth) {
    design_array(atoms, place);
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      const std::string atom_place = design_place(place, i);
      const JSON& atom = design_object(atoms[i], atom_place);
      if (const JSON* eplace = design_find(atom, "eplace")) {
        const std::string eplace_place = design_place(atom_place, "eplace");
        if (design_read_xy(*eplace, eplace_place) != std::pair(-1.0, -1.0)) in_grid(*eplace, eplace_place);
      }
      unsigned gid = DEV_ILLEGAL_GLOBAL_ID;
      if (const JSON* location = design_find(atom, "location"))
        gid = check_location(atom, *location, atom_place);
      if (const JSON* slot = design_find(atom, "lab")) check_lab_slot(atom, *slot, gid, atom_place);
      // The reader refuses deeper boxes itself.
      if (const JSON* child = design_find(atom, "netlist"); child && depth < DESIGN_MAX_BLACKBOX_DEPTH)
        check_atoms(*child, design_place(atom_place, "netlist"), depth + 1);
    }
  }

 private:
  // An atom the file names at `place`.
  struct NAMED {
    // Points into the parsed JSON, which outlives the check.
    const JSON* atom;
    std::string place;
    // Read only when a clash is reported. An owner without a usable name therefore fails at its
    // own "name" place.
    std::string name() const {
      return design_string(design_require(*atom, "name", place), design_place(place, "name"));
    }
  };

  // The bounds are half-open: on a grid 10 wide, x = 9.5 passes and x = 10 fails.
  void in_grid(const JSON& value, const std::string& place) const {
    const auto [x, y] = design_read_xy(value, place);
    if (x < 0 || y < 0 || x >= m_device.nx() || y >= m_device.ny)
      design_fail(place, fmt::format("position ({}, {}) is outside the {}x{} grid", x, y, m_device.nx(), m_device.ny));
  }

  // A site counts as a LAB site when its column is a LAB or MLAB column, in any row below ny. The
  // x < nx test also keeps the columns lookup in range.
  std::pair<int, int> lab_site(const JSON& value, const std::string& place) const {
    const auto [x, y] = design_read_site(value, place);
    const bool lab = x < m_device.nx() && y < m_device.ny &&
                     (m_device.columns[x] == DEV_COLUMN_KIND::LAB || m_device.columns[x] == DEV_COLUMN_KIND::MLAB);
    if (!lab) design_fail(place, fmt::format("({}, {}) is no LAB site of the device", x, y));
    return {x, y};
  }

  // A gid of the device, of the element kind the location names, that holds
  // the atom's type and no atom before it.
  unsigned check_location(const JSON& atom, const JSON& location, const std::string& atom_place) {
    // The steps run in a fixed order: the gid must exist, then match the element kind, then fit
    // the atom's type. Only then does the atom claim the gid in the owner map, so a failing atom
    // never claims one.
    const std::string place = design_place(atom_place, "location");
    const unsigned gid = design_read_gid(location, place);
    const std::string gid_place = design_place(place, "gid");
    if (gid == DEV_ILLEGAL_GLOBAL_ID) design_fail(gid_place, "an unplaced atom has no \"location\"");
    const DYGR_GID_SITE site = m_gids.get_site(gid);
    if (site.kind == DEV_ELEMENT_NONE)
      design_fail(gid_place, fmt::format("no place block or routing element has gid {}", static_cast<int>(gid)));
    const int element = design_read_element(location, place);
    if (site.kind != element)
      design_fail(design_place(place, "element"), fmt::format("gid {} is an element of kind {}, not {}",
                                                              static_cast<int>(gid), int(site.kind), element));
    const CDB_ATOM_BASIC_TYPE type = design_read_atom_type(atom, atom_place);
    if (!fits(type, site))
      design_fail(place, fmt::format("a {} atom cannot sit on gid {}, an element of kind {}",
                                     design_atom_kind_name(type), static_cast<int>(gid), element));
    // emplace keeps the first owner, and the clash message names that owner.
    const auto [owner, fresh] = m_gid_owners.emplace(gid, NAMED{&atom, atom_place});
    if (!fresh)
      design_fail(gid_place,
                  fmt::format("gid {} is already taken by '{}'", static_cast<int>(gid), owner->second.name()));
    return gid;
  }

  // The slot is free, and the atom's "location" (`gid`, when given) is the
  // slot's gid, or for an atom without a slot a place of the same LAB.
  void check_lab_slot(const JSON& atom, const JSON& slot, unsigned gid, const std::string& atom_place) {
    // "ale" and "frag" default to -1, which means the atom is in the LAB without a slot.
    const std::string place = design_place(atom_place, "lab");
    design_object(slot, DESIGN_MEMBERS::LAB_SLOT, place);
    const auto [x, y] = lab_site(design_require(slot, "site", place), design_place(place, "site"));
    const int ale = static_cast<int>(design_int_or(slot, "ale", place, -1, -1, DYGR_ALES_PER_LAB - 1));
    const int frag = static_cast<int>(design_int_or(slot, "frag", place, -1, -1, DYGR_FRAGS_PER_ALE - 1));
    if ((ale < 0) != (frag < 0)) design_fail(place, "give both \"ale\" and \"frag\", or neither");
    // The slot index is ale * DYGR_FRAGS_PER_ALE + frag; for example, ALE 3 fragment 1 is index 3
    // * DYGR_FRAGS_PER_ALE + 1. Without a slot, slot_gid takes the location gid, so the equality
    // test below always holds.
    const unsigned slot_gid = ale >= 0 ? m_gids.get_lab_slot_gid(x, y, ale * DYGR_FRAGS_PER_ALE + frag) : gid;
    if (ale >= 0) {
      const auto [holder, fresh] = m_slot_holders.emplace(slot_gid, NAMED{&atom, atom_place});
      if (!fresh)
        design_fail(place, fmt::format("ALE {} fragment {} already holds '{}'", ale, frag, holder->second.name()));
    }
    // An atom without a location has nothing more to agree with.
    if (gid == DEV_ILLEGAL_GLOBAL_ID) return;
    if (gid != slot_gid)
      design_fail(place, fmt::format("LAB ({}, {}) ALE {} fragment {} is gid {}, and \"location\" says gid {}", x, y,
                                     ale, frag, static_cast<int>(slot_gid), static_cast<int>(gid)));
    const DYGR_GID_SITE site = m_gids.get_site(gid);
    // Without a slot, the location only needs to lie in the same LAB, compared by site
    // coordinates. Sublocations marked is_vimo are not compared.
    if (ale < 0 && site.lab_sublocation && !site.lab_sublocation->is_vimo && (site.x != x || site.y != y))
      design_fail(place, fmt::format("the atom is in LAB ({}, {}), and \"location\" (gid {}) is in the LAB at ({}, {})",
                                     x, y, static_cast<int>(gid), site.x, site.y));
  }

  const DEV_DEVICE_DESCRIPTION& m_device;
  DYGR_GID_PLAN m_gids;
  // Filled by check_location; it spans every level of black boxes.
  std::map<unsigned, NAMED> m_gid_owners;    // location gid -> its atom
  // Filled only for atoms that name an ALE and a fragment.
  std::map<unsigned, NAMED> m_slot_holders;  // LAB slot gid -> its atom
};

}  // namespace

// An atom's "lab" site is checked as a LAB site of the device, but it need not be listed in
// "labs".
void design_check_positions(const JSON& root, const DEV_DEVICE_DESCRIPTION& device) {
  POSITION_CHECK check(device);
  if (const JSON* labs = design_find(root, "labs")) check.check_labs(*labs, "labs");
  if (const JSON* atoms = design_find(root, "atoms")) check.check_atoms(*atoms, "atoms", 0);
}
