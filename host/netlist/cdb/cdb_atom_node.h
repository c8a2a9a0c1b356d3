// An atom of the netlist.
//
// Atoms come from their netlist's arena (CDB_ATOM_NETLIST::create_node) with
// ids in creation order (prototypes outside any netlist from
// CDB_ATOM_FACTORY). The atom owns its terminals. Inputs sit in slots: the
// first get_ordered_input_count() slots are the ordered inputs, one per
// ordered port type of the atom's kind (may be empty); the unordered fanin
// terminals follow. Outputs sit in slots too; iterms() / oterms() skip empty
// slots.
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_oterm.h"
#include "cdb/cdb_atom_parameters.h"
#include "cdb/cdb_lutmask.h"
#include "cdb/cdb_types.h"
#include "hdb/hdb_instance_name.h"
#include "zsym/zsym.h"
#include "ztl/ztl_hash_ops.h"

struct CDB_ATOM_NOTIFIER;

// Port types with a fixed input slot, per kind of atom, in slot order.
std::span<const DB_INPUT_PORT_TYPE> cdb_ordered_input_types(CDB_ATOM_BASIC_TYPE type);

// Steps over a vector of terminal slots, skipping empty ones.
template <class TERM>
class CDB_VALID_TERM_ITER {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = TERM*;
  using difference_type = std::ptrdiff_t;
  using pointer = TERM* const*;
  using reference = TERM* const&;
  using SLOT = typename std::vector<TERM*>::const_iterator;

  CDB_VALID_TERM_ITER() = default;
  CDB_VALID_TERM_ITER(SLOT it, SLOT end) : m_it(it), m_end(end) { skip(); }
  reference operator*() const { return *m_it; }
  CDB_VALID_TERM_ITER& operator++() {
    ++m_it;
    skip();
    return *this;
  }
  CDB_VALID_TERM_ITER operator++(int) {
    CDB_VALID_TERM_ITER old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CDB_VALID_TERM_ITER& other) const { return m_it == other.m_it; }

 private:
  void skip() {
    while (m_it != m_end && *m_it == nullptr) ++m_it;
  }
  SLOT m_it{};
  SLOT m_end{};
};
using CDB_ATOM_VALID_ITERM_ITER = CDB_VALID_TERM_ITER<CDB_ATOM_ITERM>;
using CDB_ATOM_VALID_OTERM_ITER = CDB_VALID_TERM_ITER<CDB_ATOM_OTERM>;

template <class ITER>
struct CDB_TERM_RANGE {
  ITER m_begin;
  ITER m_end;
  ITER begin() const { return m_begin; }
  ITER end() const { return m_end; }
};

class CDB_ATOM_NODE {
 public:
  CDB_ATOM_NODE(CDB_ATOM_NETLIST* parent, unsigned id, CDB_ATOM_BASIC_TYPE type,
                const std::string& name);
  ~CDB_ATOM_NODE();
  CDB_ATOM_NODE(const CDB_ATOM_NODE&) = delete;
  CDB_ATOM_NODE& operator=(const CDB_ATOM_NODE&) = delete;

  // Signals about atoms of every netlist, fired synchronously by each edit.
  static CDB_ATOM_NOTIFIER& get_notifier();

  // --- identity and kind
  unsigned get_id() const { return m_id; }
  CDB_ATOM_BASIC_TYPE get_basic_type() const { return m_type; }
  bool is_ff() const { return m_type == CDB_ATOM_FF; }
  bool is_lcell_comb() const { return m_type == CDB_ATOM_LCELL_COMB; }
  bool is_lutram() const { return m_type == CDB_ATOM_LUTRAM; }
  bool is_ram() const { return m_type == CDB_ATOM_RAM; }
  bool is_mac() const { return m_type == CDB_ATOM_MAC || m_type == CDB_ATOM_FP_MAC; }
  bool is_fp_mac() const { return m_type == CDB_ATOM_FP_MAC; }
  bool is_io_pad() const { return m_type == CDB_ATOM_IO_PAD; }
  bool is_port() const { return m_type == CDB_ATOM_PORT; }
  bool is_clkbuf() const { return m_type == CDB_ATOM_CLKBUF; }
  bool is_hier_node() const { return m_type == CDB_ATOM_HIER_NODE; }
  bool is_blackbox() const { return m_type == CDB_ATOM_BLACKBOX; }

  CDB_WYSIWYG_TYPE get_wysiwyg_type() const { return m_wysiwyg_type; }
  void set_wysiwyg_type(CDB_WYSIWYG_TYPE type) { m_wysiwyg_type = type; }
  bool is_modifiable() const { return m_modifiable; }
  void set_modifiable(bool modifiable) { m_modifiable = modifiable; }

