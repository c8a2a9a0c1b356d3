// Capacity limits of the LAB model, per device family. Tests may lower them
// through host_test::LBLK_LIMITS_OVERRIDE.
#pragma once

struct LBLK_LIMITS {
  int m_ale_input_sources = 8;  // distinct outside drivers of one ALE
  int m_dedicated_connections = 8;
  int m_lab_input_lines = 52;  // distinct drivers from outside the LAB
  int m_clock_enable_pairs = 3;
  int m_lab_clocks = 2;   // distinct clocks of one LAB: it has two clock lines
  int m_lab_clock_delays = 2;  // distinct non-zero clock-delay settings of one LAB's registers
  int m_row_clocks = 12;  // distinct clocks of the LABs of one site row (chip-level view)
  // distinct drivers of an MLAB column's enables, write address and write
  // enable: the control pins of both halves of its ALE
  int m_column_control_sources = 8;
};

// The families with in-routing register slots have narrower ALEs. Family -1
// (options the LAB manager did not complete) means the current device's.
LBLK_LIMITS lblk_limits_for_family(int family);

namespace host_test {

// Replaces the limits of every family while alive.
class LBLK_LIMITS_OVERRIDE {
 public:
  explicit LBLK_LIMITS_OVERRIDE(const LBLK_LIMITS& limits);
  ~LBLK_LIMITS_OVERRIDE();
  LBLK_LIMITS_OVERRIDE(const LBLK_LIMITS_OVERRIDE&) = delete;
  LBLK_LIMITS_OVERRIDE& operator=(const LBLK_LIMITS_OVERRIDE&) = delete;

 private:
  const LBLK_LIMITS* m_previous;
  LBLK_LIMITS m_limits;
};

}  // namespace host_test
