/*
 * Keeps an atom's input and output terminals in slot vectors and answers queries about its kind,
 * flags, polarity, timing arcs and I/O boundaries. Input terminals enter through place_input,
 * which chooses an ordered slot from cdb_ordered_input_types or an appended unordered position,
 * and then attach_input. detach_input reverses this: it blanks an ordered slot and erases an
 * unordered entry, so ordered positions never shift. The atom deletes every terminal in m_inputs
 * and m_outputs when it is destroyed. LUT mask edits fire the process-wide notifier synchronously.
 */
#include "cdb/cdb_atom_node.h"

#include <algorithm>
#include <span>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_notifier.h"
#include "cdb/cdb_block_ports.h"
#include "cdb/cdb_port_names.h"
#include "hdb/hdb_instance_name.h"
#include "msg/msg.h"

// Kinds without a table get an empty span, so their atoms have no ordered slots. Array order is
// slot order: on a LUT, DB_DATAC is slot 2.
std::span<const DB_INPUT_PORT_TYPE> cdb_ordered_input_types(CDB_ATOM_BASIC_TYPE type) {
  static constexpr DB_INPUT_PORT_TYPE LUT[] = {DB_DATAA, DB_DATAB, DB_DATAC, DB_DATAD, DB_DATAE,
                                               DB_DATAF, DB_DATAG, DB_DATAH, DB_CARRY_IN, DB_SHARE_IN};
  static constexpr DB_INPUT_PORT_TYPE FF[] = {
      DB_CLOCK, DB_DATA_IN, DB_ENA, DB_ACLR, DB_SCLR, DB_SDATA, DB_SLOAD, static_cast<DB_INPUT_PORT_TYPE>(680)};
  static constexpr DB_INPUT_PORT_TYPE LUTRAM[] = {DB_CLK0,
                                                  DB_CLK1,
                                                  static_cast<DB_INPUT_PORT_TYPE>(41),
                                                  static_cast<DB_INPUT_PORT_TYPE>(42),
                                                  DB_RAM_DATA_IN,
                                                  static_cast<DB_INPUT_PORT_TYPE>(173)};
  switch (type) {
    case CDB_ATOM_LCELL_COMB: return LUT;
    case CDB_ATOM_FF: return FF;
    case CDB_ATOM_LUTRAM: return LUTRAM;
    default: return {};
  }
}

// m_ordered_input_count is declared before m_inputs in the header, so it is already set when
// m_inputs starts with one null slot per ordered type (ten for a LUT, eight for a register). An
// empty name leaves the instance name null.
CDB_ATOM_NODE::CDB_ATOM_NODE(CDB_ATOM_NETLIST* parent, unsigned id, CDB_ATOM_BASIC_TYPE type,
                             const std::string& name)
    : m_parent(parent),
      m_id(id),
      m_type(type),
      m_wysiwyg_type(cdb_default_wysiwyg_type(type)),
      m_name(name),
      m_instance_name(name.empty() ? nullptr : std::make_unique<HDB_INSTANCE_NAME>(name)),
      m_ordered_input_count(static_cast<int>(cdb_ordered_input_types(type).size())),
      m_inputs(static_cast<size_t>(m_ordered_input_count), nullptr) {}

CDB_ATOM_NODE::~CDB_ATOM_NODE() {
  // The terminals must not come back to the slot vectors while they go.
  for (CDB_ATOM_ITERM* term : m_inputs)
    if (term) term->m_node = nullptr;
  for (CDB_ATOM_OTERM* term : m_outputs)
    if (term) term->m_node = nullptr;
  for (CDB_ATOM_ITERM* term : m_inputs) delete term;
  for (CDB_ATOM_OTERM* term : m_outputs) delete term;
}

// The assert allows only a black box that has no netlist yet, so an existing child is never
// replaced and destroyed; the child gets this atom as its owner.
CDB_ATOM_NETLIST* CDB_ATOM_NODE::create_child_netlist() {
  MSG_ASSERT(is_blackbox() && !m_child, "CDB");
  m_child.reset(new CDB_ATOM_NETLIST(this));
  return m_child.get();
}

// Bits 0..63 live in one uint64_t: set_bit(3, true) ORs in 0x8, and set_bit(3, false) masks it
// out. An out-of-range bit asserts here, while test_bit just answers false.
void CDB_ATOM_NODE::set_bit(int bit, bool on) {
  MSG_ASSERT(bit >= 0 && bit < 64, "CDB");
  const uint64_t mask = uint64_t{1} << bit;
  m_bits = on ? (m_bits | mask) : (m_bits & ~mask);
}

