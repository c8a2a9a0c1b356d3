// MLAB columns in the Verilog writer, judged by the outside tools: a chain
// of registers and its replacement by columns (address columns that count
// by their contents, a data column, on family 48 a data-in register in front
// of each column) compute the same outputs cycle by cycle from power-up, on
// both families, with and without a clock enable (shorter lines there: the
// enable makes the checks slow). The contents come from a
// memory-initialisation file, so a flipped address bit in the file is caught.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "design/host_design.h"
#include "design_builder.h"
#include "vesk_mif_reader.h"
#include "vesk_run_program.h"
#include "vesk_seq_check.h"
#include "vlgo/vlgo_netlist_writer.h"

namespace {

namespace fs = std::filesystem;

struct LINE_CASE {
  const char* name;
  DEV_FAMILY_ENUM family;
  bool enable;
  int depth;
};

void PrintTo(const LINE_CASE& c, std::ostream* out) { *out << c.name; }

int address_bits(int depth) {
  int d = 0;
  while ((1 << d) < depth) ++d;
  return d;
}

// The head register and, with `ena`, its enable input.
CDB_ATOM_NODE* head(DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk, CDB_ATOM_NODE* ena) {
  DESIGN_REG_PINS pins{.clk = clk};
  if (ena) pins.ena = ena;
  return b.reg("h", b.input("d"), pins);
}

// `depth` registers behind the head.
void build_chain(DESIGN_BUILDER& b, const LINE_CASE& c) {
  CDB_ATOM_OTERM* clk = b.clock("clk", 2000);
  CDB_ATOM_NODE* ena = c.enable ? b.input("e") : nullptr;
  CDB_ATOM_NODE* prev = head(b, clk, ena);
  for (int i = 1; i <= c.depth; ++i) {
    DESIGN_REG_PINS pins{.clk = clk};
    if (ena) pins.ena = ena;
    prev = b.reg(fmt::format("r{}", i), prev, pins);
  }
  b.output("o", prev);
}

// The memory-initialisation file of the counters: column k < d the write
// address a + depth, d <= k < 2d the read address a + 1, then the data column.
void write_mif(const std::string& path, int depth, int flip_column = -1) {
  const int d = address_bits(depth), words = 1 << d, width = 2 * d + 1;
  std::ofstream out(path);
  out << "WIDTH=" << width << ";\nDEPTH=" << words << ";\n\nADDRESS_RADIX=UNS;\nDATA_RADIX=BIN;\n\nCONTENT BEGIN\n";
  for (int a = words - 1; a >= 0; --a) {
    out << "\t" << a << " :\t";
    for (int c = width - 1; c >= 0; --c) {
      int bit = c < d ? ((a + depth) >> c) & 1 : c < 2 * d ? ((a + 1) >> (c - d)) & 1 : 0;
      if (c == flip_column && a == 0) bit ^= 1;
      out << bit;
    }
    out << ";\n";
  }
  out << "END;\n";
}

// The head, then the columns of the converted chain, reading `mif`.
void build_columns(DESIGN_BUILDER& b, const LINE_CASE& c, const std::string& mif) {
  CDB_ATOM_OTERM* clk = b.clock("clk", 2000);
  CDB_ATOM_NODE* ena = c.enable ? b.input("e") : nullptr;
  CDB_ATOM_NODE* h = head(b, clk, ena);
  CDB_ATOM_NODE* gnd = b.lut("gnd", {}, 0);
  const int d = address_bits(c.depth);
  std::vector<CDB_ATOM_NODE*> columns;
  for (int index = 0; index < 2 * d + 1; ++index) {
    DESIGN_COLUMN spec{.clk = clk, .address_bits = d, .words = 1 << d, .width = 2 * d + 1, .index = index, .mif = mif};
    if (ena) spec.ena = ena;
    // Family 48 writes the data after the edge: an always enabled copy of
    // the head holds it.
    spec.data = c.family == DEV_FAMILY_VARNEL ? b.reg(fmt::format("dr{}", index), h, clk) : h;
    spec.write_enable = index < 2 * d ? DESIGN_PIN(gnd) : DESIGN_PIN::vcc();
    columns.push_back(b.column(fmt::format("col{}", index), spec));
  }
  for (CDB_ATOM_NODE* column : columns)
    for (int k = 0; k < d; ++k) {
      b.netlist().connect(columns[k]->get_single_oterm(), column->get_input_term_by_type(DB_WRITE_ADDRESS, k));
      b.netlist().connect(columns[d + k]->get_single_oterm(), column->get_input_term_by_type(DB_READ_ADDRESS, k));
    }
  b.output("o", columns.back());
}

class VlgoColumns : public ::testing::TestWithParam<LINE_CASE> {
 protected:
  void SetUp() override {
    if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed; not checked";
    m_dir = fs::temp_directory_path() / fmt::format("vlgo_columns_{}_{}", getpid(), GetParam().name);
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    if (!m_dir.empty()) fs::remove_all(m_dir);
  }

  // The Verilog of the design `build` makes, as BLIF; "" or what failed.
  template <class BUILD>
  std::string dump(const std::string& name, BUILD build, const VLGO_COLUMN_CONTENTS& contents = {}) {
    DESIGN_BUILDER b(GetParam().family);
    build(b);
    HOST_DESIGN* design = b.make_current();
    const std::string verilog = (m_dir / (name + ".v")).string();
    if (!VLGO_NETLIST_WRITER::write(design->netlist(), "VESK_VERILOG", verilog, contents)) return "writer failed";
    return vesk_verilog_to_blif(verilog, (m_dir / (name + ".blif")).string());
  }

  std::string check(int flip_column) {
    const LINE_CASE& c = GetParam();
    const std::string mif = (m_dir / "line.mif").string();
    write_mif(mif, c.depth, flip_column);
    if (std::string e = dump("golden", [&](DESIGN_BUILDER& b) { build_chain(b, c); }); !e.empty()) return e;
    if (std::string e = dump("revised", [&](DESIGN_BUILDER& b) { build_columns(b, c, mif); }, vesk_mif_column_contents());
        !e.empty())
      return e;
    // Beyond twice the line, so that written words come round again.
    return vesk_seq_equivalent((m_dir / "golden.blif").string(), (m_dir / "revised.blif").string(), 5,
                               2 * c.depth + 4);
  }

  fs::path m_dir;
};

TEST_P(VlgoColumns, ColumnsComputeTheChainFromPowerUp) { EXPECT_EQ(check(-1), "equivalent"); }

TEST_P(VlgoColumns, AFlippedAddressBitInTheFileIsCaught) {
  // Bit 0 of the write address at address 0: the tools find a difference.
  const std::string verdict = check(0);
  EXPECT_TRUE(verdict.rfind("dsec:", 0) == 0 || verdict.rfind("bmc3:", 0) == 0 || verdict.rfind("sim:", 0) == 0)
      << verdict;
}

INSTANTIATE_TEST_SUITE_P(Lines, VlgoColumns,
                         ::testing::Values(LINE_CASE{"f28", DEV_FAMILY_MORROWDALE, false, 9},
                                           LINE_CASE{"f28_enable", DEV_FAMILY_MORROWDALE, true, 4},
                                           LINE_CASE{"f48", DEV_FAMILY_VARNEL, false, 8},
                                           LINE_CASE{"f48_enable", DEV_FAMILY_VARNEL, true, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
