// The summary of a loaded design.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

class HOST_DESIGN;

// Atoms by kind, clocks with their periods, LABs in use of the device's.
struct DESIGN_SUMMARY {
  std::string name;
  int family;
  int nx, ny;
  int atoms;
  std::map<std::string, int> kinds;                  // kind name -> atom count
  std::vector<std::pair<std::string, int>> clocks;  // name, period in ps
  int labs_used;
  int labs;  // LAB sites of the device
};

DESIGN_SUMMARY design_summary(HOST_DESIGN& design);
std::string design_summary_text(const DESIGN_SUMMARY& summary);
