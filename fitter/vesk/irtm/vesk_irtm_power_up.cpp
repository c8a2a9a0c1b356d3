// Power-up legality of new slot registers: where slots only power up high
// (or don't care), a register that must power up low stores the inverted
// value instead, and the logic around it is inverted to match. Loads that
// cannot absorb an inversion get an inverter LUT placed near their driver.
#include <vector>

#include "apply/vesk_apply_post_route.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cdb/cdb_lutmask.h"
#include "amm/amm_atom_mod_ops.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "irtm/vesk_irtm_engine.h"
#include "irtm/vesk_irtm_init_state.h"
#include "irtm/vesk_irtm_log.h"
#include "irtm/vesk_irtm_repairs.h"
#include "irtm/vesk_irtm_util.h"
#include "place/place_db.h"
#include "vcm/vcm.h"

namespace {

using PORT_SET = ZTL_HASH_SET_LITE<CDB_ATOM_LOGICAL_PORT>;

// The LUT output of a LUT whose mask may be inverted.
bool is_invertible_lut_output(const CDB_ATOM_OTERM* oterm) {
  return oterm && oterm->get_port_type() == DB_COMB_OUT && util()->is_plain_lut(oterm->get_my_node());
}

void invert_lut_mask(CDB_ATOM_NODE* lut) { VESK_AMU::Get()->set_lutmask(lut, ~vesk_get_lutmask(lut)); }

}  // namespace

bool IRTM_ENGINE::check_power_up(IRTM_MOVE& move) {
  const int prefer = m_initial_state->prefer();
  if (prefer == IRTM_PU_DONT_CARE) return true;
  std::vector<CDB_ATOM_NODE*> flips;
  for (const unsigned id : move.m_created_atoms) {
    CDB_ATOM_NODE* atom = m_netlist->get_atom_by_id(id);
    if (!atom || !atom->is_ff() || !util()->is_vimo(atom)) continue;
    const int power_up = m_initial_state->get_power_up(atom);
    if (power_up != IRTM_PU_DONT_CARE && power_up != prefer) flips.push_back(atom);
  }
  if (fix_power_up(flips, move)) return true;
  move.fail(IRTM_POWER_UP_VIOLATION, CDB_ATOM_LOGICAL_PORT());
  return false;
}

bool IRTM_ENGINE::fix_power_up(const std::vector<CDB_ATOM_NODE*>& flips, IRTM_MOVE& move) {
  PORT_SET inputs, nets;
  for (const CDB_ATOM_NODE* atom : flips) {
    const CDB_ATOM_ITERM* data = atom->get_input_term_by_type(DB_DATA_IN);
    // A register flips as a load of its data net; without one it cannot.
    const CDB_ATOM_OTERM* source = data ? data->get_source(CDB_TRAVERSE::LOCAL) : nullptr;
    if (!source) return false;
    inputs.insert(CDB_ATOM_LOGICAL_PORT(data));
    nets.insert(CDB_ATOM_LOGICAL_PORT(atom->get_output_term_by_type(DB_REG_OUT)));
    nets.insert(CDB_ATOM_LOGICAL_PORT(source));
  }
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  for (const CDB_ATOM_LOGICAL_PORT& net : nets)
    if (!fix_power_up_net(design->get_oterm_of_logical_port(net), inputs, move)) return false;
  return true;
}

bool IRTM_ENGINE::fix_power_up_net(CDB_ATOM_OTERM* driver, const ZTL_HASH_SET_LITE<CDB_ATOM_LOGICAL_PORT>& inputs,
                                   IRTM_MOVE& move) {
  if (!driver) return false;
  std::vector<CDB_ATOM_ITERM*> fix, in_place, with_lut;
  for (CDB_ATOM_ITERM* load : driver->fanout(CDB_TRAVERSE::LOCAL)) {
    if (inputs.contains(CDB_ATOM_LOGICAL_PORT(load)))
      fix.push_back(load);
    else if (m_amu->can_invert_iterm(load))
      in_place.push_back(load);
    else
      with_lut.push_back(load);
  }
  CDB_ATOM_NODE* atom = driver->get_my_node();
  const CDB_ATOM_ITERM* own_data = atom->is_ff() ? atom->get_input_term_by_type(DB_DATA_IN) : nullptr;
  // The output of a register that flips already carries the inverted value:
  // its other loads are compensated and the registers to fix take it as it is.
  const bool flipped_q = driver->get_port_type() == DB_REG_OUT && own_data &&
                         inputs.contains(CDB_ATOM_LOGICAL_PORT(own_data));
  auto invert_at_inputs = [&] {
    if (fix.empty()) return;
    with_lut = fix;
    in_place.clear();
  };
  if (flipped_q) {
    // Compensate every other load, as the lists stand.
  } else if (with_lut.size() >= fix.size()) {
    invert_at_inputs();
  } else if (is_invertible_lut_output(driver)) {
    invert_lut_mask(atom);
  } else if (IRTM_FF* reg = find_ff(atom); reg && reg->is_bypassed() && !reg->has_lab_controls() &&
                                             reg->get_data_iterm(false)) {
    CDB_ATOM_ITERM* reg_data = reg->get_data_iterm(false);
    CDB_ATOM_OTERM* source = reg_data->get_source(CDB_TRAVERSE::LOCAL);
    if (source && source->get_number_of_local_fanouts() == 1 && is_invertible_lut_output(source))
      invert_lut_mask(source->get_my_node());
    else
      // The bypassed register passes its data through: an inverter in front
      // of it inverts the whole net.
      with_lut.push_back(reg_data);
  } else {
    invert_at_inputs();
  }
  for (CDB_ATOM_ITERM* load : in_place)
    if (!m_amu->invert_iterm(load)) return false;
  for (CDB_ATOM_ITERM* load : with_lut) {
    IRTM_PIN* pin = get_or_create_pin(CDB_ATOM_LOGICAL_PORT(load));
    if (!pin) return false;
    pin->m_kind = IRTM_WIRELUT;
    pin->m_scheduled_mask |= 1 << IRTM_WIRELUT;
    pin->m_repair = true;
    if (!insert_pin_lut(pin, move, true)) return false;
  }
  for (CDB_ATOM_ITERM* load : fix) {
    CDB_ATOM_NODE* reg = load->get_my_node();
    VESK_ASSERT(reg->is_ff());
    const int power_up = m_initial_state->get_power_up(reg);
    VESK_ASSERT(power_up != IRTM_PU_DONT_CARE);
    m_amu->set_power_up_vcm(reg, power_up == IRTM_PU_LOW, false);
  }
  return true;
}

