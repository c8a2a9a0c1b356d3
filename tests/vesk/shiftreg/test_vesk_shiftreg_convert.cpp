// Conversion of a candidate into MLAB columns: geometry, the file, the
// columns and their connections, the data-in registers of family 48, the
// width split and the removal of the replaced registers.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>

#include "a2c/a2c.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cut/cut_block_util.h"
#include "cut/cut_lutram_util.h"
#include "host_test/fitter_messages.h"
#include "modify/vesk_ctree.h"
#include "shiftreg/vesk_shiftreg_convert.h"
#include "shiftreg/vesk_shiftreg_sites.h"
#include "vesk_shiftreg_fixture.h"
#include "zsym/zsym.h"

namespace {

// Builds `width` one-tap lines of `length` registers. Line i starts at register "bi_0", is fed by
// input "bi_in" and drives output "bi_out". regs[i] and outs[i] keep each line and its output for
// the checks. num_labs goes to the base fixture and sets how many LABs the device offers.
struct CONVERT_FIXTURE : SHIFTREG_FIXTURE {
  explicit CONVERT_FIXTURE(DEV_FAMILY_ENUM family = DEV_FAMILY_MORROWDALE, int width = 4, int length = 9,
                           const DESIGN_REG_PINS& pins = {}, int num_labs = 8)
      : SHIFTREG_FIXTURE(family, num_labs) {
    for (int i = 0; i < width; ++i) {
      const std::string name = "b" + std::to_string(i) + "_";
      regs.push_back(chain(name, length, b.input(name + "in"), pins));
      outs.push_back(b.output(name + "out", regs.back().back()));
    }
  }
  // One chain per line, in the form vesk_shiftreg_convert_candidate takes: the line's full length,
  // its first register as head and its last as tail.
  std::vector<VESK_SHIFTREG_CHAIN> candidate() const {
    std::vector<VESK_SHIFTREG_CHAIN> out;
    for (const auto& r : regs) out.push_back({static_cast<int>(r.size()), r.front(), r.back()});
    return out;
  }
  // Atoms whose name holds `part`, by kind.
  std::vector<CDB_ATOM_NODE*> atoms(const std::string& part, bool (CDB_ATOM_NODE::*kind)() const) const {
    std::vector<CDB_ATOM_NODE*> out;
    // Walks the flattened netlist and keeps live atoms only, so registers that a conversion has
    // removed are not found.
    for (CDB_ATOM_NODE* atom : design->netlist()->nodes(CDB_TRAVERSE::FLATTEN))
      if ((atom->*kind)() && has(atom->get_name(), part) && atom->is_alive())
        out.push_back(atom);
    return out;
  }
  // Records a test failure unless exactly one live atom matches, but still returns the first match
  // so the test can go on; it returns null only when nothing matched.
  CDB_ATOM_NODE* one(const std::string& part, bool (CDB_ATOM_NODE::*kind)() const) const {
    auto found = atoms(part, kind);
    EXPECT_EQ(found.size(), 1u) << part;
    return found.empty() ? nullptr : found.front();
  }
  // Returns the node driving input `type`/`index`, or null when the atom has no such input or the
  // input has no source; tests compare the result with an expected node or with null.
  static CDB_ATOM_NODE* driver(CDB_ATOM_NODE* atom, int type, unsigned index = 0) {
    const CDB_ATOM_ITERM* iterm = atom->get_input_term_by_type(type, index);
    const CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
    return source ? source->get_my_node() : nullptr;
  }
  // Reads the memory-initialisation file with this number from the design's database folder.
  std::string mif(int number) const {
    return file_contents(design->name() + "_db/mifs/vesk_created_mif_" + std::to_string(number) + ".mif");
  }
  std::vector<std::vector<CDB_ATOM_NODE*>> regs;
  std::vector<CDB_ATOM_NODE*> outs;
};

// Each call to next_mif_filename uses up a number, so this returns the number the next conversion
// writes: the name's digits after the prefix, plus one. If the call here yields 4, the conversion
// writes 5, and a later call here then yields 6 and returns 7. std::stoi stops at the first
// non-digit, so an extension after the number is ignored.
int next_mif_number() {
  const std::string name = VESK_SHIFTREG_CONVERSION::next_mif_filename();
  return std::stoi(name.substr(std::string("vesk_created_mif_").size())) + 1;
}

TEST(VeskShiftregConvert, Geometry) {
  struct CASE {
    int length, d, words;
  };
  // Depth is the smallest power of two that holds length - 1 words, and addr_width is its log2.
  // Length 9 needs 8 words (3 bits), length 10 needs 9 and gets 16 (4 bits), length 17 fits in 16,
  // and length 18 needs 32 (5 bits). Width is one column per chain plus addr_width write-address
  // columns and addr_width read-address columns, so length 9 gives 3 + 2*3 = 9.
  for (const CASE& c : {CASE{9, 3, 8}, CASE{10, 4, 16}, CASE{17, 4, 16}, CASE{18, 5, 32}}) {
    SHIFTREG_FIXTURE f;
    // Heads and tails stay null: this call works out the geometry from the lengths alone.
    std::vector<VESK_SHIFTREG_CHAIN> chains(3, VESK_SHIFTREG_CHAIN{c.length, nullptr, nullptr});
    const VESK_SHIFTREG_GEOMETRY g = vesk_shiftreg_mlab_geometry(chains);
    EXPECT_EQ(g.addr_width, c.d) << c.length;
    EXPECT_EQ(g.physical_depth, c.words) << c.length;
    EXPECT_EQ(g.mlab_width, 3 + 2 * c.d) << c.length;
  }
}

TEST(VeskShiftregConvert, FourByNine) {
  CONVERT_FIXTURE f;
  f.start();
  VESK_SHIFTREG& pass = f.make_pass();
  const int number = next_mif_number();
  host_test::MESSAGE_CAPTURE capture;
  // The last two arguments are the place the columns get; every column is checked at (3, 3) below.
  vesk_shiftreg_convert_candidate(&pass, f.candidate(), 3, 3);
  EXPECT_TRUE(capture.contains(
      "Inferred shift register of depth 8, width 4 (incl. counter 10), clock enable: no. First DFF b0_0"));
  // Each word has ten bits: four data bits, all zero at power-up, then three read-address digits
  // and three write-address digits. Row k holds write address k and read address (k + 1) mod 8, so
  // row 0 ends 001 000 and row 7 ends 000 111.
  EXPECT_EQ(f.mif(number),
            "WIDTH=10;\nDEPTH=8;\n\nADDRESS_RADIX=UNS;\nDATA_RADIX=BIN;\n\nCONTENT BEGIN\n"
            "\t7 :\t0000000111;\n\t6 :\t0000111110;\n\t5 :\t0000110101;\n\t4 :\t0000101100;\n"
            "\t3 :\t0000100011;\n\t2 :\t0000011010;\n\t1 :\t0000010001;\n\t0 :\t0000001000;\nEND;\n");
  // Ten columns: four data columns plus three write-address and three read-address columns.
  EXPECT_EQ(f.atoms("sr_lutram", &CDB_ATOM_NODE::is_lutram).size(), 10u);
  CDB_ATOM_NODE* gnd = f.one("GND_CELL", &CDB_ATOM_NODE::is_lcell_comb);
  std::vector<CDB_ATOM_NODE*> waddr, raddr;
  for (int k = 0; k < 3; ++k) {
    waddr.push_back(f.one("sr_lutram_waddr" + std::to_string(k), &CDB_ATOM_NODE::is_lutram));
    raddr.push_back(f.one("sr_lutram_raddr" + std::to_string(k), &CDB_ATOM_NODE::is_lutram));
  }
  // Every column, address columns included, runs on clock "clk" and takes each address bit from
  // the same address column, so all columns use one shared word address each cycle.
  for (CDB_ATOM_NODE* column : f.atoms("sr_lutram", &CDB_ATOM_NODE::is_lutram)) {
    SCOPED_TRACE(column->get_name());
    EXPECT_EQ(f.driver(column, DB_CLK0)->get_name(), "clk");
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(f.driver(column, DB_WRITE_ADDRESS, k), waddr[k]);
      EXPECT_EQ(f.driver(column, DB_READ_ADDRESS, k), raddr[k]);
    }
    int x = -1, y = -1;
    column->get_eplace_location(x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(3, 3));
    // The slice info ties each column to the shared file and to its own bit. Last address 7 is
    // depth 8 minus one, and logical width 10 is the whole word.
    const CDB_RAM_SLICE_INFO* slice = CUT_LUTRAM_UTIL::get_slice_info(column->get_output_term_by_type(DB_LUTRAM_OUT));
    ASSERT_NE(slice, nullptr);
    EXPECT_EQ(slice->m_mif_file, CUT_RAM_UTIL::get_mif_file(column));
    EXPECT_EQ(slice->m_last_address, 7);
    EXPECT_EQ(slice->m_logical_width, 10);
    EXPECT_EQ(slice->m_first_bit, CUT_RAM_UTIL::get_column_index(column));
    const bool data = has(column->get_name(), "dout");
    // Address columns get input 173 from the single GND cell and take data-in from the first
    // line's head. Data columns instead have input 173 tied to logical VCC.
    if (!data) {
      EXPECT_EQ(f.driver(column, 173), gnd);
      EXPECT_EQ(f.driver(column, DB_RAM_DATA_IN), f.regs[0][0]);
    } else {
      EXPECT_TRUE(column->get_input_term_by_type(173)->is_logical_vcc());
    }
  }
  // Data column j takes line j's head register, which stays alive, and drives the line's output in
  // place of the tail. Registers 1 to 8 of the line are gone.
  for (int j = 0; j < 4; ++j) {
    CDB_ATOM_NODE* column = f.one("sr_lutram_dout" + std::to_string(j), &CDB_ATOM_NODE::is_lutram);
    EXPECT_EQ(f.driver(column, DB_RAM_DATA_IN), f.regs[j][0]);
    EXPECT_EQ(f.driver(f.outs[j], DB_DATA_IN), column);
    EXPECT_TRUE(f.regs[j][0]->is_alive());
    for (int i = 1; i < 9; ++i) EXPECT_FALSE(f.regs[j][i]->is_alive());
  }
  // Four lines with 8 registers removed from each give 32, counted the same way in removed oterms,
  // removed nodes and the statistics.
  EXPECT_EQ(pass.m_removed_oterms.size(), 32u);
  EXPECT_EQ(pass.m_removed_nodes.size(), 32u);
  EXPECT_EQ(pass.m_stats.removed, 32);
}

