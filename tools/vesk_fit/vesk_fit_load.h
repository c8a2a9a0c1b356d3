// Loading the design named on the command line, with progress on the long
// steps of a BLIF import (read, pack, place).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dev/dev_family.h"

class HOST_DESIGN;

// What a BLIF design is loaded with; a JSON design carries both itself.
struct VESK_FIT_BLIF_SETTINGS {
  int family = 0;           // 0: the loader's default
  int clock_period_ps = 0;  // 0: the loader's default
  std::vector<DEV_DEVICE_TRAIT_ENUM> traits;  // device traits; none by default
};

// Whether `path` names a BLIF netlist (".blif" in any case).
bool vesk_fit_is_blif(const std::string& path);
// A ".blif" file is read, packed and placed, a ".json" file read (the
// extension in any case); any other is refused, and so is a JSON design
// given a family, a clock period or a device trait.
// On failure returns null and sets `error` naming the place.
std::unique_ptr<HOST_DESIGN> vesk_fit_load(const std::string& path, const VESK_FIT_BLIF_SETTINGS& blif,
                                           std::string& error);
