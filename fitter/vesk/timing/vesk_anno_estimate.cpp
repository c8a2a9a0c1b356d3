// Connection-delay estimation through the host's estimator, which asks the
// callbacks below about the connection before it looks anything up itself.
#include <cmath>
#include <vector>

#include "cdb/cdb_atom_node.h"
#include "csu/csu_table_timing_model.h"
#include "timing/vesk_anno.h"
#include "cfg/cfg.h"
#include "dev/dev_family.h"
#include "diag/vesk_unit.h"
#include "h/vesk_design.h"
#include "lblk/lblk_ale.h"
#include "h/vesk_strategy.h"
#include "place/lab_manager.h"
#include "pti/pti_dem.h"
#include "pti/pti_dem_misc.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

namespace {
// The module's answers for one estimate.
class VESK_DEM_CALLBACKS : public PTI_DEM::CONNECTION_CALLBACKS {
 public:
  // The constructor takes x1, x2, y1, y2 in that order, unlike get_positions; the caller passes
  // its arguments in the same order.
  VESK_DEM_CALLBACKS(short x1, short x2, short y1, short y2) : m_x1(x1), m_x2(x2), m_y1(y1), m_y2(y2) {}
  bool get_positions(short& x1, short& y1, short& x2, short& y2) override {
    x1 = m_x1;
    y1 = m_y1;
    x2 = m_x2;
    y2 = m_y2;
    return true;
  }
  // Subpositions are always zero, and the two trailing arguments are ignored.
  bool get_positions_and_subpositions(short& x1, short& y1, short& z1, short& x2, short& y2, short& z2, int,
                                      int) override {
    get_positions(x1, y1, x2, y2);
    z1 = 0;
    z2 = 0;
    return true;
  }
  bool get_is_dedicated(bool& dedicated) override {
    dedicated = m_dedicated;
    return true;
  }
  bool get_same_kind(int& same) override {
    // Returning false gives no answer, so the estimator decides for itself; 1 maps to true and 0
    // to false.
    if (m_same_kind == -1) return false;
    same = m_same_kind == 1;
    return true;
  }
  bool get_input_pin(int& port) override {
    port = m_input_pin;
    return true;
  }

