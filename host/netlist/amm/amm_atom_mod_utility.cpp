/*
 * Edits atom netlists for the modification library: creates, clones and deletes atoms, rewires
 * input terminals, and sets parameters and LUT masks. Each change calls edited(), and
 * set_edit_mode(true) ending a round that saw edits tells the environment the netlist was
 * modified. New names come from unique_name, which loads every existing atom name on first use and
 * then adds "~n" suffixes. Deletions can be deferred: flagged atoms go only when
 * finish_flagged_deletions runs over each netlist that received a flag.
 */
#include "amm/amm_atom_mod_utility.h"

#include <fmt/format.h>

#include "cdb/cdb_atom_netlist.h"
#include "cut/cut_lutram_util.h"
#include "fitcc/fitcc_env.h"
#include "msg/msg.h"
#include "ztl/ztl_bool_vector.h"

AMM_ATOM_MOD_UTILITY::AMM_ATOM_MOD_UTILITY(CDB_ATOM_NETLIST* netlist, FITCC_ENV& env)
    : m_netlist(netlist), m_env(env) {}

void AMM_ATOM_MOD_UTILITY::set_edit_mode(bool released) {
  // Only a release that closes an open round with edits reports a modification; the edited flag
  // resets either way, so each round reports only its own edits.
  if (released && m_editing && m_edited) m_env.indicate_that_atom_netlist_is_modified();
  m_editing = !released;
  m_edited = false;
}

std::string AMM_ATOM_MOD_UTILITY::unique_name(const std::string& wanted) {
  // Filled once from every node of the flattened netlist; after that the set grows only through
  // this method.
  if (m_names.empty())
    for (const CDB_ATOM_NODE* node : m_netlist->nodes(CDB_TRAVERSE::FLATTEN))
      m_names.insert(node->get_name());
  if (m_names.insert(wanted).second) return wanted;
  // Each wanted name goes on from the last number it was given: many copies
  // of one atom are named in linear time, and a name taken already (by the
  // design or an earlier copy) is still skipped.
  int& last = m_last_suffix[wanted];
  std::string name;
  // Example: "r" taken and last at 0 tries "r~1"; if the design already has "r~1" it takes "r~2",
  // and the next request for "r" starts at "r~3".
  do name = fmt::format("{}~{}", wanted, ++last);
  while (!m_names.insert(name).second);
  return name;
}

CDB_ATOM_NODE* AMM_ATOM_MOD_UTILITY::create_atom(CDB_ATOM_BASIC_TYPE type,
                                                 DB_OUTPUT_PORT_TYPE out_type,
                                                 const CDB_ATOM_NODE* model, const char* name) {
  const std::string suffix = name ? name : "";
  // With a model the name is "<model>~<name>" and the atom joins the model's netlist; without one,
  // the name alone in this utility's netlist. A null name counts as empty, so model "a" asks for
  // "a~".
  const std::string wanted = model ? model->get_name() + "~" + suffix : suffix;
  CDB_ATOM_NETLIST* netlist = model ? model->get_parent_netlist() : m_netlist;
  CDB_ATOM_NODE* atom = netlist->create_node(type, unique_name(wanted));
  // Only the one output terminal is made; inputs come later, through connect.
  atom->create_output_term(out_type);
  edited();
  return atom;
}

void AMM_ATOM_MOD_UTILITY::delete_atom(CDB_ATOM_NODE* atom, bool use_flag, bool) {
  CDB_ATOM_NETLIST* netlist = atom->get_parent_netlist();
  // A flagged atom stays in its netlist until finish_flagged_deletions; the netlist is remembered
  // so that call reaches it.
  if (use_flag) {
    netlist->flag_for_removal(atom);
    m_flagged.insert(netlist);
  } else {
    netlist->delete_atom_now(atom);
  }
  edited();
}

void AMM_ATOM_MOD_UTILITY::finish_flagged_deletions() {
  // Each flagged netlist removes its nodes once; the set is cleared, so a second call does
  // nothing.
  for (CDB_ATOM_NETLIST* netlist : m_flagged) netlist->remove_flagged_nodes();
  m_flagged.clear();
}

void AMM_ATOM_MOD_UTILITY::read_connection(const CDB_ATOM_ITERM* iterm,
                                           AMM_CONNECTION& connection) const {
  // Reset first, so a terminal with no local source leaves the source fields at their defaults.
  connection = AMM_CONNECTION();
  if (CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::LOCAL)) {
    connection.src_atom = source->get_my_node();
    connection.src_port_type = source->get_port_type();
    // Port indexes and flags are narrowed to 16 bits.
    connection.src_port_index = static_cast<uint16_t>(source->get_port_index());
    connection.oterm = source;
  }
  connection.dst_atom = iterm->get_my_node();
  connection.dst_port_type = iterm->get_port_type();
  connection.dst_port_index = static_cast<uint16_t>(iterm->get_port_index());
  // Keeping the terminal lets connect reuse it instead of looking it up again.
  connection.iterm = const_cast<CDB_ATOM_ITERM*>(iterm);
  connection.vcc = iterm->is_logical_vcc();
  connection.gnd = iterm->is_logical_gnd();
  connection.flags = static_cast<uint16_t>(iterm->get_flags());
}

