// One evaluator for every network of a cone, whoever made it: a LUT network
// read from BLIF is timed with the same model (each input's arrival, a LUT's
// per-pin delays from a LUT library with its latest input on its fastest
// pin, no wire delay) and its function is compared with a reference network
// over all input values, so that neither tool's own timing model decides.
#pragma once

#include <map>
#include <string>
#include <vector>

struct BLIF_NODE {
  std::vector<std::string> fanins;
  std::vector<std::string> cubes;  // one character per fanin: '0', '1' or '-'
  bool on_set = true;              // the cubes give where the output is 1
};

struct BLIF_NETWORK {
  std::vector<std::string> inputs;
  std::string output;                       // the first output
  std::map<std::string, double> arrivals;   // from ".input_arrival"
  std::map<std::string, BLIF_NODE> nodes;   // by output name
};

// The first model of a BLIF file with ".names" nodes only; false with the
// reason (naming the file and line) otherwise.
bool read_blif_network(const std::string& path, BLIF_NETWORK& net, std::string& error);

// Pin delays by LUT size from a LUT library ("size area d0 d1 ..." lines,
// '#' comments), fastest pin first; false with the reason.
bool read_lut_library(const std::string& path, std::map<int, std::vector<double>>& delays, std::string& error);

struct CONE_FIGURES {
  int luts = 0;  // nodes with inputs, buffers left out
  int depth = 0;
  double arrival = 0;
  bool equivalent = false;
};

// The figures of `net` with the arrivals of `reference`'s inputs, and
// whether it computes the reference's output; false with the reason when an
// input is unknown, a LUT is wider than the library or a loop is found.
bool evaluate_cone(const BLIF_NETWORK& net, const BLIF_NETWORK& reference,
                   const std::map<int, std::vector<double>>& delays, CONE_FIGURES& figures, std::string& error);
