// The DSP block primitive of BLIF files (docs/dsp.md, "BLIF"): its pins
// ("ax[3]", "clk[0]", "resulta[5]") and its `.param` lines as yosys's
// `write_blif -param` writes them (binary, decimal or quoted values).
#pragma once

#include <string>

#include "blif/blif_model.h"
#include "cdb/cdb_types.h"

struct BLIF_DSP_PIN {
  int direction = -1;  // 0 input, 1 output, -1 not a pin of the primitive
  int port = -1;
  unsigned bit = 0;
};

BLIF_DSP_PIN blif_dsp_pin(const std::string& formal);
// Throws BLIF_ERROR at the instance's line for an unknown pin, an unknown
// parameter or value, a pin without its width parameter or beyond it.
void blif_check_dsp(const BLIF_SUBCKT& dsp, const std::string& file);
// Gives every checked DSP instance of the flat model its family's clock
// parameter type when it names none; throws BLIF_ERROR at the parameter's
// line for a type the family's blocks do not have.
void blif_settle_dsp_clock_types(BLIF_MODEL& model, const std::string& file, int family);
// Sets the checked instance's parameters on `atom`.
void blif_set_dsp_parameters(const BLIF_SUBCKT& dsp, CDB_ATOM_NODE* atom);
