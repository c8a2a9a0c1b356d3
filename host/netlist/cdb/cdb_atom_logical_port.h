// A terminal named by value: atom id, port symbol and port index. It outlives
// the terminal and compares and hashes without touching the netlist.
#pragma once

#include <cstdint>
#include <tuple>

#include "cdb/cdb_types.h"
#include "ztl/ztl_hash_ops.h"
#include "zsym/zsym.h"

class CDB_ATOM_LOGICAL_PORT {
 public:
  CDB_ATOM_LOGICAL_PORT() = default;  // the null port
  CDB_ATOM_LOGICAL_PORT(int atom_id, ZSYM port, uint16_t index)
      : m_atom_id(atom_id), m_port(port), m_index(index) {}
  explicit CDB_ATOM_LOGICAL_PORT(const CDB_ATOM_ITERM* iterm);
  explicit CDB_ATOM_LOGICAL_PORT(const CDB_ATOM_OTERM* oterm);

  int get_atom_id() const { return m_atom_id; }
  ZSYM get_port() const { return m_port; }
  uint16_t get_index() const { return m_index; }
  bool is_null() const { return m_atom_id == -1 && m_port.is_null() && m_index == 0xffff; }

  friend bool operator==(const CDB_ATOM_LOGICAL_PORT&, const CDB_ATOM_LOGICAL_PORT&) = default;
  friend bool operator<(const CDB_ATOM_LOGICAL_PORT& a, const CDB_ATOM_LOGICAL_PORT& b) {
    return std::tie(a.m_atom_id, a.m_port, a.m_index) < std::tie(b.m_atom_id, b.m_port, b.m_index);
  }

 private:
  int m_atom_id = -1;
  ZSYM m_port;
  uint16_t m_index = 0xffff;
};

// Chained containers keyed by logical ports: h = 65521, then h = h * 257 + each
// field in order, in 32-bit arithmetic.
template <>
struct ZTL_LITE_HASH<CDB_ATOM_LOGICAL_PORT, void> {
  uint32_t operator()(const CDB_ATOM_LOGICAL_PORT& port) const {
    uint32_t h = 65521u;
    h = h * 257u + static_cast<uint32_t>(port.get_atom_id());
    h = h * 257u + port.get_port().get_id();
    h = h * 257u + port.get_index();
    return h;
  }
};
