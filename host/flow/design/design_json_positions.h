// Where a design file puts things on its device: estimated positions, LAB
// sites and locations, location gids and their element kinds, LAB slots.
// They are read against the device's description before the device and its
// routing graph are built, so that a file placing something off its device,
// on an element of another kind or where something else sits, is refused at
// once.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "cdb/cdb_types.h"

struct DEV_DEVICE_DESCRIPTION;

// Coordinates stay small so that (x << 16) + y location keys stay unique.
constexpr int64_t DESIGN_MAX_COORDINATE = 1 << 15;
// Black boxes inside black boxes: the netlist and its walks recurse per level.
constexpr int DESIGN_MAX_BLACKBOX_DEPTH = 64;

// "[x, y]" at `place`: two numbers, or a LAB site of two whole coordinates.
std::pair<double, double> design_read_xy(const nlohmann::json& value, const std::string& place);
std::pair<int, int> design_read_site(const nlohmann::json& value, const std::string& place);
// The gid and the element kind of a "location" object.
unsigned design_read_gid(const nlohmann::json& location, const std::string& place);
int design_read_element(const nlohmann::json& location, const std::string& place);
// The kind an atom's "type" names.
CDB_ATOM_BASIC_TYPE design_read_atom_type(const nlohmann::json& atom, const std::string& place);

// Every position of the file's "labs" and "atoms" (black boxes' netlists
// down to the deepest level the reader takes) lies on the device `device`
// describes: estimated positions and LAB locations inside the grid, LAB
// sites on LAB columns and listed once, gids of its place blocks or routing
// elements of the element kind their location names, each holding its
// atom's type and one atom; LAB slots taken once, and a "lab" and a
// "location" of one atom naming one place.
void design_check_positions(const nlohmann::json& root, const DEV_DEVICE_DESCRIPTION& device);
