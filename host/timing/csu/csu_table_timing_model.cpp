/*
 * Estimates interconnect delay without placement by applying the connection formula to one fixed
 * two-hop connection.
 */
#include "csu/csu_table_timing_model.h"

#include "cdb/cdb_types.h"
#include "pti/pti_connection.h"

void CSU_TABLE_TIMING_MODEL::initialize(int family, int, bool, bool, bool) { m_family = family; }

CSU_TIMING_ELEMENT CSU_TABLE_TIMING_MODEL::get_ic_delay(const CSU_IC_QUERY& q, int) const {
  constexpr int k_typical_hops = 2;
  PTI_CONNECTION c;
  // Only x2 is set, so the connection runs from (0, 0) to (2, 0) and is never same-LAB, dedicated
  // or a clock sink.
  c.x2 = k_typical_hops;
  if (q.sink_type == CDB_ATOM_LCELL_COMB && q.sink_port >= DB_DATAA && q.sink_port <= DB_DATAF)
    c.lut_pin = q.sink_port - DB_DATAA;
  CSU_TIMING_ELEMENT e;
  e.m_words[0] = q.driver_type;
  e.m_words[1] = q.driver_port;
  e.m_words[2] = q.sink_type;
  e.m_words[3] = q.sink_port;
  e.m_words[5] = pti_connection_max_delay(m_family, c);
  return e;
}