// Binary search is valid only because set_flag keeps m_flags sorted and free of duplicates.
bool CDB_ATOM_NODE::test_flag(int flag) const {
  return std::binary_search(m_flags.begin(), m_flags.end(), flag);
}

// lower_bound serves both as the lookup and as the insertion point that keeps the order. With
// {2,5}, set_flag(4, true) gives {2,4,5}; setting a present flag or clearing an absent one changes
// nothing.
void CDB_ATOM_NODE::set_flag(int flag, bool on) {
  auto it = std::lower_bound(m_flags.begin(), m_flags.end(), flag);
  const bool present = it != m_flags.end() && *it == flag;
  if (on && !present) m_flags.insert(it, flag);
  if (!on && present) m_flags.erase(it);
}

void CDB_ATOM_NODE::set_location(unsigned gid, int element) {
  m_location = gid;
  m_location_element = element;
}

// -1 in either coordinate counts as unset. The cast truncates toward zero, so 3.7 gives 3.
bool CDB_ATOM_NODE::get_eplace_location(int& x, int& y) const {
  if (m_eplace_x == -1.0f || m_eplace_y == -1.0f) return false;
  x = static_cast<int>(m_eplace_x);
  y = static_cast<int>(m_eplace_y);
  return true;
}

// Only the register's control inputs qualify; DB_DATA_IN and every input of a non-register give
// false.
bool CDB_ATOM_NODE::has_programmable_inversion(int input_type) const {
  if (!is_ff()) return false;
  switch (input_type) {
    case DB_ACLR:
    case DB_CLOCK:
    case DB_ENA:
    case DB_SCLR:
    case DB_SDATA:
    case DB_SLOAD: return true;
    default: return false;
  }
}

bool CDB_ATOM_NODE::get_input_polarity(int input_type) const {
  // The range test treats every port type whose value lies between DB_DATAA and DB_DATAH as a LUT
  // data input.
  if (is_lcell_comb() && input_type >= DB_DATAA && input_type <= DB_DATAH) return false;
  if (is_ff() && input_type == DB_ACLR) return false;
  return true;
}

// Linear scan over existing outputs; an atom without outputs reports every type as excluded.
bool CDB_ATOM_NODE::is_output_port_excluded(int output_type) const {
  for (const CDB_ATOM_OTERM* term : oterms())
    if (term->m_type == output_type) return false;
  return true;
}

// Carry-in to sum-out is true, while carry-in to comb-out is false; every other pairing of this
// atom's terminals is true.
bool CDB_ATOM_NODE::iterm_feeds_oterm(const CDB_ATOM_ITERM* iterm, const CDB_ATOM_OTERM* oterm) const {
  if (!iterm || !oterm || iterm->get_my_node() != this || oterm->get_my_node() != this) return false;
  const int in = iterm->get_port_type();
  if (is_lcell_comb() && (in == DB_CARRY_IN || in == DB_SHARE_IN))
    return oterm->get_port_type() != DB_COMB_OUT;
  return true;
}

void CDB_ATOM_NODE::set_lutmask(const CDB_LUTMASK& mask) {
  if (mask == m_lutmask) return;
  m_lutmask = mask;
  get_notifier().m_lutmask_changed(*this);
}

// Drivers are found through hierarchy (FLATTEN), so a pad behind a port still stops the walk. Only
// direct drivers are checked.
bool CDB_ATOM_NODE::is_fanin_stop() const {
  if (is_io_pad()) return true;
  for (const CDB_ATOM_ITERM* term : iterms()) {
    const CDB_ATOM_OTERM* source = term->get_source(CDB_TRAVERSE::FLATTEN);
    if (source && source->m_node->is_io_pad()) return true;
  }
  return false;
}

// Checks every load of every output through hierarchy, stopping at the first pad.
bool CDB_ATOM_NODE::is_fanout_stop() const {
  if (is_io_pad()) return true;
  for (const CDB_ATOM_OTERM* term : oterms())
    for (const CDB_ATOM_ITERM* load : term->fanout(CDB_TRAVERSE::FLATTEN))
      if (load->m_node->is_io_pad()) return true;
  return false;
}

