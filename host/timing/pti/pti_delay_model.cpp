#include "pti/pti_delay_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "cdb/cdb_atom_node.h"
#include "dev/dmgr_utility.h"
#include "dev/dygr_lab_layout.h"
#include "dev/vimo_util.h"

namespace {
// LUT arcs follow the shape 245, 245, 151, 145, 86, 48 (pin A slowest).
constexpr PTI_FAMILY_DELAYS k_tables[] = {
    // family lut A..H                              tco tsu th carry dsp  ramco ramsu ramth base hop intra ded clkbuf io
    {15, {245, 245, 151, 145, 86, 48, 48, 48}, 110, 60, 40, 25, 900, 400, 90, 50, 70, 50, 80, 20, 40, 200},
    {28, {220, 220, 136, 130, 77, 43, 43, 43}, 95, 50, 35, 20, 780, 350, 80, 45, 60, 42, 70, 15, 35, 180},
    {48, {200, 200, 124, 119, 70, 40, 40, 40}, 85, 45, 30, 18, 700, 320, 70, 40, 55, 38, 65, 15, 30, 170},
    {50, {260, 260, 160, 154, 91, 51, 51, 51}, 120, 65, 45, 28, 950, 420, 95, 55, 75, 55, 85, 25, 45, 220},
};
constexpr PTI_FAMILY_DELAYS k_generic = {0, {245, 245, 151, 145, 86, 48, 48, 48}, 110, 60, 40, 25, 900, 400, 90, 50, 70, 50, 80, 20, 40, 200};

constexpr int k_lut_pin_entry[] = {30, 30, 20, 20, 10, 0};

// Input routing, pre-adder, multiplier, adder and accumulator, output
// routing; each row's segments add up to its family's dsp_arc.
constexpr PTI_DSP_DELAYS k_dsp_tables[] = {
    // family  segments 0..4               tco  tsu th
    {15, {70, 175, 380, 205, 70}, 150, 80, 45},
    {28, {60, 150, 330, 180, 60}, 130, 70, 40},
    {48, {55, 135, 295, 160, 55}, 115, 60, 35},
    {50, {75, 185, 400, 215, 75}, 160, 85, 50},
};
constexpr PTI_DSP_DELAYS k_dsp_generic = {0, {70, 175, 380, 205, 70}, 150, 80, 45};
}  // namespace

const PTI_DSP_DELAYS& pti_dsp_delays(int family) {
  for (const auto& t : k_dsp_tables)
    if (t.family == family) return t;
  return k_dsp_generic;
}

int pti_dsp_span(const PTI_DSP_DELAYS& d, int from, int to) {
  int sum = 0;
  for (int k = std::max(from + 1, 0); k <= std::min(to, PTI_DSP_OUTPUT_LEVEL); ++k) sum += d.segment[k];
  return sum;
}

const PTI_FAMILY_DELAYS& pti_family_delays(int family) {
  for (const auto& t : k_tables)
    if (t.family == family) return t;
  return k_generic;
}

namespace {
// Slot registers launch straight onto the routing: faster than an ALM
// register, the routing lines' and wires' fastest, the LAB-level control
// slots slowest.
struct SLOT_TCO {
  int family;
  int line;        // LEIM_VR and IO_LEIM_VR (281)
  int wire;        // H_VR, V_VR (283, 284)
  int write_back;  // LEIM_WB (3241)
  int lab_clear;   // LAB-level clear slot (643, type 0)
  int lab_enable;  // LAB-level enable slot (643, type 1)
};
constexpr SLOT_TCO k_slot_tcos[] = {
    {28, 66, 58, 70, 80, 84},
    {48, 60, 52, 64, 72, 76},
};

int g_alm_tco_override = 0;
int g_slot_tco_override = 0;

}  // namespace

int pti_slot_tco(int family, int kind, int lab_type) {
  const bool slot = kind == DEV_ELEMENT_LEIM_VR || kind == DEV_ELEMENT_H_VR || kind == DEV_ELEMENT_V_VR ||
                    kind == DEV_ELEMENT_LEIM_WB || lab_type == DYGR_LAB_VIMO_SCLR || lab_type == DYGR_LAB_VIMO_CEN;
  if (!slot) return 0;
  if (g_slot_tco_override > 0) return g_slot_tco_override;
  for (const SLOT_TCO& t : k_slot_tcos) {
    if (t.family != family) continue;
    if (kind == DEV_ELEMENT_LEIM_VR) return t.line;
    if (kind == DEV_ELEMENT_LEIM_WB) return t.write_back;
    if (kind != DEV_ELEMENT_LAB_REG) return t.wire;
    return lab_type == DYGR_LAB_VIMO_SCLR ? t.lab_clear : t.lab_enable;
  }
  return 0;
}

namespace {
// The slot's value for the register's site; 0 for an ALM site.
int slot_tco(int family, const CDB_ATOM_NODE* reg) {
  const int kind = reg->get_location_element();
  int lab_type = DYGR_LAB_VIMO_NONE;
  if (kind == DEV_ELEMENT_LAB_REG)
    if (const DEV_DEVICE* device = DMGR_UTILITY::get_current_device())
      lab_type = VIMO::UTIL(device).get_lab_vimo_type(reg->get_location_index());
  return pti_slot_tco(family, kind, lab_type);
}
}  // namespace

int pti_register_tco(const PTI_FAMILY_DELAYS& d, const CDB_ATOM_NODE* reg) {
  if (const int slot = slot_tco(d.family, reg)) return slot;
  return g_alm_tco_override > 0 ? g_alm_tco_override : d.tco;
}

namespace host_test {
REGISTER_TCO_OVERRIDE::REGISTER_TCO_OVERRIDE(int alm_tco, int slot_tco)
    : m_previous_alm(std::exchange(g_alm_tco_override, alm_tco)),
      m_previous_slot(std::exchange(g_slot_tco_override, slot_tco)) {}

REGISTER_TCO_OVERRIDE::~REGISTER_TCO_OVERRIDE() {
  g_alm_tco_override = m_previous_alm;
  g_slot_tco_override = m_previous_slot;
}
}  // namespace host_test

int pti_distance_delay(const PTI_FAMILY_DELAYS& d, int x1, int y1, int x2, int y2) {
  return d.ic_base + d.ic_per_hop * (std::abs(x2 - x1) + std::abs(y2 - y1));
}

int pti_lut_pin_entry_delay(int index) { return index >= 0 && index < 6 ? k_lut_pin_entry[index] : 0; }

int pti_min_of_max(int max_delay) { return max_delay * 4 / 5; }

int pti_scale_delay(int delay, double scale) { return static_cast<int>(std::lround(delay * scale)); }
