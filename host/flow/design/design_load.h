// Loading a design file of any supported format, and its summary.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

class HOST_DESIGN;

// Chooses the reader by the file's extension (".json"). On failure returns
// null and sets `error` naming the place.
std::unique_ptr<HOST_DESIGN> design_load(const std::string& path, std::string& error);

// Atoms by kind, clocks with their periods, LABs in use.
struct DESIGN_SUMMARY {
  std::string name;
  int family;
  int nx, ny;
  int atoms;
  std::map<std::string, int> kinds;                  // kind name -> atom count
  std::vector<std::pair<std::string, int>> clocks;  // name, period in ps
  int labs_used;
};

DESIGN_SUMMARY design_summary(HOST_DESIGN& design);
std::string design_summary_text(const DESIGN_SUMMARY& summary);