TEST(VeskShiftregConvert, DepthNineFile) {
  // With length 10 the head stays and 9 registers go into memory. Nine words round up to 16, which
  // needs 4 address bits each way, so each word is 4 + 8 = 12 bits.
  CONVERT_FIXTURE f(DEV_FAMILY_MORROWDALE, 4, 10);
  f.start();
  VESK_SHIFTREG& pass = f.make_pass();
  const int number = next_mif_number();
  vesk_shiftreg_convert_candidate(&pass, f.candidate(), 3, 3);
  const std::string text = f.mif(number);
  EXPECT_TRUE(has(text, "WIDTH=12;\nDEPTH=16;\n"));
  // Address 15: write address (15 + 9) mod 16 = 8, read address 0.
  EXPECT_TRUE(has(text, "CONTENT BEGIN\n\t15 :\t000000001000;\n"));
  // Address 0 has write address (0 + 9) mod 16 = 9 (1001) and read address 1 (0001).
  EXPECT_TRUE(has(text, "\t0 :\t000000011001;\nEND;\n"));
  // The conversion's file took one number and the call here took the next, so this returns number
  // + 2.
  EXPECT_EQ(next_mif_number(), number + 2);
}

TEST(VeskShiftregConvert, TooSmallIsIgnoredBeforeAnyFile) {
  // Three lines of 9, and eight lines of 8 (depth 7), are both refused by size. No file number is
  // used up, so the size check comes before any file is named.
  for (auto [width, length] : {std::pair{3, 9}, std::pair{8, 8}}) {
    CONVERT_FIXTURE f(DEV_FAMILY_MORROWDALE, width, length);
    f.start();
    VESK_SHIFTREG& pass = f.make_pass();
    const int number = next_mif_number();
    vesk_shiftreg_convert_candidate(&pass, f.candidate(), 3, 3);
    EXPECT_EQ(next_mif_number(), number + 1);
    EXPECT_TRUE(f.atoms("sr_lutram", &CDB_ATOM_NODE::is_lutram).empty());
    EXPECT_EQ(pass.m_stats.rejected_size, 1);
  }
}

