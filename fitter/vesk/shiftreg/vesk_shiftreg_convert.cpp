/*
 * Turns a candidate, a group of register chains, into LUT-RAM columns at one location that delay
 * each head's value by the chain depth. vesk_shiftreg_convert_candidate rejects candidates by
 * size, inverted data inputs, free sites or an unwritable initialisation file before anything is
 * created, then runs a VESK_SHIFTREG_CONVERSION. That object fixes the geometry at construction,
 * takes clock and enable from the first head in convert, writes contents, creates address and data
 * columns and wires them through the shared connect_common. The caller then claims sites,
 * duplicates address columns and passes the tail-to-column map to the report and removal step.
 */
#include "shiftreg/vesk_shiftreg_convert.h"

#include <filesystem>
#include <fstream>

#include "a2c/a2c.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cdb/cdb_hier.h"
#include "cdb/cdb_lutmask.h"
#include "cut/cut_block_util.h"
#include "cut/cut_lutram_util.h"
#include "ffv/ffv.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "shiftreg/vesk_shiftreg.h"
#include "shiftreg/vesk_shiftreg_report.h"
#include "shiftreg/vesk_shiftreg_sites.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_node.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "zsym/zsym.h"

namespace {

// The column input tied high on data columns and to the GND cell on address columns.
constexpr int COLUMN_WRITE_INPUT = 173;
constexpr int COLUMN_ENA0 = 41;
constexpr int COLUMN_ENA1 = 42;

// convert refuses an enable driven from an atom on a partition or black-box boundary.
bool is_hierarchy_boundary(const CDB_ATOM_NODE* atom) {
  return cdb_is_partition_boundary_atom(atom) || cdb_is_blackbox_boundary_atom(atom);
}

}  // namespace

// Width is the chain count and depth one less than the first chain's length; d is the smallest
// value with 2^d at least the depth, adding d write-address and d read-address columns. Example: 3
// chains of length 6 give depth 5, d 3, width 9 and 8 words; depth 1 gives d 0. The d limit keeps
// 1 << d inside int.
VESK_SHIFTREG_GEOMETRY vesk_shiftreg_mlab_geometry(const std::vector<VESK_SHIFTREG_CHAIN>& candidate) {
  VESK_SHIFTREG_GEOMETRY geometry;
  geometry.orig_width = static_cast<int>(candidate.size());
  geometry.orig_depth = candidate.front().length - 1;
  VESK_ASSERT(geometry.orig_width > 0);
  VESK_ASSERT(geometry.orig_depth > 0);
  int d = 0;
  while ((int64_t{1} << d) < geometry.orig_depth) ++d;
  geometry.addr_width = d;
  const int64_t width = int64_t{geometry.orig_width} + 2 * int64_t{d};
  const bool overflow = width > INT32_MAX || d > 30;
  VESK_ASSERT(!overflow);
  geometry.mlab_width = static_cast<int>(width);
  geometry.physical_depth = 1 << d;
  VESK_ASSERT(geometry.physical_depth > 0);
  return geometry;
}

// Drops the sink's current connection, then joins it to the driver at the same port type and
// index, inverted when asked. When the driver already has a load with a timing node and a fanin
// edge, that edge's source becomes the new connection's timing source; otherwise none is set.
void vesk_shiftreg_connect(CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm, bool inverted) {
  VESK_AMU* amu = VESK_AMU::Get();
  amu->disconnect_iterm(iterm, nullptr, false);
  VESK_CONNECTION connection;
  connection.oterm = oterm;
  connection.dst_atom = iterm->get_my_node();
  connection.dst_port_type = iterm->get_port_type();
  connection.dst_port_index = static_cast<uint16_t>(iterm->get_port_index());
  connection.iterm = iterm;
  if (inverted) connection.flags = CDB_ATOM_ITERM::FLAG_INVERTED;
  // The new sink joins the timing net of the driver's other loads.
  if (CDB_ATOM_ITERM* load = oterm->get_first_fanout())
    if (TDB_NODE* node = VESK_DESIGN::Get()->m_tdb_api->get_iterm_node(load))
      if (!node->fanin_edges_empty())
        if (const TDB_EDGE* edge = *node->begin_fanin()) connection.src_node = edge->get_src_node();
  amu->connect_iterm(connection, true);
}

