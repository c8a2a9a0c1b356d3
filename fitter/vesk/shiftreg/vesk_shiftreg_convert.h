// The conversion of one shift-register candidate into MLAB columns: one data
// column per bit chain and two address counters kept in columns of their own
// (write address d columns, read address d columns), all initialised from one
// memory-initialisation file. Each address column holds the table of the next
// address, so the read address steps by one per clock and the write address
// runs the depth ahead: every data column is a delay line of the depth.
//
// Direct (pre-route) edits only, with no marker held: nothing is undone.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "ztl/ztl_bool_vector.h"
#include "ztl/ztl_hash_lite.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class VESK_SHIFTREG;
struct VESK_SHIFTREG_CHAIN;

struct VESK_SHIFTREG_GEOMETRY {
  int orig_width = 0;      // bits
  int orig_depth = 0;      // delay of the line
  int addr_width = 0;      // d = ceil(log2(orig_depth))
  int mlab_width = 0;      // columns: data plus both counters
  int physical_depth = 0;  // 2^d words
};
VESK_SHIFTREG_GEOMETRY vesk_shiftreg_mlab_geometry(const std::vector<VESK_SHIFTREG_CHAIN>& candidate);

// The columns that share one set of address columns.
struct VESK_SHIFTREG_MLAB_GROUP {
  std::vector<CDB_ATOM_NODE*> waddr;
  std::vector<CDB_ATOM_NODE*> raddr;
  std::vector<CDB_ATOM_NODE*> data;
};

class VESK_SHIFTREG_CONVERSION {
 public:
  using PARTITION_RULE =
      std::function<std::optional<std::vector<std::vector<CDB_ATOM_NODE*>>>(const VESK_SHIFTREG_MLAB_GROUP&)>;
  // One bit vector per column, indexed by address.
  using CONTENTS = std::vector<ZTL_BOOL_VECTOR>;

  VESK_SHIFTREG_CONVERSION(VESK_SHIFTREG* pass, const std::vector<VESK_SHIFTREG_CHAIN>& candidate, int x, int y);

  // False when the candidate is skipped; true when the group was built.
  bool convert(const std::string& mif_path, std::ostream& mif_stream);
  // True when the group was split and address columns duplicated.
  bool duplicate_address_columns(const PARTITION_RULE& partition_rule);

  // The next "vesk_created_mif_<n>.mif" of the process.
  static std::string next_mif_filename();
  void fill_mif_content(CONTENTS& contents) const;
  // The file text of the contents.
  void write_mif(const CONTENTS& contents, std::ostream& out) const;

  const std::vector<VESK_SHIFTREG_MLAB_GROUP>& groups() const { return m_groups; }
  const ZTL_HASH_LITE<CDB_ATOM_NODE*, CDB_ATOM_NODE*>& tail_to_column() const { return m_tail_to_column; }
  const VESK_SHIFTREG_GEOMETRY& geometry() const { return m_geometry; }

 private:
  void create_mlab_columns(std::ostream& mif_stream);
  CDB_ATOM_NODE* create_column(int column, const std::string& name);
  CDB_ATOM_NODE* create_gnd_cell();
  void connect_address_columns(const VESK_SHIFTREG_MLAB_GROUP& group, CDB_ATOM_NODE* gnd);
  void connect_data_columns(const VESK_SHIFTREG_MLAB_GROUP& group);
  void connect_common(CDB_ATOM_NODE* column, const VESK_SHIFTREG_MLAB_GROUP& group);
  void connect_address_bits(CDB_ATOM_NODE* column, const VESK_SHIFTREG_MLAB_GROUP& group);
  // The column's data input from `model`, through a data-in register where
  // the family's columns have no write-data register.
  void connect_data_in(CDB_ATOM_NODE* column, int index, CDB_ATOM_NODE* model);
  CDB_ATOM_NODE* create_datain_register(CDB_ATOM_NODE* model, const std::string& name);
  void note_created(CDB_ATOM_NODE* atom);

  VESK_SHIFTREG* m_pass;
  const std::vector<VESK_SHIFTREG_CHAIN>& m_candidate;
  int m_x;
  int m_y;
  bool m_datain_registers;
  bool m_debug;
  VESK_SHIFTREG_GEOMETRY m_geometry;
  CDB_ATOM_OTERM* m_clk_source = nullptr;
  bool m_clk_inverted = false;
  int m_clk_global = 0;
  CDB_ATOM_OTERM* m_ena_source = nullptr;
  bool m_ena_inverted = false;
  std::string m_mif_path;
  CONTENTS m_contents;
  std::vector<VESK_SHIFTREG_MLAB_GROUP> m_groups;
  ZTL_HASH_LITE<CDB_ATOM_NODE*, CDB_ATOM_NODE*> m_tail_to_column;
};

// Converts one candidate at the target location: the file, the columns, the
// address duplication of wide candidates, the report and the removal of the
// replaced registers.
void vesk_shiftreg_convert_candidate(VESK_SHIFTREG* pass, const std::vector<VESK_SHIFTREG_CHAIN>& candidate, int x,
                                     int y);
// The data columns of each part of a candidate of `data_columns` bits: parts
// of at most `vesk_shiftreg_max_data_width` columns, one part when it fits.
std::vector<size_t> vesk_shiftreg_part_widths(size_t data_columns);
// The data-width split: parts of at most `vesk_shiftreg_max_data_width` columns.
std::optional<std::vector<std::vector<CDB_ATOM_NODE*>>> vesk_shiftreg_split_data_width(
    const VESK_SHIFTREG_MLAB_GROUP& group);
// The sink, disconnected first, from the driver; joins the driver's timing net.
void vesk_shiftreg_connect(CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm, bool inverted = false);
void vesk_shiftreg_connect_port(CDB_ATOM_NODE* sink_atom, int input_type, CDB_ATOM_NODE* source_atom,
                                int output_type);