// Family 48 puts a data-in register in front of each column.
TEST(VeskShiftregConvert, VarnelColumnsTakeDataInRegisters) {
  CONVERT_FIXTURE f(DEV_FAMILY_VARNEL);
  f.start();
  VESK_SHIFTREG& pass = f.make_pass();
  vesk_shiftreg_convert_candidate(&pass, f.candidate(), 3, 3);
  for (int c = 0; c < 10; ++c) {
    SCOPED_TRACE(c);
    CDB_ATOM_NODE* reg = f.one("sr_portadatain_reg[" + std::to_string(c) + "]", &CDB_ATOM_NODE::is_ff);
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(f.driver(reg, DB_DATA_IN), f.regs[c < 6 ? 0 : c - 6][0]);
    EXPECT_EQ(f.driver(reg, DB_ENA), nullptr);
    EXPECT_TRUE(reg->test_flag(CDB_ATOM_FLAG_MLAB_DATAIN_REGISTER));
    EXPECT_EQ(A2C_INTERFACE::get_or_create_instance()
                  ->get_atom_metadata(reg, ZSYM::use(ZSYM::METADATA_NAMESPACE, "RETIMER_NO_TOUCH"))
                  .cname(),
              std::string("LOCKED"));
    std::vector<CDB_ATOM_NODE*> fed;
    // The register's only load is a column, so it sits between the head and its column.
    for (CDB_ATOM_ITERM* load : reg->get_output_term_by_type(DB_REG_OUT)->fanout()) fed.push_back(load->get_my_node());
    ASSERT_EQ(fed.size(), 1u);
    EXPECT_TRUE(fed[0]->is_lutram());
  }
}