void vesk_shiftreg_connect_port(CDB_ATOM_NODE* sink_atom, int input_type, CDB_ATOM_NODE* source_atom,
                                int output_type) {
  CDB_ATOM_ITERM* iterm = sink_atom->get_input_term_by_type(input_type);
  VESK_ASSERT(iterm);
  CDB_ATOM_OTERM* oterm = source_atom->get_output_term_by_type(output_type);
  VESK_ASSERT(oterm);
  vesk_shiftreg_connect(oterm, iterm);
}

// The geometry is computed here, so the candidate must be non-empty with a first chain of length
// at least 2; datain registers are used only on Varnel.
VESK_SHIFTREG_CONVERSION::VESK_SHIFTREG_CONVERSION(VESK_SHIFTREG* pass,
                                                   const std::vector<VESK_SHIFTREG_CHAIN>& candidate, int x, int y)
    : m_pass(pass),
      m_candidate(candidate),
      m_x(x),
      m_y(y),
      m_datain_registers(pass->m_is_varnel),
      m_debug(pass->m_debug),
      m_geometry(vesk_shiftreg_mlab_geometry(candidate)) {}

// A second call reports an internal error. The enable is taken only when the head's enable has a
// source. The single false return comes before any atom is created, so the caller has nothing to
// undo. Columns exist before the GND cell, and address columns are wired before data columns.
bool VESK_SHIFTREG_CONVERSION::convert(const std::string& mif_path, std::ostream& mif_stream) {
  if (!m_groups.empty()) MSG_INTERNAL_ERROR::report("Shift register chains can only be inferred to MLABs once.",
                                                    "VESK", __FILE__, __LINE__);
  CDB_ATOM_NODE* head = m_candidate.front().head;
  const CDB_ATOM_ITERM* clk = head->get_input_term_by_type(DB_CLOCK);
  m_clk_source = clk->get_source();
  m_clk_inverted = clk->is_inverted();
  m_clk_global = clk->get_global_type();
  const CDB_ATOM_ITERM* ena = head->get_input_term_by_type(DB_ENA);
  if (ena && ena->get_source()) {
    m_ena_source = ena->get_source();
    m_ena_inverted = ena->is_inverted();
  }
  if (m_ena_source && is_hierarchy_boundary(m_ena_source->get_my_node())) {
    vesk_print_message(2, "Clock-enable connection across partition boundaries. Skip this shift-register");
    return false;
  }
  m_mif_path = mif_path;
  create_mlab_columns(mif_stream);
  vesk_print_message(2, "Inferred shift register of depth %d, width %d (incl. counter %d), clock enable: %s. First DFF %s",
                     m_geometry.orig_depth, m_geometry.orig_width, m_geometry.mlab_width, m_ena_source ? "yes" : "no",
                     head->get_string_hpath().c_str());
  CDB_ATOM_NODE* gnd = create_gnd_cell();
  connect_address_columns(m_groups.front(), gnd);
  connect_data_columns(m_groups.front());
  return true;
}

// Contents are mlab_width bit vectors of physical_depth words, all false until fill_mif_content,
// and are written out before any column is created, since each column takes its own vector. Column
// c is a write-address bit for c < d, a read-address bit for c < 2d and a data bit otherwise; with
// d 3 and width 9, columns 0-2, 3-5 and 6-8.
void VESK_SHIFTREG_CONVERSION::create_mlab_columns(std::ostream& mif_stream) {
  m_contents.assign(static_cast<size_t>(m_geometry.mlab_width),
                    ZTL_BOOL_VECTOR(static_cast<uint32_t>(m_geometry.physical_depth), false));
  fill_mif_content(m_contents);
  write_mif(m_contents, mif_stream);
  VESK_SHIFTREG_MLAB_GROUP group;
  const int d = m_geometry.addr_width;
  for (int c = 0; c < m_geometry.mlab_width; ++c) {
    std::string name;
    if (c < d)
      name = "sr_lutram_waddr" + std::to_string(c);
    else if (c < 2 * d)
      name = "sr_lutram_raddr" + std::to_string(c - d);
    else
      name = "sr_lutram_dout" + std::to_string(c - 2 * d);
    CDB_ATOM_NODE* column = create_column(c, name);
    VESK_AMU::Get()->set_ble_location(column, m_x, m_y);
    (c < d ? group.waddr : c < 2 * d ? group.raddr : group.data).push_back(column);
  }
  m_groups.push_back(std::move(group));
}

