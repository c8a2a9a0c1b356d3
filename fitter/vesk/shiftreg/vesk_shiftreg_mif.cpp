// The memory-initialisation file of a converted shift register: the address
// columns hold the counter tables, the data columns start at 0.
#include <mutex>
#include <ostream>
#include <string>

#include "shiftreg/vesk_shiftreg_convert.h"
#include "util/vesk_message.h"

namespace {

std::mutex g_mif_counter_lock;
int g_mif_counter = 0;

}  // namespace

// The counter is shared by the whole process and locked, so concurrent conversions get distinct
// names. The first name uses 0.
std::string VESK_SHIFTREG_CONVERSION::next_mif_filename() {
  std::lock_guard<std::mutex> lock(g_mif_counter_lock);
  return "vesk_created_mif_" + std::to_string(g_mif_counter++) + ".mif";
}

// Columns 0..d-1 hold the write-address bits, columns d..2d-1 the read-address bits, and every
// later data column is 0. Word a holds a+orig_depth and a+1, each cut to its low d bits. Example:
// with orig_depth 5 and d=3, word 0 gives write 101 and read 001, and word 7 gives write 100 (12)
// and read 000 (8). contents must already hold mlab_width vectors of physical_depth bits.
void VESK_SHIFTREG_CONVERSION::fill_mif_content(CONTENTS& contents) const {
  const int waddr_index_offset = 0;
  const int raddr_index_offset = m_geometry.addr_width;
  const int data_index_offset = 2 * m_geometry.addr_width;
  VESK_ASSERT(data_index_offset > raddr_index_offset);
  VESK_ASSERT(raddr_index_offset > waddr_index_offset);
  const int d = m_geometry.addr_width;
  for (int a = 0; a < m_geometry.physical_depth; ++a) {
    const unsigned write = static_cast<unsigned>(a) + static_cast<unsigned>(m_geometry.orig_depth);
    const unsigned read = static_cast<unsigned>(a) + 1u;
    for (int c = 0; c < m_geometry.mlab_width; ++c) {
      bool bit = false;
      if (c < d)
        bit = (write >> c) & 1u;
      else if (c < 2 * d)
        bit = (read >> (c - d)) & 1u;
      contents[c].set(static_cast<uint32_t>(a), bit);
    }
  }
}

void VESK_SHIFTREG_CONVERSION::write_mif(const CONTENTS& contents, std::ostream& out) const {
  const int width = m_geometry.mlab_width;
  out << "WIDTH=" << width << ";\n"
      << "DEPTH=" << m_geometry.physical_depth << ";\n\n"
      << "ADDRESS_RADIX=UNS;\n"
      << "DATA_RADIX=BIN;\n\n"
      << "CONTENT BEGIN\n";
  // Rows go from the highest address down. Within a row the highest column is printed first, so
  // column 0 is the rightmost character.
  for (int a = m_geometry.physical_depth - 1; a >= 0; --a) {
    out << '\t' << a << " :\t";
    for (int c = width - 1; c >= 0; --c) out << (contents[c].get(static_cast<uint32_t>(a)) ? '1' : '0');
    out << ";\n";
  }
  out << "END;\n";
}