TEST(VeskShiftregConvert, EnableFromAPartitionPortSkips) {
  SHIFTREG_FIXTURE f;
  CDB_ATOM_NODE* box = f.b.black_box("core");
  CDB_ATOM_NODE* ena_port = f.b.port_in(box, f.b.input("en"));
  CDB_ATOM_NODE* data_port = f.b.port_in(box, f.b.input("d"));
  CDB_ATOM_NODE* clk_port = f.b.port_in(box, f.clk);
  // The lines are built inside black box "core". Their clock, data and enable all come in through
  // its ports.
  f.b.enter(box);
  DESIGN_REG_PINS pins;
  pins.clk = DESIGN_PIN(clk_port);
  pins.ena = DESIGN_PIN(ena_port);
  std::vector<VESK_SHIFTREG_CHAIN> chains;
  std::vector<CDB_ATOM_NODE*> regs;
  std::vector<CDB_ATOM_OTERM*> outs;
  for (int i = 0; i < 4; ++i) {
    regs = f.chain("r" + std::to_string(i) + "_", 9, data_port, pins);
    chains.push_back({9, regs.front(), regs.back()});
    outs.push_back(f.b.port_out(box, regs.back()));
  }
  f.b.leave();
  for (size_t i = 0; i < outs.size(); ++i) f.b.output("o" + std::to_string(i), outs[i]);
  f.start();
  VESK_SHIFTREG& pass = f.make_pass();
  const int number = next_mif_number();
  host_test::MESSAGE_CAPTURE capture;
  // The file is created before the enable is checked, so the file exists but stays empty, while no
  // register is removed and the tail stays alive.
  vesk_shiftreg_convert_candidate(&pass, chains, 3, 3);
  EXPECT_TRUE(capture.contains("Clock-enable connection across partition boundaries. Skip this shift-register"));
  const std::string path = f.design->name() + "_db/mifs/vesk_created_mif_" + std::to_string(number) + ".mif";
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(file_contents(path), "");
  EXPECT_EQ(pass.m_stats.rejected_family, 1);
  EXPECT_TRUE(pass.m_removed_nodes.empty());
  EXPECT_TRUE(regs.back()->is_alive());
}

