// Loading the design named on the command line, with progress on the long
// steps of a BLIF import (read, pack, place).
#pragma once

#include <memory>
#include <string>

class HOST_DESIGN;

// A ".blif" file is read, packed and placed, a ".json" file read (the
// extension in any case); any other is refused.
// On failure returns null and sets `error` naming the place.
std::unique_ptr<HOST_DESIGN> vesk_fit_load(const std::string& path, std::string& error);
