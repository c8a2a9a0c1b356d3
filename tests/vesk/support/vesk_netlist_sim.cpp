/*
 * Simulates a netlist one clock edge per cycle with random pad inputs. SIM keeps register states
 * and LUTRAM column contents; cycle() draws the pads, samples the output pads and then clocks one
 * edge, with combinational values worked out on demand and memoised until the next cycle clears
 * them. vesk_simulate returns one output map per cycle, and vesk_read_mif and vesk_mif_contents
 * load column contents from a memory initialisation file.
 */
#include "vesk_netlist_sim.h"

#include <fstream>
#include <random>
#include <sstream>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cut/cut_block_util.h"
#include "vesk_lut_eval.h"

namespace {

// Port types: COLUMN_WRITE_INPUT gates a column's write at an edge, and COLUMN_ENA gates both its
// read and its write.
constexpr int COLUMN_WRITE_INPUT = 173;
constexpr int COLUMN_ENA = 41;

// One bit per address, and the registered read address, which starts at 0 so that the first cycle
// reads word 0.
struct COLUMN {
  ZTL_BOOL_VECTOR words;
  unsigned read_address = 0;
};

class SIM {
 public:
  // Dead atoms are skipped; each register starts at its power-up level and each LUTRAM column
  // takes its words from the contents callback.
  SIM(const CDB_ATOM_NETLIST* netlist, bool write_after_edge, const VESK_COLUMN_CONTENTS& contents)
      : m_write_after_edge(write_after_edge) {
    for (const CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
      if (!atom->is_alive()) continue;
      m_atoms.push_back(atom);
      if (atom->is_ff()) m_state[atom] = atom->get_power_up_high();
      if (atom->is_lutram()) m_columns[atom].words = contents(atom);
    }
  }

  // Outputs are sampled before the edge, so they show this cycle's state; the "clk" pad is not
  // reported.
  std::map<std::string, bool> cycle(std::mt19937& random) {
    m_values.clear();
    for (const CDB_ATOM_NODE* atom : m_atoms)
      if (atom->is_io_pad() && atom->get_output_term_by_type(DB_COMB_OUT))
        m_inputs[atom] = (random() & 1u) != 0;
    std::map<std::string, bool> outputs;
    for (const CDB_ATOM_NODE* atom : m_atoms)
      if (atom->is_io_pad() && atom->get_input_term_by_type(DB_DATA_IN) && atom->get_name() != "clk")
        outputs[atom->get_name()] = input(atom, DB_DATA_IN);
    edge();
    return outputs;
  }

 private:
  // The level an input reads: its driver's value through its inversion.
  bool input(const CDB_ATOM_NODE* atom, int type, unsigned index = 0) {
    const CDB_ATOM_ITERM* iterm = atom->get_input_term_by_type(type, index);
    if (!iterm) return true;
    if (iterm->is_vcc_or_gnd()) return iterm->is_logical_vcc();
    const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    // A pin with no driver reads low here, though an absent pin reads high.
    return source ? value(source) != iterm->is_inverted() : false;
  }
  bool enabled(const CDB_ATOM_NODE* atom, int type) {
    const CDB_ATOM_ITERM* ena = atom->get_input_term_by_type(type);
    // A missing enable pin, or one with neither a driver nor a constant, counts as enabled;
    // otherwise its level decides.
    return !ena || (!ena->get_source() && !ena->is_vcc_or_gnd()) || input(atom, type);
  }
  unsigned address(const CDB_ATOM_NODE* column, int type) {
    unsigned a = 0;
    // Address bits come from indexed pins 0, 1, ... up to the first missing one: levels 1, 0, 1 on
    // pins 0 to 2 give address 5.
    for (unsigned k = 0; column->get_input_term_by_type(type, k); ++k) a |= unsigned{input(column, type, k)} << k;
    return a;
  }
  bool value(const CDB_ATOM_OTERM* oterm) {
    auto it = m_values.find(oterm);
    if (it != m_values.end()) return it->second;
    const CDB_ATOM_NODE* atom = oterm->get_my_node();
    bool v = false;
    // A register gives its state from before this edge, and a pad its value drawn this cycle.
    if (atom->is_ff())
      v = m_state.at(atom);
    else if (atom->is_io_pad())
      v = m_inputs[atom];
    else if (atom->is_lcell_comb())
      v = vesk_lut_output_of_signals(atom, [this](const CDB_ATOM_OTERM* source) { return value(source); });
    else if (atom->is_lutram()) {
      const COLUMN& column = m_columns.at(atom);
      // A read address past the column's depth reads low.
      v = column.read_address < column.words.size() && column.words.get(column.read_address);
    }
    m_values[oterm] = v;
    return v;
  }
  void edge() {
    std::map<const CDB_ATOM_NODE*, bool> next;
    // Every next state, read address and write is taken from values before the edge, so all
    // registers update at once.
    for (const auto& [reg, q] : m_state) next[reg] = enabled(reg, DB_ENA) ? input(reg, DB_DATA_IN) : q;
    struct WRITE {
      const CDB_ATOM_NODE* column;
      unsigned address;
      bool data;
    };
    std::vector<WRITE> writes;
    std::map<const CDB_ATOM_NODE*, unsigned> reads;
    for (auto& [atom, column] : m_columns) {
      if (!enabled(atom, COLUMN_ENA)) continue;
      reads[atom] = address(atom, DB_READ_ADDRESS);
      if (input(atom, COLUMN_WRITE_INPUT))
        writes.push_back({atom, address(atom, DB_WRITE_ADDRESS), input(atom, DB_RAM_DATA_IN)});
    }
    m_state = next;
    // Only the write data is taken again, after registers hold their new state; write addresses
    // and enables keep their values from before the edge.
    if (m_write_after_edge) {
      m_values.clear();
      for (WRITE& write : writes) write.data = input(write.column, DB_RAM_DATA_IN);
    }
    for (const WRITE& write : writes) {
      COLUMN& column = m_columns.at(write.column);
      // Writes past the column's depth are dropped.
      if (write.address < column.words.size()) column.words.set(write.address, write.data);
    }
    // The read address is stored after the writes, so a word is read on the next cycle: writing
    // and reading one address at one edge returns the new word.
    for (const auto& [atom, read] : reads) m_columns.at(atom).read_address = read;
  }