TEST(VeskShiftregConvert, UnwritableFileSkipsBeforeAnyAtom) {
  CONVERT_FIXTURE f;
  f.start();
  VESK_SHIFTREG& pass = f.make_pass();
  const int number = next_mif_number();
  // A directory where the file should go: it cannot be opened for writing.
  std::filesystem::create_directories(f.design->name() + "_db/mifs/vesk_created_mif_" + std::to_string(number) +
                                      ".mif");
  host_test::MESSAGE_CAPTURE capture;
  // The open failure is reported and counted before any column is made or any register removed.
  vesk_shiftreg_convert_candidate(&pass, f.candidate(), 3, 3);
  EXPECT_TRUE(capture.contains("Cannot open memory-initialisation file"));
  EXPECT_TRUE(f.atoms("sr_lutram", &CDB_ATOM_NODE::is_lutram).empty());
  EXPECT_TRUE(pass.m_removed_nodes.empty());
  EXPECT_EQ(pass.m_stats.rejected_file, 1);
}

// A file where the folder of memory-initialisation files should go: every
// candidate stays registers, and one warning names the folder.
TEST(VeskShiftregConvert, AFolderThatCannotBeMadeSkipsEveryCandidate) {
  // Runs in a temporary working folder, so the blocking file made below stays out of other tests'
  // way.
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  SHIFTREG_FIXTURE f;
  for (int line = 0; line < 2; ++line)
    for (int i = 0; i < 4; ++i) {
      // Two lengths: two groups.
      const std::string name = fmt::format("l{}_{}_", line, i);
      // One line from each group: group 0 lines are 12 long and group 1 lines are 16 long, four
      // lines per group.
      f.b.output(name + "o", f.chain(name, 12 + 4 * line, f.b.input(name + "d")).back());
    }
  f.start();
  // With a plain file at "<design>_db", the "mifs" folder below it cannot be made.
  std::ofstream(f.design->name() + "_db") << "in the way\n";
  // Whole lines into memory: no registers kept around it.
  cfg_set_value("vesk_shift_reg_placement_aware_extra_regs", "off");
  cfg_set_value("vesk_shift_reg_forward_extra_regs", "0");
  cfg_set_value("vesk_shift_reg_back_extra_regs", "0");
  VESK_SHIFTREG& pass = f.make_pass();
  host_test::MESSAGE_CAPTURE capture;
  // Both groups fail on the file, yet the test expects exactly one warning, which carries the
  // count 2.
  pass.run();
  EXPECT_EQ(pass.m_stats.converted, 0);
  EXPECT_EQ(pass.m_stats.rejected_file, 2);
  EXPECT_TRUE(capture.contains("SYN_TAG: Converted 0 shift registers into MLAB memory"));
  std::vector<std::string> said;
  for (const host_test::FITTER_MESSAGE& message : host_test::fitter_messages()) said.push_back(message.text);
  EXPECT_EQ(said, (std::vector<std::string>{"Warning (VESK): Cannot write " + f.design->name() +
                                            "_db/mifs: 2 shift registers left as registers"}));
  for (const CDB_ATOM_NODE* atom : f.design->netlist()->nodes(CDB_TRAVERSE::FLATTEN)) EXPECT_FALSE(atom->is_lutram());
}

