#include <fmt/format.h>

#include "dev/clk_block_db.h"
#include "dev/dev_description.h"
#include "dev/dygr_route_info.h"

namespace {

constexpr int LAB_INPUT_LINES = 4;
constexpr int GLOBAL_CLOCKS = 8;
constexpr int ROW_CLOCKS_PER_REGION = 6;
constexpr VIMO::FLAVOUR BYPASS_ONLY{true};

class TILE_BUILDER {
 public:
  TILE_BUILDER(DYGR_ROUTE_INFO& route_info, int x, int y, bool vimo)
      : m_route_info(route_info), m_x(x), m_y(y), m_vimo(vimo) {}

  unsigned add(DEV_ELEMENT_ENUM kind, const std::string& name, VIMO::FLAVOUR flavour = {}) {
    return m_route_info.add_element(kind, m_x, m_y, name, flavour);
  }
  void connect(unsigned from, unsigned to) { m_route_info.add_fanout(from, to); }

  // A clock tap feeding the LAB clock lines.
  void build_lab_clock() {
    const unsigned tap = add(DEV_ELEMENT_CLOCK, "CLK");
    connect(tap, add(DEV_ELEMENT_LAB_LEIM, "CLKA", BYPASS_ONLY));
    connect(tap, add(DEV_ELEMENT_LAB_LEIM, "CLKB", BYPASS_ONLY));
  }

  // The top-level port feeds the input lines, on Vimo families also through
  // register drivers; the write-back line and the wire registers hang off it too.
  void build_lab_inputs() {
    const unsigned tlp = add(DEV_ELEMENT_TLP, "TLP");
    for (int i = 0; i < LAB_INPUT_LINES; ++i) {
      const unsigned line = add(DEV_ELEMENT_LAB_LEIM, fmt::format("LEIM{}", i), BYPASS_ONLY);
      connect(tlp, line);
      if (!m_vimo) continue;
      const unsigned reg = add(DEV_ELEMENT_LEIM_VR, fmt::format("LEIM_VR{}", i));
      connect(reg, line);
      connect(tlp, reg);
    }
    if (!m_vimo) return;
    const unsigned wb_reg = add(DEV_ELEMENT_LEIM_WB, "LEIM_WB");
    connect(wb_reg, add(DEV_ELEMENT_WB, "WB"));
    connect(tlp, wb_reg);
    connect(add(DEV_ELEMENT_H_VR, "H_VR"), tlp);
    connect(add(DEV_ELEMENT_V_VR, "V_VR"), tlp);
  }

  void build_io() {
    add(DEV_ELEMENT_CLOCK, "CLK");
    const unsigned tlp = add(DEV_ELEMENT_TLP, "TLP");
    const unsigned line = add(DEV_ELEMENT_IO_LEIM, "IO_LEIM");
    connect(tlp, line);
    if (!m_vimo) return;
    const unsigned reg = add(DEV_ELEMENT_LEIM_VR, "IO_LEIM_VR");
    connect(reg, line);
    connect(tlp, reg);
  }

  void build_block() {
    add(DEV_ELEMENT_CLOCK, "CLK");
    add(DEV_ELEMENT_TLP, "TLP");
  }

 private:
  DYGR_ROUTE_INFO& m_route_info;
  int m_x, m_y;
  bool m_vimo;
};

// Global clocks sit at (0, 0); the row clocks of a region at its lower left corner.
void build_clock_network(DYGR_ROUTE_INFO& route_info, const CLK::BLOCK_DB& clock_block_db) {
  std::vector<unsigned> global_clocks;
  for (int k = 0; k < GLOBAL_CLOCKS; ++k) {
    global_clocks.push_back(route_info.add_element(DEV_ELEMENT_GLOBAL_CLOCK, 0, 0, fmt::format("GCLK{}", k)));
  }
  for (int region = 0; region < clock_block_db.get_num_half_sector_regions(); ++region) {
    const CLK::REGION box = clock_block_db.get_half_sector_region(region);
    for (int r = 0; r < ROW_CLOCKS_PER_REGION; ++r) {
      const unsigned row_clock =
          route_info.add_element(DEV_ELEMENT_ROW_CLOCK, box.xl, box.yl, fmt::format("RCLK{}", r));
      for (unsigned global_clock : global_clocks) route_info.add_fanout(global_clock, row_clock);
      for (int x = box.xl; x <= box.xh; ++x) {
        for (int y = box.yl; y <= box.yh; ++y) route_info.add_fanout(row_clock, route_info.find_route_element(x, y, "CLK"));
      }
    }
  }
}

}  // namespace

void dygr_build_route_elements(DYGR_ROUTE_INFO& route_info, const DEV_DEVICE_DESCRIPTION& description,
                               const CLK::BLOCK_DB& clock_block_db) {
  const bool vimo = dev_find_family(description.family)->has_vimo;
  for (int x = 0; x < description.nx(); ++x) {
    for (int y = 0; y < description.ny; ++y) {
      TILE_BUILDER tile(route_info, x, y, vimo);
      switch (description.columns[x]) {
        case DEV_COLUMN_KIND::LAB:
        case DEV_COLUMN_KIND::MLAB:
          tile.build_lab_clock();
          tile.build_lab_inputs();
          break;
        case DEV_COLUMN_KIND::IO: tile.build_io(); break;
        case DEV_COLUMN_KIND::DSP:
        case DEV_COLUMN_KIND::RAM: tile.build_block(); break;
      }
    }
  }
  build_clock_network(route_info, clock_block_db);
}