// Slots cover ordered and unordered inputs; an out-of-range slot and an empty ordered slot both
// give null.
CDB_ATOM_ITERM* CDB_ATOM_NODE::get_input(int slot) const {
  return slot >= 0 && slot < get_input_count() ? m_inputs[static_cast<size_t>(slot)] : nullptr;
}

// std::find returns end for a missing type, so the result is the table size; on a register,
// DB_DATAA gives 8.
int CDB_ATOM_NODE::get_ordered_input_position(int type) const {
  const auto types = cdb_ordered_input_types(m_type);
  return static_cast<int>(std::find(types.begin(), types.end(), type) - types.begin());
}

// A linear scan over all slots that finds ordered and unordered terminals alike and skips empty
// slots.
CDB_ATOM_ITERM* CDB_ATOM_NODE::get_input_term_by_type(int type, unsigned index) const {
  for (CDB_ATOM_ITERM* term : m_inputs)
    if (term && term->m_type == type && term->m_index == index) return term;
  return nullptr;
}

// The max enumerator is the lookup's result for a symbol that names no input port.
CDB_ATOM_ITERM* CDB_ATOM_NODE::get_input_term_by_type(ZSYM port, unsigned index) const {
  const DB_INPUT_PORT_TYPE type = cdb_input_port_type_of(port);
  return type == dsym_get_max_enum<DB_INPUT_PORT_TYPE>() ? nullptr : get_input_term_by_type(type, index);
}

// The atom owns the new terminal; place_input asserts that (type, index) is not already taken.
CDB_ATOM_ITERM* CDB_ATOM_NODE::create_input_term(int type, unsigned index) {
  auto* term = new CDB_ATOM_ITERM(type, index);
  place_input(term, type, index);
  return term;
}

// Detaching first keeps the duplicate check in place_input from finding the terminal itself when
// its (type, index) is unchanged. A terminal of another atom is not detached here, and
// attach_input asserts that it has no node.
void CDB_ATOM_NODE::set_input_term_by_type(CDB_ATOM_ITERM* term, int type, unsigned index) {
  if (term->m_node == this) detach_input(term);
  place_input(term, type, index);
}

// The old terminal must have no driver; it is detached but not deleted. The new one takes the
// slot's type with index 0.
void CDB_ATOM_NODE::set_ordered_input_term(CDB_ATOM_ITERM* term, int slot) {
  MSG_ASSERT(slot >= 0 && slot < m_ordered_input_count, "CDB");
  if (CDB_ATOM_ITERM* old = m_inputs[static_cast<size_t>(slot)]) {
    MSG_ASSERT(!old->m_source, "CDB");
    detach_input(old);
  }
  if (!term) return;
  if (term->m_node == this) detach_input(term);
  term->m_type = cdb_ordered_input_types(m_type)[static_cast<size_t>(slot)];
  term->m_index = 0;
  attach_input(term, slot);
}

// Appended after every slot whatever its type, keeping its m_type. The duplicate check runs after
// detaching, so a terminal can be reinserted under its own (type, index).
void CDB_ATOM_NODE::insert_unordered_fanin_term(CDB_ATOM_ITERM* term, unsigned index) {
  if (term->m_node == this) detach_input(term);
  MSG_ASSERT(!get_input_term_by_type(term->m_type, index), "CDB");
  term->m_index = static_cast<uint16_t>(index);
  attach_input(term, -1);
}

// Only index 0 of an ordered type gets its slot. On a LUT, (DB_DATAB, 0) goes to slot 1, while
// (DB_DATAB, 1) and any type missing from the table (position == count) are appended.
void CDB_ATOM_NODE::place_input(CDB_ATOM_ITERM* term, int type, unsigned index) {
  MSG_ASSERT(!get_input_term_by_type(type, index), "CDB");
  term->m_type = static_cast<DB_INPUT_PORT_TYPE>(type);
  term->m_index = static_cast<uint16_t>(index);
  const int position = get_ordered_input_position(type);
  attach_input(term, position < m_ordered_input_count && index == 0 ? position : -1);
}

// slot -1 appends an unordered terminal.
void CDB_ATOM_NODE::attach_input(CDB_ATOM_ITERM* term, int slot) {
  // A terminal can belong to one atom only, so callers must detach it first.
  MSG_ASSERT(term->m_node == nullptr, "CDB");
  if (slot < 0)
    m_inputs.push_back(term);
  else
    m_inputs[static_cast<size_t>(slot)] = term;
  term->m_node = this;
}