// Each candidate of four bits, depth 8, needs ten columns: one LAB of its
// own. The device has six LUT-RAM capable LABs, so the seventh candidate
// stays registers, and nothing is made for it.
TEST(VeskShiftregConvert, CandidatesBeyondTheCapableLabsAreSkipped) {
  SHIFTREG_FIXTURE f;
  std::vector<std::vector<VESK_SHIFTREG_CHAIN>> candidates(7);
  for (size_t k = 0; k < candidates.size(); ++k)
    for (int i = 0; i < 4; ++i) {
      const std::string name = fmt::format("c{}_{}_", k, i);
      const auto regs = f.chain(name, 9, f.b.input(name + "d"));
      f.b.output(name + "o", regs.back());
      candidates[k].push_back({9, regs.front(), regs.back()});
    }
  f.start();
  VESK_SHIFTREG& pass = f.make_pass();
  ASSERT_NE(pass.mlab_sites(), nullptr);
  // Six free LUT-RAM capable LABs make room for only six of the seven candidates.
  ASSERT_EQ(pass.mlab_sites()->free_labs(), 6);
  host_test::MESSAGE_CAPTURE capture;
  for (const auto& candidate : candidates) vesk_shiftreg_convert_candidate(&pass, candidate, 3, 3);
  EXPECT_EQ(pass.m_stats.converted, 6);
  EXPECT_EQ(pass.m_stats.rejected_sites, 1);
  // The seventh candidate is refused by the site search; six candidates of 10 columns each leave
  // 60 columns.
  EXPECT_TRUE(capture.contains("No free LUT-RAM capable LAB for 10 columns (0 LABs free). Skip this shift-register"));
  for (const VESK_SHIFTREG_CHAIN& chain : candidates.back()) EXPECT_TRUE(chain.tail->is_alive());
  size_t columns = 0;
  for (const CDB_ATOM_NODE* atom : f.design->netlist()->nodes(CDB_TRAVERSE::FLATTEN)) columns += atom->is_lutram();
  EXPECT_EQ(columns, 60u);
}

TEST(VeskShiftregConvert, NoColumnWhileAMarkerIsHeld) {
  CONVERT_FIXTURE f;
  f.start();
  VESK_SHIFTREG& pass = f.make_pass();
  // Holding a change-tree marker makes conversion raise an internal error instead of building
  // columns.
  VESK_CTREE_MARKER* marker = VESK_AMU::Get()->ctree()->get_marker();
  // Internal errors are raised as exceptions here, so the catch below can read the failed
  // expression.
  host_test::THROWING_INTERNAL_ERRORS throwing;
  try {
    vesk_shiftreg_convert_candidate(&pass, f.candidate(), 3, 3);
    ADD_FAILURE() << "no internal error";
  } catch (const host_test::INTERNAL_ERROR& error) {
    EXPECT_EQ(error.expression, "!is_tracking_enabled()");
  }
  // The marker is freed afterwards, so later tests start with none held.
  VESK_AMU::Get()->ctree()->free_marker(marker);
}