  bool m_write_after_edge;
  std::vector<const CDB_ATOM_NODE*> m_atoms;
  std::map<const CDB_ATOM_NODE*, bool> m_state;
  std::map<const CDB_ATOM_NODE*, bool> m_inputs;
  std::map<const CDB_ATOM_NODE*, COLUMN> m_columns;
  std::map<const CDB_ATOM_OTERM*, bool> m_values;
};

}  // namespace

std::vector<std::map<std::string, bool>> vesk_simulate(const CDB_ATOM_NETLIST* netlist, bool write_after_edge,
                                                      const VESK_COLUMN_CONTENTS& contents, int cycles,
                                                      uint32_t seed) {
  SIM sim(netlist, write_after_edge, contents);
  // The seed fixes the random stream, so the same netlist and seed give the same trace.
  std::mt19937 random(seed);
  std::vector<std::map<std::string, bool>> trace;
  for (int c = 0; c < cycles; ++c) trace.push_back(sim.cycle(random));
  return trace;
}

// WIDTH and DEPTH must come before CONTENT BEGIN, which sizes the columns; a file that cannot be
// opened gives no columns.
std::vector<ZTL_BOOL_VECTOR> vesk_read_mif(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  int width = 0, depth = 0;
  std::vector<ZTL_BOOL_VECTOR> columns;
  bool content = false;
  while (std::getline(in, line)) {
    if (line.rfind("WIDTH=", 0) == 0) width = std::stoi(line.substr(6));
    if (line.rfind("DEPTH=", 0) == 0) depth = std::stoi(line.substr(6));
    if (line == "CONTENT BEGIN") {
      columns.assign(static_cast<size_t>(width), ZTL_BOOL_VECTOR(static_cast<uint32_t>(depth)));
      content = true;
      continue;
    }
    // Lines before the content and the END line are skipped.
    if (!content || line == "END;") continue;
    std::istringstream row(line);
    int address = 0;
    std::string colon, digits;
    row >> address >> colon >> digits;
    // The rightmost digit is column 0: with width 4, the row "3 : 0010;" sets column 1 at address
    // 3; only '1' sets a bit.
    for (int c = 0; c < width && c < static_cast<int>(digits.size()); ++c)
      columns[c].set(static_cast<uint32_t>(address), digits[static_cast<size_t>(width - 1 - c)] == '1');
  }
  return columns;
}

VESK_COLUMN_CONTENTS vesk_mif_contents() {
  return [](const CDB_ATOM_NODE* column) {
    // The column's file is read again on each call, and its column index picks one column; an
    // index past the file's width gives an empty column, which then reads low at every address.
    const std::vector<ZTL_BOOL_VECTOR> columns = vesk_read_mif(CUT_RAM_UTIL::get_mif_file(column));
    const size_t c = static_cast<size_t>(CUT_RAM_UTIL::get_column_index(column));
    return c < columns.size() ? columns[c] : ZTL_BOOL_VECTOR();
  };
}