// Columns share address width, depth, total width, hierarchy owner (the first head) and file path,
// and differ only in index and contents; each counts toward the pass's column total and
// incremental atoms.
CDB_ATOM_NODE* VESK_SHIFTREG_CONVERSION::create_column(int column, const std::string& name) {
  CDB_ATOM_NODE* atom =
      VESK_AMU::Get()->create_lutram(m_geometry.addr_width, m_geometry.physical_depth, m_geometry.mlab_width, column,
                                     m_candidate.front().head, name, m_mif_path.c_str(), m_contents[column]);
  note_created(atom);
  ++m_pass->m_stats.columns;
  if (m_debug) vesk_print_message(2, "Created mlab %s", atom->get_string_hpath().c_str());
  return atom;
}

void VESK_SHIFTREG_CONVERSION::note_created(CDB_ATOM_NODE* atom) { m_pass->m_incremental_atoms.insert(atom->get_id()); }

// An all-zero mask keeps the LUT's output low for any input; it drives the write input of address
// columns.
CDB_ATOM_NODE* VESK_SHIFTREG_CONVERSION::create_gnd_cell() {
  VESK_AMU* amu = VESK_AMU::Get();
  CDB_ATOM_NODE* gnd =
      amu->create_lut(m_candidate.front().head, "GND_CELL", CDB_LUTMASK(VESK_DESIGN::Get()->m_max_lut_inputs, 0), true);
  amu->set_ble_location(gnd, m_x, m_y);
  return gnd;
}

// index only names the copy; on Varnel the column reads a new copy of model instead of model
// itself.
void VESK_SHIFTREG_CONVERSION::connect_data_in(CDB_ATOM_NODE* column, int index, CDB_ATOM_NODE* model) {
  CDB_ATOM_NODE* source = model;
  if (m_datain_registers) source = create_datain_register(model, "sr_portadatain_reg[" + std::to_string(index) + "]");
  vesk_shiftreg_connect_port(column, DB_RAM_DATA_IN, source, DB_REG_OUT);
}

// Address columns read the first head and have their write input on the GND cell. Indices run k
// for write-address column k and d plus k for read-address column k, matching create_mlab_columns,
// so copy names stay distinct.
void VESK_SHIFTREG_CONVERSION::connect_address_columns(const VESK_SHIFTREG_MLAB_GROUP& group, CDB_ATOM_NODE* gnd) {
  const int d = m_geometry.addr_width;
  CDB_ATOM_NODE* head = m_candidate.front().head;
  for (const std::vector<CDB_ATOM_NODE*>* columns : {&group.waddr, &group.raddr})
    for (size_t k = 0; k < columns->size(); ++k) {
      CDB_ATOM_NODE* column = (*columns)[k];
      const int index = static_cast<int>(k) + (columns == &group.raddr ? d : 0);
      connect_data_in(column, index, head);
      vesk_shiftreg_connect_port(column, COLUMN_WRITE_INPUT, gnd, DB_COMB_OUT);
      connect_common(column, group);
      if (m_debug) vesk_print_message(2, "Connected addr mlab %s", column->get_string_hpath().c_str());
    }
}

// Data column j serves chain j: it reads head j, its write input is reconnected to constant high,
// and every load of tail j moves to the column output. The recorded tail-to-column pairs are what
// the report and removal step receives.
void VESK_SHIFTREG_CONVERSION::connect_data_columns(const VESK_SHIFTREG_MLAB_GROUP& group) {
  VESK_AMU* amu = VESK_AMU::Get();
  auto hints = FITTER::FFV::SHIFT_REGISTER_FV_HINT_MANAGER::get_instance();
  const int d = m_geometry.addr_width;
  for (size_t j = 0; j < group.data.size(); ++j) {
    CDB_ATOM_NODE* column = group.data[j];
    const VESK_SHIFTREG_CHAIN& chain = m_candidate[j];
    connect_common(column, group);
    connect_data_in(column, 2 * d + static_cast<int>(j), chain.head);
    CDB_ATOM_ITERM* write = column->get_input_term_by_type(COLUMN_WRITE_INPUT);
    amu->disconnect_iterm(write, nullptr, false);
    VESK_CONNECTION high;
    high.dst_atom = column;
    high.dst_port_type = static_cast<DB_INPUT_PORT_TYPE>(COLUMN_WRITE_INPUT);
    high.vcc = true;
    amu->connect_iterm(high, true);
    CDB_ATOM_OTERM* out = column->get_output_term_by_type(DB_LUTRAM_OUT);
    amu->move_all_loads(chain.tail->get_output_term_by_type(DB_REG_OUT), out);
    if (hints && hints->is_on()) hints->add_hint(column->get_string_hpath(), out, static_cast<int>(j), chain.tail);
    if (m_debug) vesk_print_message(2, "Connected data mlab %s", column->get_string_hpath().c_str());
    m_tail_to_column.set(chain.tail, column);
  }
}

