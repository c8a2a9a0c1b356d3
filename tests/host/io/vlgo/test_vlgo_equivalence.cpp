// The Verilog dump of a loaded BLIF design must be equivalent to the BLIF
// itself under outside tools: yosys reads the dump back, berkeley-abc's cec
// compares it with the original, matching ports and registers by name. This
// pins the reader, the mask convention and the writer end to end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "blif/blif_flatten.h"
#include "blif/blif_netlist.h"
#include "blif/blif_reader.h"
#include "cdb/cdb_atom_netlist.h"
#include "vesk_run_program.h"
#include "vlgo/vlgo_netlist_writer.h"

namespace {

namespace fs = std::filesystem;

// One design to check: `name` labels the test instance and its temporary directory, `path` is the
// BLIF file that is loaded and later handed to cec as the reference.
struct EQUIVALENCE_CASE {
  const char* name;
  std::string path;
};

// gtest prints a case by its path, so a failing instance names the file it read.
void PrintTo(const EQUIVALENCE_CASE& c, std::ostream* out) { *out << c.path; }

// Five benchmark designs and four examples from the source tree; a file that is not there skips
// its case in SetUp rather than failing it.
std::vector<EQUIVALENCE_CASE> equivalence_cases() {
  std::vector<EQUIVALENCE_CASE> cases;
  for (const char* d : {"bigkey", "diffeq", "dsip", "s298", "tseng"})
    cases.push_back({d, std::string(VESK_BENCHMARKS_DIR) + "/mcnc6/" + d + ".blif"});
  for (const char* d : {"pipeline", "fanout", "carry", "shiftreg"})
    cases.push_back({d, std::string(VESK_SOURCE_DIR) + "/examples/" + d + ".blif"});
  return cases;
}

class VlgoEquivalence : public ::testing::TestWithParam<EQUIVALENCE_CASE> {
 protected:
  void SetUp() override {
    // check runs both programs, so a case without either is skipped, not failed.
    for (const char* tool : {"yosys", "berkeley-abc"})
      if (!program_on_path(tool))
        GTEST_SKIP() << tool << " is not installed; equivalence not checked";
    if (!fs::exists(GetParam().path)) GTEST_SKIP() << "design not found at " << GetParam().path;
    // The process id and the case name keep this directory apart from other runs and from other
    // cases.
    m_dir =
        fs::temp_directory_path() / ("vlgo_" + std::to_string(getpid()) + "_" + GetParam().name);
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    // m_dir is still empty when SetUp skipped before setting it, so nothing is removed then.
    if (!m_dir.empty()) fs::remove_all(m_dir);
  }

  // "Networks are equivalent" or what the tools said instead.
  std::string check(const CDB_ATOM_NETLIST& netlist) {
    const std::string verilog = (m_dir / "dump.v").string();
    const std::string reread = (m_dir / "dump.blif").string();
    if (!VLGO_NETLIST_WRITER::write(&netlist, "VESK_VERILOG", verilog)) return "writer failed";
    // techmap and dffunmap lower cells and registers to plain ones and abc maps the logic onto
    // simple gates, so the BLIF yosys writes can be read by berkeley-abc.
    const PROGRAM_RESULT yosys =
        run_program({"yosys", "-q", "-p",
                     "hierarchy -top VESK_VERILOG; proc; flatten; techmap; opt_clean; dffunmap; "
                     "abc -g AND,NAND,OR,NOR,XOR,XNOR,MUX; opt_clean; write_blif " +
                         reread,
                     verilog});
    // A nonzero status ends the check with yosys's own output, so the failure message says why.
    if (yosys.status != 0) return "yosys: " + yosys.output;
    // The verdict is found by searching abc's printed text for the phrase, not by its exit status.
    const PROGRAM_RESULT abc =
        run_program({"berkeley-abc", "-c", "cec " + GetParam().path + " " + reread});
    if (abc.output.find("Networks are equivalent") != std::string::npos)
      return "Networks are equivalent";
    return "abc: " + abc.output;
  }

  fs::path m_dir;
};

TEST_P(VlgoEquivalence, DumpOfTheLoadedDesignIsEquivalentToTheBlif) {
  const BLIF_MODEL model = blif_flatten(blif_read_file(GetParam().path, 6));
  const BLIF_NETLIST built = blif_build_netlist(model);
  // Each atom adds to at most the counters its kind tests; these counts pin the reader's mapping
  // before the equivalence run.
  size_t luts = 0, registers = 0, pads = 0;
  for (const CDB_ATOM_NODE* atom : built.netlist->nodes()) {
    luts += atom->is_lcell_comb();
    registers += atom->is_ff();
    pads += atom->is_io_pad();
  }
  // Clock-enable covers fold into their registers.
  size_t enables = 0;
  for (const CDB_ATOM_NODE* atom : built.netlist->nodes())
    enables += atom->is_ff() && atom->get_input_term_by_type(DB_ENA) != nullptr;
  // Every .names becomes a LUT or an enable folded into a register: 10 .names with 2 enable covers
  // give 8 LUTs and 2 registers with DB_ENA.
  EXPECT_EQ(luts + enables, model.names.size());
  EXPECT_EQ(registers, model.latches.size());
  // One pad for each model input and each model output.
  EXPECT_EQ(pads, model.inputs.size() + model.outputs.size());
  EXPECT_EQ(check(*built.netlist), "Networks are equivalent");
}

INSTANTIATE_TEST_SUITE_P(Designs, VlgoEquivalence, ::testing::ValuesIn(equivalence_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The check must not be vacuous: a complemented LUT that feeds a register is
// caught.
class VlgoEquivalenceFault : public VlgoEquivalence {};

TEST_P(VlgoEquivalenceFault, AComplementedLutIsNotEquivalent) {
  const BLIF_NETLIST built =
      blif_build_netlist(blif_flatten(blif_read_file(GetParam().path, 6)));
  CDB_ATOM_NODE* lut = nullptr;
  // The loop stops at the first register whose data input a LUT drives; it assumes every register
  // has a driven DB_DATA_IN.
  for (CDB_ATOM_NODE* atom : built.netlist->nodes()) {
    if (!atom->is_ff()) continue;
    lut = atom->get_input_term_by_type(DB_DATA_IN)->get_source()->get_my_node();
    if (lut->is_lcell_comb()) break;
  }
  // When no register is fed by a LUT, `lut` holds the last register's driver or null, and the test
  // stops here.
  ASSERT_TRUE(lut && lut->is_lcell_comb());
  // Complementing all 64 mask bits inverts the LUT for every input, so the register's next state
  // changes and cec must report a difference.
  lut->set_lutmask(CDB_LUTMASK(6, ~lut->get_lutmask().get_value()));
  EXPECT_NE(check(*built.netlist), "Networks are equivalent");
}

// The fault case runs on the pipeline example alone; the inherited SetUp still skips it when the
// file or a tool is missing.
INSTANTIATE_TEST_SUITE_P(Designs, VlgoEquivalenceFault,
                         ::testing::Values(EQUIVALENCE_CASE{
                             "pipeline", std::string(VESK_SOURCE_DIR) + "/examples/pipeline.blif"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
