// Device families and their traits.
#pragma once

enum DEV_FAMILY_ENUM : int {
  DEV_FAMILY_INVALID = 0,
  DEV_FAMILY_GENERIC_8 = 8,  // generic families without any family rules
  DEV_FAMILY_BRENLOW20KT = 15,
  DEV_FAMILY_MORROWDALE = 28,
  DEV_FAMILY_VARNEL = 48,
  DEV_FAMILY_SOLBRIGHT = 50,
  DEV_FAMILY_GENERIC_61 = 61,
};

enum DEV_FAMILY_TRAIT_ENUM : int {
  DEV_FAMILY_TRAIT_REGISTER_PRIMITIVE = 123,  // registers are written as the primitive with preset
  DEV_FAMILY_TRAIT_CCYCLE_REPORT = 203,       // retiming reports c-cycle counts
};

enum DEV_DEVICE_TRAIT_ENUM : int {
  DEV_DEVICE_TRAIT_4SKEW = 58,  // four register delay values and a fifth row-clock setting
};

struct DEV_FAMILY_INFO {
  DEV_FAMILY_ENUM code;
  const char* name;
  bool has_vimo;        // in-routing register slots in the routing fabric
  int ale_input_pins;   // LUT input pins per ALE
  int lut_data_inputs;  // a LUT's data inputs, A upward: an extended LUT's on the families that have one
  bool ccycle_report;   // trait 203
  bool register_primitive;  // trait 123
};

// The family of `code`; null for a code this host does not know.
const DEV_FAMILY_INFO* dev_find_family(int code);

class DEV_FAMILY_MANAGER {
 public:
  // False for unknown families and traits.
  bool test_trait_of(DEV_FAMILY_ENUM family, DEV_FAMILY_TRAIT_ENUM trait) const;
};