TEST(VeskShiftregConvert, WidthSplit) {
  struct CASE {
    int width;
    const char* message;
    int dup_groups;
  };
  // The split uses parts = ceil(width / 64) and size = ceil(width / parts): 65 gives 2 parts of
  // 33, 130 gives 3 of 44, and 200 gives 4 of 50. Each part after the first is a dup group with
  // its own six "_dup" address columns and its own GND cell.
  const CASE cases[] = {{64, "Shift register width is below duplicating threshold", 0},
                        {65, "Partitioning inferred shift register mlab (2 parts of size 33)", 1},
                        {130, "Partitioning inferred shift register mlab (3 parts of size 44)", 2},
                        {200, "Partitioning inferred shift register mlab (4 parts of size 50)", 3}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.width);
    // Room for every part's columns: up to four parts of six LUT-RAM LABs.
    CONVERT_FIXTURE f(DEV_FAMILY_MORROWDALE, c.width, 9, {}, 64);
    f.start();
    VESK_SHIFTREG& pass = f.make_pass();
    host_test::MESSAGE_CAPTURE capture;
    vesk_shiftreg_convert_candidate(&pass, f.candidate(), 3, 3);
    EXPECT_TRUE(capture.contains(c.message));
    EXPECT_EQ(f.atoms("_dup", &CDB_ATOM_NODE::is_lutram).size(), static_cast<size_t>(6 * c.dup_groups));
    EXPECT_EQ(f.atoms("GND_CELL", &CDB_ATOM_NODE::is_lcell_comb).size(), static_cast<size_t>(1 + c.dup_groups));
    if (c.dup_groups == 0) continue;
    // The last data column reads through the last group's own address columns.
    CDB_ATOM_NODE* last = f.one("sr_lutram_dout" + std::to_string(c.width - 1), &CDB_ATOM_NODE::is_lutram);
    const std::string suffix = "_dup" + std::to_string(c.dup_groups);
    EXPECT_TRUE(has(f.driver(last, DB_WRITE_ADDRESS, 2)->get_name(), "sr_lutram_waddr2" + suffix));
    EXPECT_TRUE(has(f.driver(last, DB_READ_ADDRESS, 0)->get_name(), "sr_lutram_raddr0" + suffix));
    CDB_ATOM_NODE* first = f.one("sr_lutram_dout0", &CDB_ATOM_NODE::is_lutram);
    // The first data column stays in the first part and reads through the original address
    // columns.
    EXPECT_FALSE(has(f.driver(first, DB_WRITE_ADDRESS, 2)->get_name(), "_dup"));
  }
}

TEST(VeskShiftregConvert, SplitRefusedByAssignment) {
  CONVERT_FIXTURE f(DEV_FAMILY_MORROWDALE, 65, 9, {}, 64);
  f.start();
  // This assignment (842, "off") sits on the name of column dout7, which is in the first group. It
  // stops address-column duplication for that group, and no "_dup" column is made at all.
  f.regs[0][0]->get_instance_name()->get_source_component()->add("b0_0~sr_lutram_dout7", 0, 842, "off");
  VESK_SHIFTREG& pass = f.make_pass();
  host_test::MESSAGE_CAPTURE capture;
  vesk_shiftreg_convert_candidate(&pass, f.candidate(), 3, 3);
  EXPECT_TRUE(capture.contains("Duplicating shift register address mlabs is disabled for group containing: b0_0~sr_lutram_dout7"));
  EXPECT_TRUE(f.atoms("_dup", &CDB_ATOM_NODE::is_lutram).empty());
}

TEST(VeskShiftregConvert, BadMaxDataWidthUsesTheDefault) {
  // A negative or zero maximum falls back to the usual split, so 65 bits still go into two parts
  // of 33.
  for (const char* value : {"-5", "0"}) {
    SCOPED_TRACE(value);
    CONVERT_FIXTURE f(DEV_FAMILY_MORROWDALE, 65, 9, {}, 64);
    f.start();
    cfg_set_value("vesk_shiftreg_max_data_width", value);
    VESK_SHIFTREG& pass = f.make_pass();
    host_test::MESSAGE_CAPTURE capture;
    vesk_shiftreg_convert_candidate(&pass, f.candidate(), 3, 3);
    EXPECT_TRUE(capture.contains("Partitioning inferred shift register mlab (2 parts of size 33)"));
  }
}

}  // namespace