// Both clock inputs take the first head's clock with its inversion and global type; both enable
// inputs are wired only when an enable exists. The slice covers addresses 0 to physical_depth - 1.
void VESK_SHIFTREG_CONVERSION::connect_common(CDB_ATOM_NODE* column, const VESK_SHIFTREG_MLAB_GROUP& group) {
  for (int type : {DB_CLK0, DB_CLK1}) {
    CDB_ATOM_ITERM* clk = column->get_input_term_by_type(type);
    VESK_ASSERT(clk);
    vesk_shiftreg_connect(m_clk_source, clk, m_clk_inverted);
    clk->set_global(m_clk_global);
  }
  if (m_ena_source)
    for (int type : {COLUMN_ENA0, COLUMN_ENA1}) {
      CDB_ATOM_ITERM* iterm = column->get_input_term_by_type(type);
      VESK_ASSERT(iterm);
      vesk_shiftreg_connect(m_ena_source, iterm, m_ena_inverted);
    }
  connect_address_bits(column, group);
  CDB_RAM_SLICE_INFO slice;
  slice.m_logical_name = CUT_RAM_UTIL::get_logical_name(column);
  slice.m_mif_file = CUT_RAM_UTIL::get_mif_file(column);
  slice.m_logical_width = CUT_RAM_UTIL::get_logical_width(column);
  slice.m_logical_depth = CUT_RAM_UTIL::get_logical_depth(column);
  slice.m_first_address = 0;
  slice.m_last_address = m_geometry.physical_depth - 1;
  slice.m_first_bit = CUT_RAM_UTIL::get_column_index(column);
  slice.m_file_view = 0;
  slice.m_netlist = column->get_parent_netlist();
  CUT_LUTRAM_UTIL::set_slice_info(column->get_output_term_by_type(DB_LUTRAM_OUT), slice);
}

// Bit k of both addresses comes from address columns k, so address columns also feed their own
// address inputs; each group must hold d columns.
void VESK_SHIFTREG_CONVERSION::connect_address_bits(CDB_ATOM_NODE* column, const VESK_SHIFTREG_MLAB_GROUP& group) {
  for (int k = 0; k < m_geometry.addr_width; ++k) {
    CDB_ATOM_ITERM* write = column->get_input_term_by_type(DB_WRITE_ADDRESS, static_cast<unsigned>(k));
    CDB_ATOM_ITERM* read = column->get_input_term_by_type(DB_READ_ADDRESS, static_cast<unsigned>(k));
    VESK_ASSERT(write && read);
    CDB_ATOM_OTERM* waddr = group.waddr[k]->get_output_term_by_type(DB_LUTRAM_OUT);
    CDB_ATOM_OTERM* raddr = group.raddr[k]->get_output_term_by_type(DB_LUTRAM_OUT);
    VESK_ASSERT(waddr && raddr);
    vesk_shiftreg_connect(waddr, write);
    vesk_shiftreg_connect(raddr, read);
  }
}

// The copy sits with the columns, reads model's output, drops any connected enable and synchronous
// clear, and carries the datain-register flag and locked retimer metadata.
CDB_ATOM_NODE* VESK_SHIFTREG_CONVERSION::create_datain_register(CDB_ATOM_NODE* model, const std::string& name) {
  VESK_AMU* amu = VESK_AMU::Get();
  CDB_ATOM_NODE* reg = amu->duplicate_register(model, name, false);
  // Always enabled: it holds the head's value one clock later.
  for (int type : {DB_ENA, DB_SCLR})
    if (CDB_ATOM_ITERM* iterm = reg->get_input_term_by_type(type); iterm && iterm->is_connected())
      amu->disconnect_iterm(iterm, nullptr, false);
  amu->set_ble_location(reg, m_x, m_y);
  vesk_shiftreg_connect_port(reg, DB_DATA_IN, model, DB_REG_OUT);
  reg->set_flag(CDB_ATOM_FLAG_MLAB_DATAIN_REGISTER, true);
  A2C_INTERFACE::get_or_create_instance()->set_atom_metadata(reg, ZSYM::use(ZSYM::METADATA_NAMESPACE, "RETIMER_NO_TOUCH"),
                                                             ZSYM::use(ZSYM::METADATA_NAMESPACE, "LOCKED"));
  note_created(reg);
  return reg;
}