bool IRTM_ENGINE::insert_pin_lut(IRTM_PIN* pin, IRTM_MOVE& move, bool invert) {
  VESK_DESIGN* design = VESK_DESIGN::Get();
  CDB_ATOM_ITERM* iterm = design->get_iterm_of_logical_port(pin->m_port);
  if (!iterm) return false;
  CDB_ATOM_NODE* atom = iterm->get_my_node();
  VESK_MOD_CHECK request;
  request.op = AMM_OP_ALM_CHANGE;
  if (!atom->is_modifiable() || design->cannot_modify_node(atom, request)) return false;
  CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::LOCAL);
  if (!source) return false;
  const PLACE_DB* place = PLACE_DB::get();
  const auto [pin_x, pin_y] = place->get_base_xy_from_atom(atom);
  const auto [src_x, src_y] = place->get_base_xy_from_atom(source->get_my_node());
  // The complement of the single-input mask is a buffer of that input.
  const int input = invert ? 4 : 0;
  CDB_LUTMASK mask = CDB_LUTMASK::imask(6, input).invert();
  if (invert) mask.invert_input(input);
  CDB_ATOM_NODE* lut = m_amu->create_lut(atom, "IRTM", mask, true);
  VCM_CONNECTION old_connection;
  {
    const VESK_DISCONNECT_FLAG_SCOPE keep_routing(true);
    old_connection = m_amu->diconnect_iterm_vcm(iterm);
  }
  VCM_CONNECTION into_lut(source, nullptr);
  into_lut.set_dest(lut, DB_DATAA + input, 0);
  m_amu->connect_iterm_vcm(into_lut);
  old_connection.set_source(lut->get_output_term_by_type(DB_COMB_OUT));
  m_amu->connect_iterm_vcm(old_connection);
  move.m_luts.push_back(lut);
  move.m_changed_pins.push_back(pin->m_port);
  m_hints.record_created_atom(lut);
  return irtm_place_near(lut, src_x, src_y, 2) || irtm_place_near(lut, pin_x, pin_y, 2);
}

std::vector<std::pair<int, int>> irtm_ring_positions(int x, int y, int r) {
  if (r == 0) return {{x, y}};
  std::vector<std::pair<int, int>> positions{{x + r, y}, {x + r, y + r}, {x, y + r}, {x - r, y + r},
                                             {x - r, y}, {x - r, y - r}, {x, y - r}, {x + r, y - r}};
  for (int j = 1; j < r; ++j) {
    positions.insert(positions.end(), {{x + r, y + j}, {x + r, y - j}, {x - j, y + r}, {x + j, y + r},
                                       {x - r, y + j}, {x - r, y - j}, {x - j, y - r}, {x + j, y - r}});
  }
  return positions;
}

bool irtm_place_near(CDB_ATOM_NODE* atom, int x, int y, int rings) {
  VESK_AMU* amu = VESK_AMU::Get();
  for (int r = 0; r < rings; ++r)
    for (const std::pair<int, int>& xy : irtm_ring_positions(x, y, r)) {
      // The host answers with the free site nearest to the point: only one
      // at the point itself counts.
      int distance = 0;
      const int gid = amu->m_vcm->find_location_at_xy(atom, xy, &distance);
      if (gid == -1 || distance != 0) continue;
      amu->set_gid(atom, static_cast<unsigned>(gid), false);
      irtm_print("     Assigned location centred (%d %d)  %s to (%d) %s", x, y,
                 util()->location_text(gid).c_str(), int(atom->get_id()), atom->get_string_hpath().c_str());
      return true;
    }
  return false;
}