  CDB_ATOM_NETLIST* get_parent_netlist() const { return m_parent; }
  // A black box's own netlist; null for other atoms until one is created.
  CDB_ATOM_NETLIST* get_child_netlist() const { return m_child.get(); }
  CDB_ATOM_NETLIST* create_child_netlist();

  // In the netlist: not deleted.
  bool is_alive() const { return m_alive; }
  // Deleted by flag and not released yet (CDB_ATOM_NETLIST::remove_flagged_nodes).
  bool is_flagged_for_removal() const { return m_flagged_for_removal; }

  // --- bits and implementation
  bool test_bit(int bit) const { return bit >= 0 && bit < 64 && ((m_bits >> bit) & 1u); }
  void set_bit(int bit, bool on);
  uint64_t get_bits() const { return m_bits; }
  // Flags beyond the bits (CDB_ATOM_FLAGS_ENUM), in ascending order.
  bool test_flag(int flag) const;
  void set_flag(int flag, bool on);
  const std::vector<int>& get_flags() const { return m_flags; }
  int get_physical_implementation() const { return m_physical_implementation; }
  void set_physical_implementation(int impl) { m_physical_implementation = impl; }

  // --- location
  // The gid of the place block or route element; CDB_ATOM_NO_LOCATION (-1) unplaced.
  unsigned get_location_index() const { return m_location; }
  int get_location_element() const { return m_location_element; }
  void set_location(unsigned gid, int element);
  void clear_location() { set_location(CDB_ATOM_NO_LOCATION, 0); }

  // Estimated placement (BLE) position; -1 when unset. Written directly by placers.
  float m_eplace_x = -1.0f;
  float m_eplace_y = -1.0f;
  void set_eplace_location(float x, float y) {
    m_eplace_x = x;
    m_eplace_y = y;
  }
  // The position truncated to ints; false when unset.
  bool get_eplace_location(int& x, int& y) const;

  // --- names
  const std::string& get_name() const { return m_name; }
  HDB_INSTANCE_NAME* get_instance_name() const { return m_instance_name.get(); }
  const std::string& get_string_hpath() const { return m_name; }

  // --- registers
  bool get_power_up_high() const { return m_power_up_high; }
  void set_power_up_high(bool high) { m_power_up_high = high; }
  // The atom implements a level-sensitive latch (cut_get_atom_latch_info).
  bool is_latch() const { return m_latch; }
  void set_latch(bool latch) { m_latch = latch; }
  // Whether an input of that port type can be inverted in the atom itself
  // (register control inputs).
  bool has_programmable_inversion(int input_type) const;
  // The polarity an input of that port type is read with: false for LUT data
  // inputs and a register's clear, true elsewhere.
  bool get_input_polarity(int input_type) const;

  // Whether a value entering at `iterm` can reach `oterm` through the atom,
  // as the arcs of its timing cell run: a LUT's carry and share inputs feed
  // its sum, carry and share outputs but not its combinational one; every
  // other input of any atom feeds every output. False for terminals of
  // another atom.
  bool iterm_feeds_oterm(const CDB_ATOM_ITERM* iterm, const CDB_ATOM_OTERM* oterm) const;

  // --- netlist writers
  // An output of that port type is left out of the atom's cell: the atom has
  // no terminal of that type.
  bool is_output_port_excluded(int output_type) const;
  // The atom has an output-enable port (22): I/O pads.
  bool has_output_enable() const { return is_io_pad(); }
  // Cone walks stop here: an I/O pad, or an atom with an I/O pad among its
  // drivers (fan-in) or its loads (fan-out), seen through hierarchy.
  bool is_fanin_stop() const;
  bool is_fanout_stop() const;

  // --- parameters and data
  CDB_ATOM_PARAMETERS& get_parameters() { return m_parameters; }
  const CDB_ATOM_PARAMETERS& get_parameters() const { return m_parameters; }

  // --- LUT mask (the CUT_LCELL_UTIL functions are the public face)
  const CDB_LUTMASK& get_lutmask() const { return m_lutmask; }
  // Tells the notifier's subscribers when the mask changes.
  void set_lutmask(const CDB_LUTMASK& mask);

  // --- input terminals
  CDB_TERM_RANGE<CDB_ATOM_VALID_ITERM_ITER> iterms() const {
    return {{m_inputs.begin(), m_inputs.end()}, {m_inputs.end(), m_inputs.end()}};
  }
  int get_input_count() const { return static_cast<int>(m_inputs.size()); }
  CDB_ATOM_ITERM* get_input(int slot) const;
  int get_ordered_input_count() const { return m_ordered_input_count; }
  int get_ordered_input_type_count() const { return m_ordered_input_count; }
  // Position of an ordered port type; get_ordered_input_type_count() when the
  // type is not ordered on this kind of atom.
  int get_ordered_input_position(int type) const;

