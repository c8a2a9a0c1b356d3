// Forward rescheduling into routing slots: the register behind a critical
// output moves past the first branching of its net, one register at the
// first slot of each branch.
#include "boost/range/size.hpp"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cdb/cdb_lutmask.h"
#include "cga/cga.h"
#include "dev/dev_family.h"
#include "dev/dmgr_utility.h"
#include "dev/dygr_place_info.h"
#include "dev/vimo_util.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "irtm/vesk_reschedulable.h"
#include "irtm/vesk_vimo_scheduling.h"
#include "place/place_db.h"
#include "util/vesk_message.h"
#include "vcm/vcm_types.h"

namespace {
// The "schfwd" LUT: the complement of its DATAE input.
CDB_LUTMASK inverter_mask() {
  CDB_LUTMASK mask = CDB_LUTMASK::imask(6, 4);
  mask.invert().invert_input(4);
  return mask;
}

// The LUT output (port type 9) of a modifiable combinational cell: one the
// change manager can invert through its mask.
bool can_invert_lut_output(const CDB_ATOM_OTERM* oterm) {
  const CDB_ATOM_NODE* atom = oterm->get_my_node();
  return atom && atom->is_lcell_comb() && atom->is_modifiable() && oterm->get_port_type() == DB_COMB_OUT;
}

void internal_error(const char* expression, int line) { MSG_INTERNAL_ERROR::report(expression, "VESK", __FILE__, line); }

// The free LUT site in the register's ALM half for an inverter in front of
// it; DEV_ILLEGAL_GLOBAL_ID when an atom holds it.
unsigned inverter_site(const CDB_ATOM_NODE* reg) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  const VESK_AMU* amu = VESK_AMU::Get();
  const unsigned reg_gid = reg->get_location_index();
  const char* site = "gid != DEV_ILLEGAL_GLOBAL_ID";
  if (static_cast<int>(reg_gid) < 0 ||
      VIMO::UTIL(DMGR_UTILITY::get_current_device()).is_lab_vimo(reg_gid, design->m_place_info))
    internal_error(site, __LINE__);
  const DYGR_PLACE_BLOCK* block = design->m_place_info->get_place_block(reg_gid);
  LAB::LAB_SUBLOCATION_INFO info{};
  if (!block || !amu->find_lab_sublocation(block->get_z(), info) || info.type != 0) internal_error(site, __LINE__);
  const VESK_AMU::SUBLOCATION_RANGE range = amu->lab_z_range(info.index, info.half, 1);
  if (boost::size(range) != 1) internal_error("boost::size(range) == 1", __LINE__);
  const auto [x, y] = PLACE_DB::get()->get_xy_from_gid(reg_gid);
  const unsigned gid = amu->sublocation_gid(x, y, range.front());
  if (gid == DEV_ILLEGAL_GLOBAL_ID) internal_error(site, __LINE__);
  return PLACE_DB::get()->get_atom(gid) ? DEV_ILLEGAL_GLOBAL_ID : gid;
}
}  // namespace