CDB_ATOM_ITERM* AMM_ATOM_MOD_UTILITY::connect(const AMM_CONNECTION& c) {
  CDB_ATOM_ITERM* iterm = c.iterm;
  // Without a stored terminal the destination port is found by type and index, and created if
  // absent.
  if (!iterm) {
    MSG_ASSERT(c.dst_atom != nullptr, "AMM");
    iterm = c.dst_atom->get_input_term_by_type(c.dst_port_type, c.dst_port_index);
    if (!iterm) iterm = c.dst_atom->create_input_term(c.dst_port_type, c.dst_port_index);
  }
  CDB_ATOM_OTERM* source = c.oterm;
  // A stored output terminal wins over the source atom and port fields.
  if (!source && c.src_atom) {
    source = c.src_atom->get_output_term_by_type(c.src_port_type, c.src_port_index);
    MSG_ASSERT(source != nullptr, "AMM");
  }
  // Only the inversion bit of the flags is applied; a constant is tied only when there is no
  // source, vcc taking precedence, and with neither the terminal is left as it was.
  if (source) {
    iterm->get_my_node()->get_parent_netlist()->connect(source, iterm);
    iterm->set_inverted(c.flags & CDB_ATOM_ITERM::FLAG_INVERTED);
  } else if (c.vcc || c.gnd) {
    iterm->tie_to_constant(c.vcc);
  }
  edited();
  return iterm;
}

void AMM_ATOM_MOD_UTILITY::disconnect(CDB_ATOM_ITERM* iterm, AMM_CONNECTION* old) {
  // The old connection is read before anything is cleared, so `old` keeps the source or constant
  // and can be passed back to connect.
  if (old) read_connection(iterm, *old);
  if (iterm->is_vcc_or_gnd()) {
    // A constant's level is its inversion; without the constant it is none.
    iterm->clear_constant();
    iterm->set_inverted(false);
  }
  iterm->get_my_node()->get_parent_netlist()->disconnect(iterm);
  edited();
}

void AMM_ATOM_MOD_UTILITY::change_sources(const std::vector<CDB_ATOM_ITERM*>& iterms,
                                          CDB_ATOM_OTERM* old_source, CDB_ATOM_OTERM* new_source,
                                          int) {
  for (CDB_ATOM_ITERM* iterm : iterms) {
    // Each terminal must be driven locally by old_source; the trailing int argument is ignored.
    MSG_ASSERT(iterm->get_source(CDB_TRAVERSE::LOCAL) == old_source, "AMM");
    iterm->get_my_node()->get_parent_netlist()->connect(new_source, iterm);
  }
  edited();
}

CDB_ATOM_NODE* AMM_ATOM_MOD_UTILITY::clone(CDB_ATOM_NODE* atom, const char* suffix) {
  CDB_ATOM_NETLIST* netlist = atom->get_parent_netlist();
  // The copy goes into the original's netlist under "<name>~<suffix>", made unique.
  CDB_ATOM_NODE* copy =
      netlist->create_node(atom->get_basic_type(), unique_name(atom->get_name() + "~" + suffix));
  copy->set_wysiwyg_type(atom->get_wysiwyg_type());
  // All 64 flag bits are checked; only set bits are written to the copy.
  for (int bit = 0; bit < 64; ++bit)
    if (atom->test_bit(bit)) copy->set_bit(bit, true);
  copy->set_physical_implementation(atom->get_physical_implementation());
  copy->set_latch(atom->is_latch());
  copy->set_power_up_high(atom->get_power_up_high());
  copy->set_lutmask(atom->get_lutmask());
  copy->get_parameters() = atom->get_parameters();
  copy->set_eplace_location(atom->m_eplace_x, atom->m_eplace_y);
  // Outputs are recreated unconnected: the copy drives nothing until loads are moved to it.
  for (const CDB_ATOM_OTERM* oterm : atom->oterms()) {
    CDB_ATOM_OTERM* out = copy->create_output_term(oterm->get_port_type(), oterm->get_port_index());
    out->clear_usages();
    for (auto usage : oterm->get_usages()) out->set_usage_as(usage);
    out->set_global(oterm->is_global());
  }
  for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
    CDB_ATOM_ITERM* in = copy->create_input_term(iterm->get_port_type(), iterm->get_port_index());
    in->clear_usages();
    for (auto usage : iterm->get_usages()) in->set_usage_as(usage);
    // Inputs share the original's sources or its constant; an input with neither stays open.
    // Global type, inversion and dedicated path are copied after the connection is made.
    if (CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::LOCAL))
      netlist->connect(source, in);
    else if (iterm->is_vcc_or_gnd())
      in->tie_to_constant(iterm->is_logical_vcc());
    in->set_global(iterm->get_global_type());
    in->set_inverted(iterm->is_inverted());
    in->set_dedicated_path(iterm->uses_dedicated_path());
  }
  edited();
  return copy;
}

