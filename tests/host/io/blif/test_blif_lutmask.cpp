#include <gtest/gtest.h>

#include "blif/blif_lutmask.h"

namespace {

BLIF_NAMES cover(int width, std::vector<std::string> cubes, bool on_set = true) {
  std::vector<std::string> inputs;
  for (int j = 0; j < width; ++j) inputs.push_back(std::string(1, char('a' + j)));
  return BLIF_NAMES{std::move(inputs), std::string("y"), std::move(cubes), on_set, 1};
}

// Bit i of a mask is the output for index i; index bit j set means input j is
// low. A buffer of input 0 is therefore 0x5555... and an inverter 0xAAAA....
TEST(BlifLutmask, FollowsTheActiveLowIndexConvention) {
  const struct {
    const char* what;
    BLIF_NAMES names;
    uint64_t mask;
  } cases[] = {
      {"constant 0", cover(0, {}), 0},
      {"constant 1", cover(0, {""}), ~uint64_t{0}},
      {"buffer", cover(1, {"1"}), 0x5555555555555555},
      {"inverter", cover(1, {"0"}), 0xAAAAAAAAAAAAAAAA},
      {"inverter as off-set", cover(1, {"1"}, false), 0xAAAAAAAAAAAAAAAA},
      {"and2", cover(2, {"11"}), 0x1111111111111111},
      {"or2 as off-set", cover(2, {"00"}, false), 0x7777777777777777},
      {"buffer of input 5", cover(6, {"-----1"}), 0x00000000FFFFFFFF},
      {"xor2", cover(2, {"10", "01"}), 0x6666666666666666},
      {"and6", cover(6, {"111111"}), 1},
      {"nor6", cover(6, {"000000"}), uint64_t{1} << 63},
  };
  for (const auto& c : cases) EXPECT_EQ(blif_cover_lutmask(c.names), c.mask) << c.what;
}

}  // namespace