bool VESK_VIMO_SCHEDULING::reschedule_forward(CDB_ATOM_OTERM* q, std::vector<CDB_ATOM_NODE*>* created) {
  if (!vesk_is_reschedulable_ff_output(q, false) || !m_tree.build(q)) return false;
  VESK_DESIGN* design = VESK_DESIGN::Get();
  VESK_AMU* amu = VESK_AMU::Get();
  CDB_ATOM_NODE* reg = q->get_my_node();
  // The move rewires only the leaves of the tree. A load the router does not
  // reach (one beside the register in its half-ALE) would read the register's
  // data once it is bypassed: only the move across all loads may take it.
  for (const CDB_ATOM_ITERM* load : q->fanout(CDB_TRAVERSE::FLATTEN))
    if (!m_tree.has_leaf(load)) {
      vesk_print_message(m_msg_level, "Reschedule forward -- %s (%d): load %s has no routed hop",
                         reg->get_string_hpath().c_str(), static_cast<int>(reg->get_id()),
                         load->get_my_node()->get_string_hpath().c_str());
      return vesk_reschedule_forward_to_alm_ff(q, created);
    }
  bool high = false;
  const bool dont_care = vesk_get_power_up(reg, high);
  const bool vimo = design->is_vimo_reg(reg);
  // Slot registers on family 28 power up high or don't care: a register that
  // powers up low keeps its value by travelling inverted; a high one keeps
  // it as it is.
  const bool keep_power_up = !vimo && !dont_care && !high && design->get_family() == DEV_FAMILY_MORROWDALE;
  const std::vector<int> children = m_tree.get_children(m_tree.get_root());
  if (children.empty()) internal_error("!child_re_ids.empty()", __LINE__);
  const CDB_ATOM_NETLIST* netlist = reg->get_parent_netlist();
  std::vector<CDB_ATOM_ITERM*> to_invert;
  for (const int child : children) {
    if (m_tree.is_leaf(child)) return vesk_reschedule_forward_to_alm_ff(q, created);
    if (!vesk_slot_takes_register(reg, m_tree.get_gid(child))) return false;
    std::vector<int> leaves;
    m_tree.collect_leaves(child, leaves);
    for (const int leaf : leaves) {
      CDB_ATOM_ITERM* t = m_tree.get_iterm(leaf);
      const CDB_ATOM_OTERM* source = t->get_source(CDB_TRAVERSE::FLATTEN);
      if (t->get_my_node()->get_parent_netlist() != netlist || !source ||
          source->get_my_node()->get_parent_netlist() != netlist)
        return false;
      if (!keep_power_up) continue;
      if (!amu->can_invert_iterm(t) || !vesk_reschedule_may_modify(t->get_my_node(), false)) return false;
      to_invert.push_back(t);
    }
  }
  CDB_ATOM_ITERM* data = reg->get_input_term_by_type(DB_DATA_IN);
  m_reg = reg;
  m_crit = q;
  m_data_src = vimo ? data->get_source() : q;
  m_high = high;
  m_dont_care = dont_care;
  m_created = created;
  if (!to_invert.empty()) {
    // The registers in routing power up low: the value travels inverted
    // between the data path and the loads, so the register's defined
    // power-up is kept.
    if (!vesk_is_simple_ff(reg)) return false;
    CDB_ATOM_OTERM* source = data->get_source();
    if (source->has_fanout_exactly(1) && can_invert_lut_output(source)) {
      amu->invert_lut_output(source);
    } else {
      const unsigned gid = inverter_site(reg);
      if (gid == DEV_ILLEGAL_GLOBAL_ID) return false;
      CDB_ATOM_NODE* lut = amu->create_lut(reg, "schfwd", inverter_mask(), true);
      amu->set_gid(lut, gid, false);
      CDB_ATOM_OTERM* lut_out = lut->get_output_term_by_type(DB_COMB_OUT);
      VCM_CONNECTION old = amu->diconnect_iterm_vcm(data);
      VCM_CONNECTION in(source, nullptr);
      in.set_dest(lut, DB_DATAE, 0);
      in.set_inverted(old.is_inverted());
      amu->connect_iterm_vcm(in);
      amu->connect_iterm_vcm(VCM_CONNECTION(lut_out, data));
    }
    for (CDB_ATOM_ITERM* t : to_invert) amu->invert_iterm(t);
    m_high = !m_high;
    vesk_print_message(2, "Schedule forward Fixed Power up -- %s (%d) -- %s",
                       design->get_location_name(static_cast<int>(reg->get_location_index())).c_str(),
                       static_cast<int>(reg->get_id()), reg->get_string_hpath().c_str());
  }
  for (size_t k = children.size() - 1; k >= 1; --k) schedule_into_child(children[k]);
  if (vimo) {
    amu->set_gid(reg, m_tree.get_gid(children.front()), true);
    if (created) created->push_back(reg);
  } else {
    schedule_into_child(children.front());
    amu->set_bool_parameter(reg, CGA_BOOL_DATA_FF_BYPASS, true, false);
  }
  return true;
}

void VESK_VIMO_SCHEDULING::schedule_into_child(int hop) {
  if (m_tree.is_leaf(hop) || m_tree.is_root(hop)) internal_error("!is_leaf(re_id) && !is_root(re_id)", __LINE__);
  VESK_AMU* amu = VESK_AMU::Get();
  CDB_ATOM_OTERM* q = vesk_create_vimo_register_at(m_reg, m_tree.get_gid(hop));
  std::vector<int> leaves;
  m_tree.collect_leaves(hop, leaves);
  for (const int leaf : leaves) {
    CDB_ATOM_ITERM* t = m_tree.get_iterm(leaf);
    if (t->get_source(CDB_TRAVERSE::FLATTEN) != m_crit) internal_error("dst_iterm->get_source() == crit_oterm", __LINE__);
    vesk_move_load(t, q);
  }
  CDB_ATOM_NODE* copy = q->get_my_node();
  VCM_CONNECTION connection(m_data_src, nullptr);
  connection.set_dest(copy, DB_DATA_IN, 0);
  if (m_data_src != m_crit) connection.set_inverted(m_reg->get_input_term_by_type(DB_DATA_IN)->is_inverted());
  amu->connect_iterm_vcm(connection);
  amu->set_power_up_vcm(copy, m_high, m_dont_care);
  if (m_created) m_created->push_back(copy);
}
