// Loading a design file of any supported format, and its summary.
#pragma once

#include <memory>
#include <string>

class HOST_DESIGN;

// Chooses the reader by the file's extension (".json"). On failure returns
// null and sets `error` naming the place.
std::unique_ptr<HOST_DESIGN> design_load(const std::string& path, std::string& error);

// Atoms by kind, clocks with their periods, LABs in use.
std::string design_summary(HOST_DESIGN& design);