  CDB_ATOM_ITERM* get_input_term_by_type(int type, unsigned index = 0) const;
  // By port symbol (input port namespace); null for a symbol of another namespace.
  CDB_ATOM_ITERM* get_input_term_by_type(ZSYM port, unsigned index = 0) const;
  // Creates a terminal of that type and index and attaches it: in its ordered
  // slot when it has one, else as an unordered fanin terminal.
  CDB_ATOM_ITERM* create_input_term(int type, unsigned index = 0);
  // Attaches `term` as the input (type, index); a terminal of this atom moves.
  void set_input_term_by_type(CDB_ATOM_ITERM* term, int type, unsigned index = 0);
  // Puts `term` in an ordered slot. With null the slot's terminal is detached
  // and the caller owns it.
  void set_ordered_input_term(CDB_ATOM_ITERM* term, int slot);
  void insert_unordered_fanin_term(CDB_ATOM_ITERM* term, unsigned index = 0);
  // Detaches an input terminal that is on no net (undoing its creation); the
  // caller owns it, so pointers to it stay valid while it is kept.
  std::unique_ptr<CDB_ATOM_ITERM> take_input_term(CDB_ATOM_ITERM* term);

  // --- output terminals
  CDB_TERM_RANGE<CDB_ATOM_VALID_OTERM_ITER> oterms() const {
    return {{m_outputs.begin(), m_outputs.end()}, {m_outputs.end(), m_outputs.end()}};
  }
  int get_output_count() const { return static_cast<int>(m_outputs.size()); }
  CDB_ATOM_OTERM* get_output(int slot) const;
  CDB_ATOM_OTERM* get_output_term_by_type(int type, unsigned index = 0) const;
  CDB_ATOM_OTERM* get_output_term_by_type(ZSYM port, unsigned index = 0) const;
  // The only output terminal; null when there are none or several.
  CDB_ATOM_OTERM* get_single_oterm() const;
  // The output the atom's function is read at: a register's output, a LUT's
  // combinational (else sum) output, the single output of another atom.
  CDB_ATOM_OTERM* get_data_oterm() const;
  CDB_ATOM_OTERM* create_output_term(int type, unsigned index = 0);

  // --- connectivity
  // Connected inputs (through hierarchy when flatten).
  int get_number_of_fanin(bool flatten = false) const;
  // Loads over all outputs on this level.
  int get_number_of_fanout() const;
  bool has_fanout(int traversal = CDB_TRAVERSE::LOCAL) const;

 private:
  friend class CDB_ATOM_NETLIST;
  friend class CDB_ATOM_ITERM;
  friend class CDB_ATOM_OTERM;

  void place_input(CDB_ATOM_ITERM* term, int type, unsigned index);
  void attach_input(CDB_ATOM_ITERM* term, int slot);
  void detach_input(CDB_ATOM_ITERM* term);

  CDB_ATOM_NETLIST* m_parent;
  unsigned m_id;
  CDB_ATOM_BASIC_TYPE m_type;
  CDB_WYSIWYG_TYPE m_wysiwyg_type;
  bool m_modifiable = true;
  bool m_alive = true;
  bool m_flagged_for_removal = false;
  bool m_deleted_with_owner = false;  // went with its black box
  uint64_t m_bits = 0;
  std::vector<int> m_flags;  // sorted
  int m_physical_implementation = 0;
  unsigned m_location = CDB_ATOM_NO_LOCATION;
  int m_location_element = 0;
  std::string m_name;
  std::unique_ptr<HDB_INSTANCE_NAME> m_instance_name;
  CDB_LUTMASK m_lutmask;
  bool m_power_up_high = false;
  bool m_latch = false;
  CDB_ATOM_PARAMETERS m_parameters;
  int m_ordered_input_count;
  std::vector<CDB_ATOM_ITERM*> m_inputs;   // owned
  std::vector<CDB_ATOM_OTERM*> m_outputs;  // owned
  std::unique_ptr<CDB_ATOM_NETLIST> m_child;
  // Node list of the parent netlist, in id order.
  CDB_ATOM_NODE* m_prev_in_list = nullptr;
  CDB_ATOM_NODE* m_next_in_list = nullptr;
};

// Ports, hierarchy nodes and the black boxes that hold a netlist only
// connect levels of the hierarchy.
inline bool cdb_is_hierarchical(const CDB_ATOM_NODE* node) {
  return node->is_port() || node->is_hier_node() || (node->is_blackbox() && node->get_child_netlist());
}

// Open-addressing containers keyed by atoms hash by id, so that their order
// does not depend on addresses.
template <>
struct ZTL_OPS<CDB_ATOM_NODE*, void> {
  static uint32_t hash(const CDB_ATOM_NODE* atom) { return atom->get_id() * 37u; }
  static bool equal(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) { return a == b; }
};
template <>
struct ZTL_OPS<const CDB_ATOM_NODE*, void> : ZTL_OPS<CDB_ATOM_NODE*, void> {};
