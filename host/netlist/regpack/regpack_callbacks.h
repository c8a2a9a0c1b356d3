// The callback objects through which the register-packing engine edits the
// netlist and reports what it did. The engine never edits the netlist
// itself: every creation, connection and DSP setting goes through a
// NETLIST_MODIFIER, every change and refusal through a REPORTER.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cdb/cdb_types.h"

class RDB_FOLDER;

namespace REGPACK {

// Results of the packer operations. Codes are fixed: reports print them.
enum STATUS : int {
  STATUS_SUCCESS = 0,
  STATUS_BETTER_ESTIMATED_TIMING = 1,
  STATUS_CHAIN_OUT_ACCUMULATOR = 2,
  STATUS_CHAIN_OUT_ADDER = 3,
  STATUS_DONT_TOUCH = 4,
  STATUS_OTHER = 5,
  STATUS_HIGH_FMAX = 6,
  STATUS_INPUTS_INCONSISTENTLY_REGISTERED = 7,
  STATUS_INVERTED_INPUTS = 8,
  STATUS_MISMATCHED_CLEARS = 9,
  STATUS_MISMATCHED_CLOCKS = 10,
  STATUS_MISMATCHED_CLOCK_ENABLES = 11,
  STATUS_NO_CLOCKS = 12,
  STATUS_NOTHING_TO_UNPACK = 13,
  STATUS_OUTPUTS_INCONSISTENTLY_REGISTERED = 14,
  STATUS_SCAN_CHAIN = 15,
  STATUS_VCC_INPUT = 16,
  STATUS_NOT_CONNECTED_TO_LUTS = 17,
  STATUS_PREROUTED_CONNECTIONS = 18,
  STATUS_DISABLED_BY_USER = 19,
};

// What the engine tells its user. The engine's own slots print a debug
// line (message tag "REGPACK", level 2); the two "modified" slots do nothing.
class REPORTER {
 public:
  virtual ~REPORTER() = default;
  virtual void report_packing_failure_reason(CDB_ATOM_NODE* dsp, DB_OUTPUT_PORT_TYPE port, STATUS status);
  virtual void report_packing_failure_reason(CDB_ATOM_NODE* dsp, DB_INPUT_PORT_TYPE port, STATUS status);
  virtual void report_atom_about_to_be_deleted(CDB_ATOM_NODE* atom);
  virtual void report_modified_atom(CDB_ATOM_NODE* atom);
  virtual void report_duplicated_register(CDB_ATOM_NODE* atom);
  // A register the engine created for `port` of `dsp`.
  virtual void report_packed_register(CDB_ATOM_NODE* dsp, DB_OUTPUT_PORT_TYPE port, CDB_ATOM_NODE* reg);
  virtual void report_packed_register(CDB_ATOM_NODE* dsp, DB_INPUT_PORT_TYPE port, CDB_ATOM_NODE* reg);
  virtual void report_modified_atoms(const std::vector<CDB_ATOM_NODE*>& atoms);
};

// How print_dsp_report shapes its two tables.
class REPORT_CUSTOMIZATION {
 public:
  virtual ~REPORT_CUSTOMIZATION() = default;
  // The folder both tables go to; null prints nothing.
  virtual RDB_FOLDER* get_results_folder() = 0;
  virtual std::string get_details_table_name() = 0;
  virtual std::string get_summary_table_name() = 0;
  // Extra columns after the engine's own ("DSP", "Mode", "Registered Stages").
  virtual void add_details_column_headers(std::vector<std::string>& headers) = 0;
  // The extra cells of one DSP's row; `row` is the row's number from 0.
  virtual void add_details_cells(CDB_ATOM_NODE* dsp, int row, std::vector<std::string>& cells) = 0;
  // Rows after the engine's "Fixed point DSP blocks" row; `total` is the
  // number of DSPs listed.
  virtual void add_summary_rows(int total, std::vector<std::vector<std::string>>& rows) = 0;
};

// The netlist edits of one unpacking. `stage` arguments are the DSP's
// register stages (0 inputs, 1 and 2 pipeline); selections are the DSP's
// clock or clock-enable selections, 0 none, 1 to 3.
class NETLIST_MODIFIER {
 public:
  virtual ~NETLIST_MODIFIER() = default;
  // A register clocked by the source of `clock`, modelled on `model`.
  virtual CDB_ATOM_NODE* create_register(CDB_ATOM_NODE* model, CDB_ATOM_ITERM* clock, const char* name) = 0;
  // A LUT passing one input through; returns that input (of `port`, 12 to 17).
  virtual CDB_ATOM_ITERM* create_lut(CDB_ATOM_NODE* model, DB_INPUT_PORT_TYPE port, const char* name) = 0;
  // Places registers the engine put in front of DSP inputs / behind DSP
  // outputs; `terms` are the DSP terminals unpacked (inputs) or the loads
  // moved (outputs). False when some register is left unplaced. The
  // engine's own version gives each unplaced register the DSP's BLE position
  // when the DSP has one.
  virtual bool place_input_ffs(const std::vector<std::pair<CDB_ATOM_NODE*, CDB_ATOM_ITERM*>>& ffs,
                               const std::vector<CDB_ATOM_ITERM*>& terms);
  virtual bool place_output_ffs(const std::vector<std::pair<CDB_ATOM_NODE*, CDB_ATOM_OTERM*>>& ffs,
                                const std::vector<CDB_ATOM_ITERM*>& terms);
  virtual CDB_ATOM_ITERM* get_or_create_input_term(CDB_ATOM_NODE* atom, DB_INPUT_PORT_TYPE port, unsigned index) = 0;
  virtual CDB_ATOM_OTERM* get_or_create_output_term(CDB_ATOM_NODE* atom, DB_OUTPUT_PORT_TYPE port,
                                                    unsigned index) = 0;
  virtual void connect(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* sink) = 0;
  virtual void disconnect(CDB_ATOM_ITERM* sink) = 0;
  virtual void change_iterms_source(CDB_ATOM_OTERM* source, const std::vector<CDB_ATOM_ITERM*>& sinks) = 0;
  // Connects input (port, index) of `atom` to what drives `like`, inverted
  // when `invert` is set (a constant becomes the other constant).
  virtual void connect_like(CDB_ATOM_ITERM* like, CDB_ATOM_NODE* atom, DB_INPUT_PORT_TYPE port, unsigned index,
                            bool invert) = 0;
  virtual void set_input_port_clock(CDB_ATOM_NODE* dsp, int port, int clock, int stage) = 0;
  virtual void set_output_port_clock(CDB_ATOM_NODE* dsp, int port, int clock) = 0;
  virtual void set_input_port_clock_enable(CDB_ATOM_NODE* dsp, int port, int enable, int stage) = 0;
  virtual void set_output_port_clock_enable(CDB_ATOM_NODE* dsp, int port, int enable) = 0;
  virtual void set_clear_type(CDB_ATOM_NODE* dsp, int type) = 0;
};

}  // namespace REGPACK