  short m_x1, m_x2, m_y1, m_y2;
  bool m_dedicated = false;
  int m_same_kind = -1;  // -1 no answer, 0 false
  int m_input_pin = DB_INPUT_PORT_TYPE_NONE;
};

// Rounds half up for non-negative values: 3.5 gives 4 and 3.49 gives 3.
int round_position(float value) { return static_cast<int>(value + 0.5f); }

// Seconds to rounded picoseconds: 1.234e-10 s gives 123.
int to_ps(float seconds) { return static_cast<int>(roundf(seconds * 1e12f)); }

bool equal_positions(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) {
  return a->m_eplace_x == b->m_eplace_x && a->m_eplace_y == b->m_eplace_y;
}

// The host's rule, which its commit writes and its timing reads: the LUT of
// the register's own half-ALE drives the data input. It is known where the
// atoms sit: a hint that puts either end in another LAB or ALE (a candidate
// place) gives an ordinary connection.
bool dedicated_where_hinted(const VESK_DELAY_HINT& hint, const CDB_ATOM_NODE* src, const CDB_ATOM_NODE* sink,
                            const FMAIN_LAB_MANAGER* labs) {
  if (hint.no_lut_check || !labs || !labs->has_dedicated_path(hint.iterm)) return false;
  // An end with no hinted LAB counts as sitting where it is. Otherwise its LAB and ALE must both
  // match the hint: hint LAB 7, ALE 2 against an atom in LAB 7, ALE 3 gives false.
  const auto sits_as_hinted = [labs](const CDB_ATOM_NODE* atom, int hint_lab, int hint_ale) {
    int ale = -1;
    const int lab = labs->lab_of_atom(atom, &ale);
    return hint_lab < 0 || (hint_lab == lab && hint_ale == ale);
  };
  return sits_as_hinted(src, hint.src_lab, hint.src_ale) && sits_as_hinted(sink, hint.sink_lab, hint.sink_ale);
}

// Post Quench, inside one legal ALE on SOLBRIGHT: whether a register data
// input that does not take the dedicated path arrives through its
// synchronous-data pin instead.
void apply_ale_test(const VESK_DELAY_HINT& hint, const CDB_ATOM_NODE* sink, int family,
                    VESK_DEM_CALLBACKS& callbacks) {
  // The test needs both ends' LAB and ALE positions.
  if (hint.src_lab < 0 || hint.sink_lab < 0 || hint.src_ale < 0 || hint.sink_ale < 0) return;
  const CDB_ATOM_ITERM* iterm = hint.iterm;
  const bool data_into_register = family == DEV_FAMILY_SOLBRIGHT && sink->is_ff() && iterm->is_used_as(DB_DATA_IN);
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  FMAIN_LAB_MANAGER* labs = design->m_lab_mgr;
  if (!data_into_register || callbacks.m_dedicated || !labs) return;
  // The ALE state is refreshed before it is read, so legality and wire-LUT use reflect the current
  // contents.
  if (labs->ale_needs_update(hint.sink_lab, hint.sink_ale)) labs->update_ale(hint.sink_lab, hint.sink_ale);
  const LBLK_ALE* ale = labs->get_ale(hint.sink_lab, hint.sink_ale);
  if (!ale || !ale->is_legal()) return;
  if (!ale->can_ff_use_wirelut(iterm)) {
    callbacks.m_input_pin = DB_SDATA;
    return;
  }
  const CDB_ATOM_ITERM* sdata = sink->get_input_term_by_type(DB_SDATA);
  // A register whose synchronous-data input is already driven keeps the pin from the rotation.
  if (sdata && sdata->get_source()) return;
  int ale_index = -1, frag = -1;
  const int lab = labs->lab_of_atom(sink, &ale_index, &frag);
  const int frags = labs->num_frags_per_ale();
  const int half = frags / 2;
  const std::vector<CDB_ATOM_NODE*> slots = labs->lab_slots(lab);
  // Index of the first fragment in the other half of the same ALE. With 4 fragments, frag 1 gives
  // (1 + 2 - 1) % 4 = 2; with ALE index 3, the slot is 3 * 4 + 2 = 14.
  const size_t other = static_cast<size_t>(ale_index * frags + ((frag + half - frag % half) % frags));
  // The configuration switch forces the synchronous-data pin. Otherwise the pin is used when the
  // other half's slot is occupied and the register has no paired register.
  if (cfg_is_on("route_prefer_sdata_promotion", false) ||
      (other < slots.size() && slots[other] && !design->get_paired_register(sink)))
    callbacks.m_input_pin = DB_SDATA;
}
}  // namespace

const int* VESK_ANNO::cached_delay(const DELAY_KEY& key) const {
  const auto found = m_delay_cache.find(key);
  // The pointer points into the map's node and remains valid until that entry is erased.
  return found == m_delay_cache.end() ? nullptr : &found->second;
}

