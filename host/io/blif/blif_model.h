// The reader's own picture of a BLIF file: models with their ports, logic
// covers, latches and sub-circuit instances, each remembering the line it came
// from so that later checks can name the place.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Bad input: the text is "<file>:<line>: <what>" ("<file>: <what>" for the
// file as a whole).
class BLIF_ERROR : public std::runtime_error {
 public:
  BLIF_ERROR(const std::string& file, int line, const std::string& what);
};

// One `.names` block. Each cube has one character per input: '0', '1' or '-'.
// An on-set cover lists where the output is 1, an off-set cover where it is
// 0. No cubes means the constant 0.
struct BLIF_NAMES {
  std::vector<std::string> inputs;
  std::string output;
  std::vector<std::string> cubes;
  bool on_set = true;
  int line = 0;
};

enum class BLIF_LATCH_TYPE { UNSPECIFIED, RISING_EDGE, FALLING_EDGE };

// Initial values as written: 0, 1, 2 (don't care) or 3 (unknown).
enum class BLIF_INIT { ZERO = 0, ONE = 1, DONT_CARE = 2, UNKNOWN = 3 };

// An empty clock means the latch names none.
struct BLIF_LATCH {
  std::string input;
  std::string output;
  BLIF_LATCH_TYPE type = BLIF_LATCH_TYPE::UNSPECIFIED;
  std::string clock;
  BLIF_INIT init = BLIF_INIT::UNKNOWN;
  int line = 0;
};

// A `.param` line after a `.subckt`: the instance's parameter.
struct BLIF_PARAM {
  std::string name;
  std::string value;
  int line = 0;
};

// Formal port of the instantiated model, actual net of the parent.
struct BLIF_SUBCKT {
  std::string model;
  std::vector<std::pair<std::string, std::string>> connections;
  std::vector<BLIF_PARAM> params;
  int line = 0;
};

// The DSP block primitive (docs/dsp.md, "BLIF"): a `.subckt` of this model,
// when the file defines no model of that name, is a DSP block.
inline constexpr const char* BLIF_DSP_PRIMITIVE = "dsp_mac";

struct BLIF_PORT {
  std::string name;
  int line = 0;
};

struct BLIF_MODEL {
  std::string name;
  std::vector<BLIF_PORT> inputs;
  std::vector<BLIF_PORT> outputs;
  std::vector<BLIF_NAMES> names;
  std::vector<BLIF_LATCH> latches;
  std::vector<BLIF_SUBCKT> subckts;
  std::vector<BLIF_SUBCKT> dsps;  // DSP primitives (after flattening)
  int line = 0;
};

// The first model is the top.
struct BLIF_DESIGN {
  std::string file;
  std::vector<BLIF_MODEL> models;
};
