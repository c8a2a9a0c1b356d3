// Atom creation, duplication and deletion.
#include <algorithm>
#include <set>

#include "amm/amm_atom_mod_utility.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_constraints_mgr.h"
#include "modify/vesk_ctree.h"
#include "timing/vesk_anno.h"
#include "modify/vesk_ctree_records.h"
#include "timing/vesk_tdb_api.h"
#include "fitcc/fitcc_design.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "cut/cut_lcell_util.h"
#include "modify/vesk_amu_mode.h"
#include "vcm/vcm.h"
#include "hdb/hdb_assignment.h"
#include "ztl/ztl_bool_vector.h"
#include "pti/pti_dem_misc.h"
#include "tdc/tdc_incr.h"
#include "util/vesk_message.h"

namespace {
// Physical implementations the host gives atoms made by the module.
constexpr int IMPL_NEW_LUT = 1;
constexpr int IMPL_NEW_REGISTER = 392;
constexpr int IMPL_CLOCK_ONLY_COPY = 401;
}  // namespace

// With a change manager the LUT is made by create_lut_vcm, which always keeps the model's location
// constraints; hence the assertion.
CDB_ATOM_NODE* VESK_AMU::create_lut(CDB_ATOM_NODE* model, const std::string& name,
                                    const CDB_LUTMASK& mask, bool copy_location_constraint) {
  if (m_vcm) {
    VESK_ASSERT(copy_location_constraint);
    return create_lut_vcm(model, name, mask);
  }
  CDB_ATOM_NODE* atom = m_amm_util->create_atom(CDB_ATOM_LCELL_COMB, DB_COMB_OUT, model, name.c_str());
  set_lutmask_impl(atom, vesk_six_input_mask(mask));
  CDB_ATOM_OTERM* comb_out = atom->get_output_term_by_type(DB_COMB_OUT);
  VESK_ASSERT(comb_out != nullptr);
  // Timing learns of the atom in one way only: recorded as new when tainting, or told at once
  // about its comb output. Without a timing database it is told nothing.
  if (tainting())
    m_tdb_api->record_new_atom(atom);
  else if (immediate_timing())
    m_tdb_api->notify_comb_out_changed(comb_out);
  m_fitcc_design->insert_atom(atom, true, true);
  if (copy_location_constraint) m_fitcc_design->copy_atom_location_constraints(model, atom, false, false);
  // Logged only once the atom is complete. delete_atom logs the same record type with the numbers
  // swapped.
  if (is_tracking_enabled()) add_change(new VESK_CTREE_ATOM_RECORD(atom, 0, 1));
  return atom;
}

CDB_ATOM_NODE* VESK_AMU::create_lut_vcm(CDB_ATOM_NODE* model, const std::string& name, const CDB_LUTMASK& mask) {
  CDB_ATOM_NODE* atom = m_vcm->create_atom(CDB_ATOM_LCELL_COMB, DB_COMB_OUT, model, name.c_str(), IMPL_NEW_LUT);
  int n = CUT_LCELL_UTIL::max_lutmask_inputs(VESK_DESIGN::Get()->get_family());
  // n is the family's maximum unless the mask declares fewer inputs. For example, a maximum of 6
  // and a 4-input mask give 4; a mask with 0 inputs or more than the maximum uses 6.
  if (mask.get_num_inputs() != 0 && mask.get_num_inputs() <= n) n = mask.get_num_inputs();
  // Only the inputs the function reads.
  for (int j = 0; j < n; ++j)
    if (!atom->get_input_term_by_type(DB_DATAA + j) && !mask.is_independent_of(j))
      atom->create_input_term(DB_DATAA + j);
  m_vcm->set_lutmask(atom, mask);
  // Each change-manager edit here ends this way, as do create_register_vcm and delete_atom_vcm.
  open_pending_window();
  return atom;
}