// Asserts that the terminal belongs here and has no driver; from then on the returned pointer
// alone owns it.
std::unique_ptr<CDB_ATOM_ITERM> CDB_ATOM_NODE::take_input_term(CDB_ATOM_ITERM* term) {
  MSG_ASSERT(term->m_node == this && !term->m_source, "CDB");
  detach_input(term);
  return std::unique_ptr<CDB_ATOM_ITERM>(term);
}

// Ordered slots become null so that slot indices stay fixed. An unordered entry is erased, which
// moves later unordered terminals down by one and changes their get_input slots.
void CDB_ATOM_NODE::detach_input(CDB_ATOM_ITERM* term) {
  const auto it = std::find(m_inputs.begin(), m_inputs.end(), term);
  MSG_ASSERT(it != m_inputs.end(), "CDB");
  if (it - m_inputs.begin() < m_ordered_input_count)
    *it = nullptr;
  else
    m_inputs.erase(it);
  term->m_node = nullptr;
}

// A slot holds null after its output terminal is destroyed while still attached.
CDB_ATOM_OTERM* CDB_ATOM_NODE::get_output(int slot) const {
  return slot >= 0 && slot < get_output_count() ? m_outputs[static_cast<size_t>(slot)] : nullptr;
}

CDB_ATOM_OTERM* CDB_ATOM_NODE::get_output_term_by_type(int type, unsigned index) const {
  for (CDB_ATOM_OTERM* term : m_outputs)
    if (term && term->m_type == type && term->m_index == index) return term;
  return nullptr;
}

CDB_ATOM_OTERM* CDB_ATOM_NODE::get_output_term_by_type(ZSYM port, unsigned index) const {
  const DB_OUTPUT_PORT_TYPE type = cdb_output_port_type_of(port);
  return type == dsym_get_max_enum<DB_OUTPUT_PORT_TYPE>() ? nullptr : get_output_term_by_type(type, index);
}

// Returns null as soon as a second non-empty output shows up.
CDB_ATOM_OTERM* CDB_ATOM_NODE::get_single_oterm() const {
  CDB_ATOM_OTERM* single = nullptr;
  for (CDB_ATOM_OTERM* term : oterms()) {
    if (single) return nullptr;
    single = term;
  }
  return single;
}

// Lookups use index 0. A LUT falls back to its sum output only when it has no comb output.
CDB_ATOM_OTERM* CDB_ATOM_NODE::get_data_oterm() const {
  if (is_ff()) return get_output_term_by_type(DB_REG_OUT);
  if (is_lcell_comb()) {
    CDB_ATOM_OTERM* comb = get_output_term_by_type(DB_COMB_OUT);
    return comb ? comb : get_output_term_by_type(DB_SUM_OUT);
  }
  return get_single_oterm();
}

// Outputs have no ordered slots, so each new one is appended.
CDB_ATOM_OTERM* CDB_ATOM_NODE::create_output_term(int type, unsigned index) {
  MSG_ASSERT(!get_output_term_by_type(type, index), "CDB");
  auto* term = new CDB_ATOM_OTERM(type, index);
  term->m_node = this;
  m_outputs.push_back(term);
  return term;
}

// Each connected terminal adds the bool as 0 or 1.
int CDB_ATOM_NODE::get_number_of_fanin(bool flatten) const {
  int count = 0;
  for (const CDB_ATOM_ITERM* term : iterms()) count += term->is_connected(flatten);
  return count;
}

// Adds each output's local load counter; no hierarchy is walked.
int CDB_ATOM_NODE::get_number_of_fanout() const {
  int count = 0;
  for (const CDB_ATOM_OTERM* term : oterms()) count += term->m_fanout_count;
  return count;
}

// Stops at the first output with a load under the given traversal.
bool CDB_ATOM_NODE::has_fanout(int traversal) const {
  for (const CDB_ATOM_OTERM* term : oterms())
    if (term->has_fanout(traversal)) return true;
  return false;
}

// RAM, LUTRAM, MAC and FP MAC atoms.
bool cdb_has_index_numbered_ports(const CDB_ATOM_NODE* atom) {
  return atom->is_ram() || atom->is_lutram() || atom->is_mac();
}