bool AMM_ATOM_MOD_UTILITY::duplicate_atom(CDB_ATOM_NODE* atom, CDB_ATOM_NODE*& copy) {
  // Always succeeds; the copy is named "<name>~DUP".
  copy = clone(atom, "DUP");
  return true;
}

bool AMM_ATOM_MOD_UTILITY::move_loads(const std::vector<CDB_ATOM_ITERM*>& iterms,
                                      CDB_ATOM_OTERM* new_source, bool& deleted_oterm) {
  deleted_oterm = false;
  // Stops at the first terminal that fails; terminals before it stay moved.
  for (CDB_ATOM_ITERM* iterm : iterms)
    if (!change_source(iterm, new_source, deleted_oterm)) return false;
  return true;
}

bool AMM_ATOM_MOD_UTILITY::change_source(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* new_source,
                                         bool& deleted_oterm) {
  deleted_oterm = false;
  CDB_ATOM_NETLIST* netlist = iterm->get_my_node()->get_parent_netlist();
  // A null source or one in another netlist fails without changing anything.
  if (!new_source || new_source->get_my_node()->get_parent_netlist() != netlist) return false;
  netlist->connect(new_source, iterm);
  edited();
  return true;
}

void AMM_ATOM_MOD_UTILITY::set_enum_parameter(CDB_ATOM_NODE* atom, int id, int value) {
  // Enum, bool and instance-name values are all stored as int64_t.
  atom->get_parameters().set(CDB_PARAMETER_ENUM, id, int64_t{value});
  edited();
}

void AMM_ATOM_MOD_UTILITY::set_int_parameter(CDB_ATOM_NODE* atom, int id, int64_t value) {
  atom->get_parameters().set(CDB_PARAMETER_INT, id, value);
  edited();
}

void AMM_ATOM_MOD_UTILITY::set_bool_parameter(CDB_ATOM_NODE* atom, int id, bool value) {
  atom->get_parameters().set(CDB_PARAMETER_BOOL, id, int64_t{value});
  edited();
}

void AMM_ATOM_MOD_UTILITY::set_mem_contents_parameter(CDB_ATOM_NODE* atom, int id,
                                                      const ZTL_BOOL_VECTOR& contents) {
  atom->get_parameters().set(CDB_PARAMETER_MEMORY_CONTENTS, id, cut_encode_memory_contents(contents));
  edited();
}

void AMM_ATOM_MOD_UTILITY::set_bit_vector_parameter(CDB_ATOM_NODE* atom, int id,
                                                    const ZTL_BOOL_VECTOR& bits) {
  std::string text;
  // Written highest bit first: three bits with only bit 0 set give "001".
  for (uint32_t i = bits.size(); i-- > 0;) text += bits[i] ? '1' : '0';
  atom->get_parameters().set(CDB_PARAMETER_BIT_VECTOR, id, std::move(text));
  edited();
}

void AMM_ATOM_MOD_UTILITY::set_string_parameter(CDB_ATOM_NODE* atom, int id,
                                                const std::string& value) {
  atom->get_parameters().set(CDB_PARAMETER_STRING, id, value);
  edited();
}

void AMM_ATOM_MOD_UTILITY::set_instance_name_parameter(CDB_ATOM_NODE* atom, int id, int name_id) {
  atom->get_parameters().set(CDB_PARAMETER_INSTANCE_NAME, id, int64_t{name_id});
  edited();
}

void AMM_ATOM_MOD_UTILITY::set_lutmask(CDB_ATOM_NODE* atom, uint64_t mask, int, bool) {
  int inputs = atom->get_lutmask().get_num_inputs();
  // Keeps the atom's input count unless it is zero or the mask sets bits outside width_mask of it;
  // then the maximum input count is used. The last two arguments are ignored.
  if (inputs == 0 || (mask & ~CDB_LUTMASK::width_mask(inputs))) inputs = CDB_LUTMASK::max_num_inputs;
  atom->set_lutmask(CDB_LUTMASK(inputs, mask));
  edited();
}

bool AMM_ATOM_MOD_UTILITY::copy_atom(CDB_ATOM_NODE* atom, CDB_ATOM_NODE*& copy) {
  // Always succeeds; the copy is named "<name>~COPY".
  copy = clone(atom, "COPY");
  return true;
}

void AMM_ATOM_MOD_UTILITY::remove_atom_copy(CDB_ATOM_NODE* copy) {
  // Deleted at once, not flagged, and not counted as an edit.
  copy->get_parent_netlist()->delete_atom_now(copy);
}

CDB_ATOM_OTERM* AMM_ATOM_MOD_UTILITY::create_output_term(CDB_ATOM_NODE* atom,
                                                         DB_OUTPUT_PORT_TYPE type, unsigned index) {
  // An existing terminal is returned without counting an edit; only a new one marks the netlist
  // edited.
  if (CDB_ATOM_OTERM* existing = atom->get_output_term_by_type(type, index)) return existing;
  edited();
  return atom->create_output_term(type, index);
}