int VESK_ANNO::estimate_connection_delay(const VESK_DELAY_HINT& delay_hint, VESK_EDGE_DELAY& out) const {
  VESK_ASSERT(delay_hint.iterm);
  out = {};
  const CDB_ATOM_ITERM* iterm = delay_hint.iterm;
  const CDB_ATOM_OTERM* driver = iterm->get_source(CDB_TRAVERSE::FLATTEN);
  if (!driver) return 0;
  if (m_table_mode) return estimate_from_table(iterm, driver, out);
  // Without an estimator there is no estimate.
  if (!m_pti_dem) return 0;
  int x1 = delay_hint.x1, y1 = delay_hint.y1, x2 = delay_hint.x2, y2 = delay_hint.y2;
  // In unit-test mode, unknown coordinates become 0 so that the assertion below holds.
  if (VESK_UNIT::s_is_enabled)
    for (int* position : {&x1, &y1, &x2, &y2})
      if (*position == -1) *position = 0;
  VESK_ASSERT(x1 != -1 && y1 != -1 && x2 != -1 && y2 != -1);
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  // A known LAB replaces the terminal coordinates with the rounded LAB location, so a candidate
  // LAB is estimated at its own position and the cache key follows it.
  if (const FMAIN_LAB_MANAGER* labs = design ? design->m_lab_mgr : nullptr) {
    float fx = 0, fy = 0;
    if (delay_hint.src_lab != -1 && labs->get_lab_location(delay_hint.src_lab, fx, fy)) {
      x1 = round_position(fx);
      y1 = round_position(fy);
    }
    if (delay_hint.sink_lab != -1 && labs->get_lab_location(delay_hint.sink_lab, fx, fy)) {
      x2 = round_position(fx);
      y2 = round_position(fy);
    }
  }
  // A cache hit returns the same value in all four fields, whatever the annotation mode, without
  // asking the estimator.
  if (const int* cached = cached_delay({x1, y1, x2, y2})) {
    out = {*cached, *cached, *cached, *cached};
    return *cached;
  }
  VESK_DEM_CALLBACKS callbacks(static_cast<short>(x1), static_cast<short>(x2), static_cast<short>(y1),
                               static_cast<short>(y2));
  const CDB_ATOM_NODE* src = driver->get_my_node();
  const CDB_ATOM_NODE* sink = iterm->get_my_node();
  // Post Quench uses the saved pin rotation and the hint-based dedicated test. Other stages use
  // the rotated LUT input, and count a path as dedicated only after APL-BLE for a combinational
  // output into a data input at the same placement position.
  if (m_stage == VESK_POST_QUENCH) {
    callbacks.m_input_pin = PTI_DEM_MISC::get_saved_pin_rotation(iterm);
    callbacks.m_dedicated = dedicated_where_hinted(delay_hint, src, sink, design ? design->m_lab_mgr : nullptr);
    apply_ale_test(delay_hint, sink, m_family, callbacks);
  } else {
    callbacks.m_input_pin = PTI_DEM_MISC::get_rotated_lut_input(iterm, m_family);
    callbacks.m_dedicated = m_stage == VESK_POST_APL_BLE && equal_positions(src, sink) &&
                            driver->is_used_as(DB_COMB_OUT) && iterm->is_used_as(DB_DATA_IN);
    const bool both_logic = (src->is_lcell_comb() || src->is_ff()) && (sink->is_lcell_comb() || sink->is_ff());
    // Two logic ends leave the same-kind question unanswered; any other pair answers false.
    callbacks.m_same_kind = both_logic ? -1 : 0;
  }
  PTI_DEM::RESULT result;
  m_pti_dem->estimate(result, iterm, callbacks, -1);
  // The mean of the two max delays in picoseconds: 2.0e-10 s and 3.0e-10 s give 250.
  const int single = static_cast<int>(roundf((result.max_rise + result.max_fall) * 0.5f * 1e12f));
  // Rise/fall mode copies each max delay into the min delay of the same direction.
  if (m_anno_rf) {
    out.max_rise = out.min_rise = to_ps(result.max_rise);
    out.max_fall = out.min_fall = to_ps(result.max_fall);
  } else if (m_anno_4_delays) {
    out = {to_ps(result.max_rise), to_ps(result.min_rise), to_ps(result.max_fall), to_ps(result.min_fall)};
  } else {
    out = {single, single, single, single};
  }
  return single;
}

int VESK_ANNO::estimate_from_table(const CDB_ATOM_ITERM* iterm, const CDB_ATOM_OTERM* driver,
                                   VESK_EDGE_DELAY& out) const {
  const CDB_ATOM_NODE* sink = iterm->get_my_node();
  const CDB_ATOM_NODE* src = driver->get_my_node();
  if (!sink || !src) return 0;
  // The table is queried by the two atoms' basic types, the driver's usage and the sink port; the
  // one delay fills all four fields.
  CSU_IC_QUERY query{static_cast<uint16_t>(src->get_basic_type()), driver->get_any_usage_as(),
                     static_cast<uint16_t>(sink->get_basic_type()), iterm->get_port_type()};
  // Any port from DATAA to DATAF becomes DATAA plus m_lut_input; for example, 2 gives the port two
  // after DATAA.
  if (m_lut_input >= 0 && sink->is_lcell_comb() && query.sink_port >= DB_DATAA && query.sink_port <= DB_DATAF)
    query.sink_port = DB_DATAA + m_lut_input;
  const int delay = m_timing_model->get_ic_delay(query, 0).get_delay();
  out = {delay, delay, delay, delay};
  return delay;
}

int vesk_estimate_connection_delay(int x1, int y1, int x2, int y2, CDB_ATOM_ITERM* sink) {
  const VESK_ANNO* anno = VESK_DESIGN::Get()->m_tdb_api->m_anno.get();
  if (!anno) return 0;
  // The hint has no LAB positions, so the terminal coordinates given here are used as they are,
  // and only the single estimate is returned.
  VESK_DELAY_HINT hint;
  hint.x1 = x1;
  hint.y1 = y1;
  hint.x2 = x2;
  hint.y2 = y2;
  hint.iterm = sink;
  VESK_EDGE_DELAY delays;
  return anno->estimate_connection_delay(hint, delays);
}
