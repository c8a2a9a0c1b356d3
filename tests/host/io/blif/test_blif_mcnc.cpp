/*
 * Reads five MCNC benchmark netlists, flattens them and compares their input, output, cover and
 * latch counts with fixed values. The test is skipped when the benchmark files are absent.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "blif/blif_flatten.h"
#include "blif/blif_reader.h"

namespace {

// Counts taken from the files by a separate script.
struct MCNC_DESIGN {
  const char* name;
  size_t inputs, outputs, names, latches;
};
const MCNC_DESIGN MCNC_DESIGNS[] = {
    {"bigkey", 263, 197, 919, 224}, {"diffeq", 64, 39, 930, 377},  {"dsip", 229, 197, 917, 224},
    {"s298", 4, 6, 714, 8},         {"tseng", 52, 122, 1027, 382},
};

TEST(BlifMcnc, ReadsAllFiveDesigns) {
  for (const MCNC_DESIGN& d : MCNC_DESIGNS) {
    const std::string path = std::string(VESK_BENCHMARKS_DIR) + "/mcnc6/" + d.name + ".blif";
    // GTEST_SKIP returns from the test, so one missing file skips all five designs.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "benchmark netlists not found at " << path;
    const BLIF_MODEL m = blif_flatten(blif_read_file(path, 6));
    EXPECT_EQ(m.inputs.size(), d.inputs) << d.name;
    EXPECT_EQ(m.outputs.size(), d.outputs) << d.name;
    EXPECT_EQ(m.names.size(), d.names) << d.name;
    EXPECT_EQ(m.latches.size(), d.latches) << d.name;
    // No latch in these files may be left without a clock net.
    for (const BLIF_LATCH& latch : m.latches) EXPECT_FALSE(latch.clock.empty()) << d.name;
  }
}

}  // namespace