// Every rejection is counted in its own statistic. The register count is formed in 64 bits: 4
// chains of length 9 give depth 8 and 32 registers, rejected when the pass minimum exceeds 32 or
// the minimum tap distance exceeds 8.
void vesk_shiftreg_convert_candidate(VESK_SHIFTREG* pass, const std::vector<VESK_SHIFTREG_CHAIN>& candidate, int x,
                                     int y) {
  if (candidate.empty()) return;
  const int depth = candidate.front().length - 1;
  if (static_cast<int64_t>(depth) * static_cast<int64_t>(candidate.size()) < pass->m_min_register_num ||
      depth < pass->m_minimum_tap_distance) {
    ++pass->m_stats.rejected_size;
    return;
  }
  if (pass->m_debug) vesk_print_message(2, "SHIFT-REGISTER CANDIDATE DEPTH=%d", depth);
  VESK_SHIFTREG_CONVERSION conversion(pass, candidate, x, y);
  // Columns that would find no site fail the routing after a conversion
  // that cannot be undone: such a candidate stays registers.
  std::vector<int> memories;
  // Each part from vesk_shiftreg_part_widths needs its data width plus 2d address columns.
  for (size_t width : vesk_shiftreg_part_widths(candidate.size()))
    memories.push_back(static_cast<int>(width) + 2 * conversion.geometry().addr_width);
  // The registers after each head go, and free their sites.
  std::vector<const CDB_ATOM_NODE*> removed;
  // Each walk stops early when get_next_dff finds no next register.
  for (const VESK_SHIFTREG_CHAIN& chain : candidate) {
    CDB_ATOM_NODE* reg = chain.head;
    for (int k = 1; k < chain.length && reg; ++k)
      if ((reg = pass->get_next_dff(reg))) removed.push_back(reg);
  }
  // A column only delays the head's value: a removed register that reads
  // its predecessor inverted would lose its inversion, so such a candidate
  // stays registers.
  for (const CDB_ATOM_NODE* reg : removed) {
    const CDB_ATOM_ITERM* data = reg->get_input_term_by_type(DB_DATA_IN);
    if (!data || !data->is_inverted()) continue;
    vesk_print_message(2, "Register %s reads its data input inverted. Skip this shift-register",
                       reg->get_string_hpath().c_str());
    ++pass->m_stats.rejected_inverted;
    return;
  }
  VESK_SHIFTREG_MLAB_SITES* sites = pass->mlab_sites();
  // Without a site tracker no site check is made.
  if (sites && !sites->fits(memories, removed)) {
    vesk_print_message(2, "No free LUT-RAM capable LAB for %zu columns (%d LABs free). Skip this shift-register",
                       candidate.size() + 2 * static_cast<size_t>(conversion.geometry().addr_width), sites->free_labs());
    ++pass->m_stats.rejected_sites;
    return;
  }
  const std::string path = vesk_get_mif_path(candidate.front().head, VESK_SHIFTREG_CONVERSION::next_mif_filename()).str();
  std::ofstream mif(path, std::ios::out | std::ios::trunc);
  // Columns must not name a file that was never written: skip the candidate
  // before anything is created.
  if (!mif) {
    vesk_print_message(2, "Cannot open memory-initialisation file %s. Skip this shift-register", path.c_str());
    // Only the first failure is kept: the file path when its folder exists, else the folder.
    if (pass->m_unwritable_path.empty()) {
      const std::string folder = FIO_PATH(path).directory();
      pass->m_unwritable_path = std::filesystem::is_directory(folder) ? path : folder;
    }
    ++pass->m_stats.rejected_file;
    return;
  }
  const bool converted = conversion.convert(path, mif);
  mif.close();
  // In the code shown, convert fails only for an enable from a hierarchy boundary.
  if (!converted) {
    ++pass->m_stats.rejected_family;
    return;
  }
  // Sites are claimed only after a successful conversion.
  if (sites) sites->take(memories, removed);
  ++pass->m_stats.converted;
  conversion.duplicate_address_columns(vesk_shiftreg_split_data_width);
  vesk_shiftreg_report_and_remove(pass, candidate, conversion.tail_to_column());
}