CDB_ATOM_NODE* VESK_AMU::create_register(CDB_ATOM_NODE* model, CDB_ATOM_ITERM* clk,
                                         CDB_ATOM_ITERM* ena, CDB_ATOM_ITERM* aclr,
                                         CDB_ATOM_ITERM* sclr, const std::string& name) {
  VESK_ASSERT(clk != nullptr);
  // The clock always comes first. Enable and the clears are added only when given and driven.
  std::vector<std::pair<int, CDB_ATOM_ITERM*>> port_map{{DB_CLOCK, clk}};
  for (auto [type, iterm] : {std::pair{DB_ENA, ena}, std::pair{DB_ACLR, aclr}, std::pair{DB_SCLR, sclr}})
    if (iterm && iterm->get_source(CDB_TRAVERSE::LOCAL)) port_map.emplace_back(type, iterm);
  // The tracking record is logged only on the direct path, as the change manager keeps its own
  // undo.
  if (m_vcm) return create_register_vcm(model, IMPL_NEW_REGISTER, port_map, name);
  CDB_ATOM_NODE* atom = create_register_direct(model, IMPL_NEW_REGISTER, port_map, name);
  if (is_tracking_enabled()) add_change(new VESK_CTREE_ATOM_RECORD(atom, 0, 1));
  return atom;
}

CDB_ATOM_NODE* VESK_AMU::duplicate_register(CDB_ATOM_NODE* model, const std::string& name,
                                            bool clock_only) {
  std::vector<std::pair<int, CDB_ATOM_ITERM*>> port_map;
  for (CDB_ATOM_ITERM* iterm : model->iterms()) {
    const int type = iterm->get_port_type();
    // Unconnected inputs and the data input are skipped; the data input is made separately by both
    // build paths. A clock-only copy keeps only clock inputs.
    if (!iterm->is_connected(false) || type == DB_DATA_IN || (clock_only && type != DB_CLOCK)) continue;
    auto it = std::find_if(port_map.begin(), port_map.end(), [type](const auto& e) { return e.first == type; });
    if (it != port_map.end())
      it->second = iterm;  // the last input of a port type wins
    else
      port_map.emplace_back(type, iterm);
  }
  // A clock-only copy gets its own implementation; a full copy keeps the model's.
  const int impl = clock_only ? IMPL_CLOCK_ONLY_COPY : model->get_physical_implementation();
  if (m_vcm) return create_register_vcm(model, impl, port_map, name);
  CDB_ATOM_NODE* atom = create_register_direct(model, impl, port_map, name);
  if (is_tracking_enabled()) add_change(new VESK_CTREE_ATOM_RECORD(atom, 0, 1));
  return atom;
}

