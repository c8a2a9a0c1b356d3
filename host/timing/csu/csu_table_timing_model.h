// The table timing model: an interconnect delay by the kinds of the two ends
// alone, for estimates before placement.
#pragma once

#include <cstdint>

struct CSU_IC_QUERY {
  uint16_t driver_type;  // atom basic type
  int driver_port;       // output port type
  uint16_t sink_type;
  int sink_port;         // input port type
};

// Word 5 holds the delay in ps; the others hold the query.
struct CSU_TIMING_ELEMENT {
  int m_words[6] = {0, 0, 0, 0, 0, 0};
  int get_delay() const { return m_words[5]; }
};

class CSU_TABLE_TIMING_MODEL {
 public:
  void initialize(int family, int device, bool, bool, bool);
  // The delay model's connection over a typical two-hop distance, plus the
  // LUT pin entry when the sink is a LUT data input.
  CSU_TIMING_ELEMENT get_ic_delay(const CSU_IC_QUERY& query, int reserved) const;

 private:
  int m_family = 0;
};
