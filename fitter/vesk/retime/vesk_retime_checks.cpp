// What the retiming step checks after a run, and the two helpers other
// subsystems share with it: the name test of retimed registers and the cell
// arc delays with the LUT delay floor taken from them.
#include <algorithm>
#include <cctype>
#include <climits>

#include "cdb/cdb_atom_node.h"
#include "fdi/fdi_timing_model.h"
#include "fmain/fmain_vpr_facade.h"
#include "h/vesk_design.h"
#include "hdb/hdb_instance_name.h"
#include "retime/vesk_retime.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

int vesk_rtm_lut_delay_floor = INT_MAX;

namespace {
[[noreturn]] void vesk_report_floating_atom(const CDB_ATOM_NODE* atom) {
  const std::string text = vesk_format("Atom: '%s' is floating.", VESK_DESIGN::Get()->get_node_hpath(atom).c_str());
  MSG_INTERNAL_ERROR::report(text.c_str(), "VESK", __FILE__, __LINE__);
}

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}
}  // namespace

std::vector<const CDB_ATOM_NODE*> VESK_RETIME::floating_atoms() const {
  if (strategy() != VESK_POST_QUENCH) return {};
  return VESK_DESIGN::Get()->floating_atoms();
}

void VESK_RETIME::check_floating_atoms() const {
  const std::vector<const CDB_ATOM_NODE*> floating = floating_atoms();
  if (!floating.empty()) vesk_report_floating_atom(floating.front());
}

bool vesk_atom_was_retimed(CDB_ATOM_NODE* atom) {
  if (!atom || !atom->is_ff()) return false;
  const std::string path = upper(atom->get_instance_name()->get_hpath_to_root());
  // The registers made at Post Quench carry "~LRTM", which "~RTM" alone misses.
  for (const char* part : {"~RTM", "~RTMUX", "~RTINV", "~LRTM"})
    if (path.find(part) != std::string::npos) return true;
  return false;
}

int vesk_get_cell_arc_delays(VESK_TDB_API* tdb, unsigned a, unsigned b, int out[8], bool other_order) {
  // Seconds by (edge, point), point-major as both sources give them.
  float seconds[8] = {};
  if (const FDI_TIMING_MODEL* model = tdb->m_fdi_timing_model.get()) {
    if (const FDI_CELL_DELAY* delay = model->get_lut_arc_delay(a, b))
      for (int p = 0; p < 2; ++p)
        for (int e = 0; e < 4; ++e) seconds[p * 4 + e] = delay->get_delay(e, p, 0);
  } else if (const FMAIN_VPR_FACADE* facade = VESK_DESIGN::Get()->m_facade) {
    facade->get_lut_arc_delays(a, b, seconds);
  }
  static constexpr int ORDER[2][4] = {{0, 2, 1, 3}, {3, 1, 2, 0}};
  for (int p = 0; p < 2; ++p)
    for (int k = 0; k < 4; ++k)
      out[p * 4 + k] = static_cast<int>(seconds[p * 4 + ORDER[other_order ? 1 : 0][k]] * 1e12f);
  return out[7];
}

void vesk_compute_lut_delay_floor(VESK_TDB_API* tdb) {
  if (vesk_rtm_lut_delay_floor != INT_MAX || !tdb) return;
  std::vector<int>& table = tdb->m_lut_input_delays;
  if (table.empty()) {
    table.resize(VESK_DESIGN::Get()->m_max_lut_inputs);
    for (size_t i = 0; i < table.size(); ++i) {
      int out[8];
      vesk_get_cell_arc_delays(tdb, static_cast<unsigned>(i), 1, out, false);
      table[i] = *std::max_element(out, out + 8);
    }
  }
  if (!table.empty()) vesk_rtm_lut_delay_floor = *std::min_element(table.begin(), table.end());
}