CDB_ATOM_NODE* VESK_AMU::create_register_direct(CDB_ATOM_NODE* model, int impl,
                                                std::vector<std::pair<int, CDB_ATOM_ITERM*>>& port_map,
                                                const std::string& name) {
  // Sorting by port type fixes the order of connection, whatever order the caller built.
  std::sort(port_map.begin(), port_map.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  CDB_ATOM_NODE* atom = m_amm_util->create_atom(CDB_ATOM_FF, DB_REG_OUT, model, name.c_str());
  CDB_ATOM_OTERM* reg_out = atom->get_output_term_by_type(DB_REG_OUT);
  VESK_ASSERT(reg_out != nullptr);

  // The data input exists from the start, unconnected.
  VESK_CONNECTION d;
  d.oterm = reg_out;
  d.dst_atom = atom;
  d.dst_port_type = DB_DATA_IN;
  // Connecting and then disconnecting leaves the new register with a data-input terminal and no
  // driver.
  CDB_ATOM_ITERM* data_in = m_amm_util->connect(d);
  VESK_ASSERT(data_in != nullptr);
  m_amm_util->disconnect(data_in, nullptr);

  std::vector<std::pair<CDB_ATOM_ITERM*, CDB_ATOM_ITERM*>> driven;  // template, new input
  for (const auto& [type, template_iterm] : port_map) {
    VESK_CONNECTION c;
    m_amm_util->read_connection(template_iterm, c);
    // The template's destination is cleared but its driver fields are kept, so the new input joins
    // the same source.
    c.reset_destination(nullptr);
    c.dst_atom = atom;
    c.dst_port_type = static_cast<DB_INPUT_PORT_TYPE>(type);
    CDB_ATOM_ITERM* new_iterm = m_amm_util->connect(c);
    VESK_ASSERT(new_iterm != nullptr);
    // Same polarity as the template, so the copy computes the same function.
    new_iterm->set_inverted(template_iterm->is_inverted());
    new_iterm->set_global(template_iterm->get_global_type());
    // Only inputs that have a driver are passed to add_input_like below.
    if (c.oterm) driven.emplace_back(template_iterm, new_iterm);
  }
  atom->set_physical_implementation(impl);

  if (tainting()) {
    const CDB_ATOM_NODE* node = atom;
    VESK_ASSERT(node != nullptr && !node->is_clkbuf());
    m_tdb_api->record_new_atom(atom);
  } else if (immediate_timing()) {
    m_tdb_api->notify_comb_out_changed(reg_out);
    for (const auto& [template_iterm, new_iterm] : driven)
      m_tdb_api->m_tdc_incr->add_input_like(template_iterm, new_iterm);
  }
  // The model's clock edge delay is copied to the new register.
  if (m_tdb_api) m_tdb_api->set_clock_edge_delay(atom, m_tdb_api->get_clock_edge_delay(model), true);
  m_fitcc_design->insert_atom(atom, true, true);
  m_fitcc_design->copy_atom_location_constraints(model, atom, false, false);
  return atom;
}

CDB_ATOM_NODE* VESK_AMU::create_register_vcm(CDB_ATOM_NODE* model, int impl,
                                             std::vector<std::pair<int, CDB_ATOM_ITERM*>>& port_map,
                                             const std::string& name) {
  std::sort(port_map.begin(), port_map.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  CDB_ATOM_NODE* atom = m_vcm->create_atom(CDB_ATOM_FF, DB_REG_OUT, model, name.c_str(), impl);
  bool has_data_in = false;
  for (auto& [type, template_iterm] : port_map) {
    // The connection starts from the template's local driver. When there is none, has_driver is
    // false and polarity is left alone.
    VCM_CONNECTION connection(template_iterm->get_source(CDB_TRAVERSE::LOCAL), template_iterm);
    connection.set_dest(atom, template_iterm->get_port_type(), template_iterm->get_port_index());
    m_vcm->connect(connection);
    CDB_ATOM_ITERM* new_iterm =
        atom->get_input_term_by_type(template_iterm->get_port_type(), template_iterm->get_port_index());
    VESK_ASSERT(new_iterm != nullptr);
    // Set when any new input serves as the data input; otherwise one is created below.
    has_data_in |= new_iterm->is_used_as(DB_DATA_IN);
    if (connection.has_driver()) fix_copy_polarity(model, template_iterm, new_iterm);
  }
  // A clock-only copy still has a data input, unconnected.
  if (!has_data_in) atom->create_input_term(DB_DATA_IN);
  m_tdb_api->set_clock_edge_delay(atom, m_tdb_api->get_clock_edge_delay(model), true);
  open_pending_window();
  return atom;
}

void VESK_AMU::fix_copy_polarity(const CDB_ATOM_NODE* model, const CDB_ATOM_ITERM* template_iterm,
                                 CDB_ATOM_ITERM* new_iterm) {
  // An input read with another polarity than the template's is inverted, so
  // that the copy computes the same function.
  if (model->get_input_polarity(template_iterm->get_port_type()) !=
      new_iterm->get_my_node()->get_input_polarity(new_iterm->get_port_type()))
    new_iterm->invert();
}

CDB_ATOM_NODE* VESK_AMU::create_lutram(int address_width, int depth, int width, int slice,
                                       CDB_ATOM_NODE* model, const std::string& name, const char* file,
                                       const ZTL_BOOL_VECTOR& contents) {
  // No change-manager path exists for a LUT-RAM, and a column cannot be
  // taken back: no marker may be held.
  VESK_ASSERT(m_vcm == nullptr);
  VESK_ASSERT(!is_tracking_enabled());
  CDB_ATOM_NODE* atom = m_amm_util->create_atom(CDB_ATOM_LUTRAM, DB_LUTRAM_OUT, model, name.c_str());
  const CDB_ATOM_OTERM* reg_out = atom->get_output_term_by_type(DB_LUTRAM_OUT);
  VESK_ASSERT(reg_out != nullptr);

  // The slice's parameters, in the order the host expects them.
  m_amm_util->set_int_parameter(atom, 128, address_width);
  m_amm_util->set_int_parameter(atom, 38, 1);
  m_amm_util->set_int_parameter(atom, 130, 0);
  m_amm_util->set_int_parameter(atom, 129, slice);
  if (file) m_amm_util->set_string_parameter(atom, 1, file);
  m_amm_util->set_int_parameter(atom, 131, depth - 1);
  m_amm_util->set_int_parameter(atom, 126, depth);
  m_amm_util->set_instance_name_parameter(atom, 5, HDB_NAME_MGR::get_iname_id(model->get_instance_name()));
  m_amm_util->set_int_parameter(atom, 127, width);
  m_amm_util->set_enum_parameter(atom, 29, 2);
  ZTL_BOOL_VECTOR mode_bits(89);
  mode_bits.set(2, true);
  mode_bits.set(9, true);
  m_amm_util->set_bit_vector_parameter(atom, 0, mode_bits);
  m_amm_util->set_mem_contents_parameter(atom, 0, contents);
  m_amm_util->set_int_parameter(atom, 132, 1);

  // Ports without drivers.
  const CDB_ATOM_ITERM* ena = model->get_input_term_by_type(DB_ENA);
  // The two extra ports are added only when the model's enable input is driven.
  const bool write_enable = ena && ena->get_source(CDB_TRAVERSE::LOCAL);
  std::vector<std::pair<int, int>> ports{{DB_CLK0, 0}, {DB_CLK1, 0}};
  if (write_enable) ports.insert(ports.end(), {{41, 0}, {42, 0}});
  ports.insert(ports.end(), {{DB_RAM_DATA_IN, 0}, {173, 0}});
  for (int type : {DB_WRITE_ADDRESS, DB_READ_ADDRESS})
    for (int i = 0; i < address_width; ++i) ports.emplace_back(type, i);
  for (const auto& [type, index] : ports) {
    VESK_CONNECTION port;
    port.dst_atom = atom;
    port.dst_port_type = static_cast<DB_INPUT_PORT_TYPE>(type);
    port.dst_port_index = static_cast<uint16_t>(index);
    // Every listed port is tied to ground rather than left without a driver.
    port.gnd = true;
    m_amm_util->connect(port);
  }
  for (int type : {DB_CLK0, DB_CLK1}) atom->get_input_term_by_type(type)->set_global(0);

  m_fitcc_design->insert_atom(atom, true, true);
  m_fitcc_design->copy_atom_location_constraints(model, atom, false, false);
  int x = -1, y = -1;
  model->get_eplace_location(x, y);
  // The model must already have a placement, since the copy takes its BLE position.
  VESK_ASSERT(x != -1 && y != -1);
  // Only the BLE position: the model's location gid stays the model's; a
  // column gets a slot of its own when it is legalised.
  set_ble_location(atom, x, y);
  if (tainting()) {
    const CDB_ATOM_NODE* node = atom;
    VESK_ASSERT(node != nullptr && !node->is_clkbuf());
    m_tdb_api->record_new_atom(atom);
  }
  return atom;
}

void VESK_AMU::delete_atom(CDB_ATOM_NODE* atom) {
  // Every output must be free of local fanout; callers disconnect the loads first.
  for (const CDB_ATOM_OTERM* oterm : atom->oterms()) VESK_ASSERT(!oterm->has_fanout(CDB_TRAVERSE::LOCAL));
  if (m_vcm) {
    delete_atom_vcm(atom);
    return;
  }
  // Untracked deletion happens at once. Tracked deletion keeps the atom and only disconnects its
  // inputs, marks it and logs a record, so that it can be taken back. The destructor requires the
  // marked set to be empty.
  if (!is_tracking_enabled()) {
    delete_atom_now(atom);
    return;
  }
  disconnect_all_inputs(atom, atom->is_ff(), true);
  m_deleted_nodes.insert(atom);
  add_change(new VESK_CTREE_ATOM_RECORD(atom, 1, 0));
}

void VESK_AMU::forget_globals_of(const CDB_ATOM_NODE* atom) {
  for (CDB_ATOM_OTERM* oterm : atom->oterms()) m_oterm_global_types.erase(oterm);
  for (CDB_ATOM_ITERM* iterm : atom->iterms()) m_iterm_global_types.erase(iterm);
}

void VESK_AMU::delete_atom_vcm(CDB_ATOM_NODE* atom) {
  forget_globals_of(atom);
  m_vcm->delete_atom(atom);
  open_pending_window();
}

void VESK_AMU::delete_atom_now(CDB_ATOM_NODE* atom) {
  // The lab and ALE are read while the atom is still in place, and are used to refresh after
  // removal.
  const std::pair<int, int> lab_ale = ale_refresh_before(atom);
  forget_globals_of(atom);
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  design->veto_atom_routing_preservation(atom);
  disconnect_all_inputs(atom, false, false);
  if (tainting()) {
    m_tdb_api->record_modified_atom(atom);
  } else if (immediate_timing()) {
    // Delta annotation is cleared before the incremental engine deletes the atom.
    if (m_tdb_api->m_anno) m_tdb_api->m_anno->clear_input_deltas(atom);
    if (design->m_recompile_place_fixup) atom->clear_location();
    m_tdb_api->m_tdc_incr->delete_atom(atom);
  }
  m_fitcc_design->delete_atom_no_free(atom, false, true);
  // Pin rotation data is dropped here only when deletion does not go through the flag; the flagged
  // case is finished in the destructor.
  if (m_dem && !m_atom_delete_use_flag) PTI_DEM_MISC::delete_node_pin_rotation(atom);
  m_amm_util->delete_atom(atom, m_atom_delete_use_flag, false);
  ale_refresh_after(lab_ale);
}

// Collects the node and each of its terminals as targets. For every listed target, it takes the
// target out of each constraint and that constraint out of the target's set, then drops the
// target's entry.
void vesk_remove_atom_constraints(CDB_ATOM_NODE* node) {
  VESK_ASSERT(node);
  CDB_CONSTRAINTS_MGR* mgr = CDB_CONSTRAINTS_MGR::get(node->get_parent_netlist());
  std::vector<CDB_CONSTRAINT_TARGET> own{CDB_CONSTRAINT_TARGET::of(node)};
  for (const CDB_ATOM_ITERM* iterm : node->iterms()) own.push_back(CDB_CONSTRAINT_TARGET::of(iterm));
  for (const CDB_ATOM_OTERM* oterm : node->oterms()) own.push_back(CDB_CONSTRAINT_TARGET::of(oterm));
  auto& m_target_to_constraints = mgr->m_target_to_constraints;
  for (const CDB_CONSTRAINT_TARGET& target : own) {
    const auto listed = m_target_to_constraints.find(target);
    if (listed == m_target_to_constraints.end()) continue;
    // The loop walks a copy, because it erases from the set it was taken from.
    for (CDB_CONSTRAINT* constraint : std::set<CDB_CONSTRAINT*>(listed->second)) {
      std::set<CDB_CONSTRAINT_TARGET>& targets = constraint->get_targets();
      const auto itr = targets.find(target);
      VESK_ASSERT(itr!=targets.end());
      targets.erase(itr);
      const auto itr2 = m_target_to_constraints.find(target);
      VESK_ASSERT(itr2!=m_target_to_constraints.end());
      const size_t erased = itr2->second.erase(constraint);
      VESK_ASSERT(erased==1);
    }
    // After the loop the entry's set is empty, so removing the key loses nothing.
    m_target_to_constraints.erase(target);
  }
}
