/*
 * Enumerates candidate grid positions for an atom around its critical sink. The constructor
 * records where the sink and the sources of the atom's relevant inputs sit, takes their bounding
 * box grown by one, clips it to the device and the location constraint, and sizes the walk. next
 * then hands out one position per call, counting with m_next. A box larger than m_limit is sampled
 * instead of walked, after the sink and source positions are given first.
 */
#include "dup/vesk_loc_scan.h"

#include <algorithm>
#include <cmath>

#include "cdb/cdb_atom_node.h"
#include "fitcc/fitcc_device.h"
#include "fitcc/fitcc_env.h"
#include "h/vesk_design.h"

VESK_LOC_SCAN::VESK_LOC_SCAN(CDB_ATOM_NODE* atom, CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* critical_sink)
    : m_atom(atom), m_oterm(oterm), m_sink(critical_sink) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  // Returning here leaves m_x_min at -1, which makes next return false at once.
  if (!m_sink || !design->get_iterm_location(m_sink, m_sink_x, m_sink_y)) return;
  for (CDB_ATOM_ITERM* iterm : atom->iterms()) {
    const int global = iterm->get_global_type();
    // Only used, non-global or local inputs that reach this output are followed.
    if (iterm->get_usages().empty() || !atom->iterm_feeds_oterm(iterm, oterm) ||
        (global != CDB_ATOM_ITERM_GLOBAL_NONE && global != CDB_ATOM_ITERM_GLOBAL_LOCAL))
      continue;
    const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    POINT point{iterm, -1, -1};
    if (source && design->get_oterm_location(source, point.x, point.y)) m_points.push_back(point);
  }
  m_x_min = m_x_max = m_sink_x;
  m_y_min = m_y_max = m_sink_y;
  for (const POINT& p : m_points) {
    if (p.x < 0 || p.y < 0) continue;
    m_x_min = std::min(m_x_min, p.x);
    m_x_max = std::max(m_x_max, p.x);
    m_y_min = std::min(m_y_min, p.y);
    m_y_max = std::max(m_y_max, p.y);
  }
  const FITCC_DEVICE* device = design->m_fitcc_env->get_device();
  // Growing by one and clipping to the device keeps every position between 0 and nx-1, ny-1.
  m_x_min = std::max(0, m_x_min - 1);
  m_y_min = std::max(0, m_y_min - 1);
  m_x_max = std::min(device->get_nx() - 1, m_x_max + 1);
  m_y_max = std::min(device->get_ny() - 1, m_y_max + 1);
  int cx_min = -1, cy_min = -1, cx_max = -1, cy_max = -1;
  design->get_location_constraint_box(atom, cx_min, cy_min, cx_max, cy_max);
  // A bound of -1 leaves that side of the box open.
  const auto clamp = [](int32_t& value, int low, int high) {
    if (low != -1) value = std::max(value, low);
    if (high != -1) value = std::min(value, high);
  };
  for (int32_t* x : {&m_x_min, &m_x_max}) clamp(*x, cx_min, cx_max);
  for (int32_t* y : {&m_y_min, &m_y_max}) clamp(*y, cy_min, cy_max);

  // e.g. x 2..5 and y 3..4 give 4 times 2, 8 positions.
  const int count = (m_x_max - m_x_min + 1) * (m_y_max - m_y_min + 1);
  if (count <= m_limit) {
    m_total = count;
  } else {
    m_special = static_cast<int32_t>(m_points.size()) + 1;
    // e.g. 250 positions and a limit of 100 give a stride of 2.5.
    m_stride = static_cast<float>(count) / static_cast<float>(m_limit);
    m_total = m_special + m_limit;
  }
}

bool VESK_LOC_SCAN::next(int& x, int& y) {
  if (m_next >= m_total || m_x_min < 0 || m_y_min < 0) return false;
  const int i = m_next++;
  if (m_special > 0 && i == 0) {
    x = m_sink_x;
    y = m_sink_y;
    return true;
  }
  if (i < m_special) {
    x = m_points[i - 1].x;
    y = m_points[i - 1].y;
    return true;
  }
  // Positions are numbered column by column; with stride 2.5, sample 3 counting from 0 is k 7,
  // which with a height of 10 is x_min, y_min+7.
  const int k = m_special > 0 ? static_cast<int>(std::floor(static_cast<float>(i - m_special) * m_stride)) : i;
  const int h = m_y_max - m_y_min + 1;
  x = m_x_min + k / h;
  y = m_y_min + k % h;
  return true;
}
