// The flow of one stage: the ordered list of algorithms that a strategy value
// stands for (the strategy table), and its run. The list is planned as kinds
// and domains; each algorithm is built when it is first needed (its run, or a
// later one asking about it), so that many per-domain copies cost nothing
// until they run.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/vesk_algorithm.h"
#include "h/vesk_strategy.h"

class VESK_FLOW {
 public:
  // Builds the list; the design context must exist. With `with_unit` false
  // the list never holds the unit tester (the owner of a step the tester runs).
  explicit VESK_FLOW(VESK_STRATEGY_TYPE strategy, bool with_unit = true);
  // Deletes the built algorithms in list order.
  ~VESK_FLOW();
  VESK_FLOW(const VESK_FLOW&) = delete;
  VESK_FLOW& operator=(const VESK_FLOW&) = delete;

  // Runs the list minus the disabled algorithms; always true.
  bool run();

  int strategy() const { return m_strategy; }
  bool no_op() const { return m_no_op; }
  // The retiming steps and the dispatch go on only while the latest retiming
  // step on their domain succeeded at least this often.
  float min_success_rate() const { return m_min_success_rate; }
  int current_index() const { return m_current_index; }
  // The per-domain block of strategies 1 and 16; -1 when there is none.
  int first_retime_index() const { return m_first_retime_index; }
  int last_domain_index() const { return m_last_domain_index; }
  int last_retime_index() const { return m_last_retime_index; }
  const std::string& name() const { return m_name; }
  // The planned list: its length, and the kind and domain at an index.
  int size() const { return static_cast<int>(m_entries.size()); }
  VESK_ALGORITHM_KIND kind_at(int index) const { return m_entries[static_cast<size_t>(index)].kind; }
  const TDC_INCR_WNS_DOMAIN& domain_at(int index) const { return m_entries[static_cast<size_t>(index)].domain; }
  // The algorithm at an index, built on first use and kept while the flow lives.
  VESK_ALGORITHM_BASE& algorithm(int index);
  // The script path vesk_run_unit_script names, handed to the unit tester.
  const std::string& unit_script() const { return m_unit_script; }

 private:
  void build_list(int family, const std::vector<TDC_INCR_WNS_DOMAIN>& domains, int copies,
                  bool two_round_skew);
  void build_general_list(int family, const std::vector<TDC_INCR_WNS_DOMAIN>& domains,
                          int copies, bool two_round_skew);
  void append(VESK_ALGORITHM_KIND kind, const TDC_INCR_WNS_DOMAIN& domain = {});
  void append_per_domain(VESK_ALGORITHM_KIND kind, const std::vector<TDC_INCR_WNS_DOMAIN>& domains,
                         int copies);

  int m_strategy;
  bool m_no_op;
  float m_min_success_rate = 0.3f;
  int m_current_index = 0;
  int m_first_retime_index = -1;
  int m_last_domain_index = -1;
  int m_last_retime_index = -1;
  struct ENTRY {
    VESK_ALGORITHM_KIND kind;
    TDC_INCR_WNS_DOMAIN domain;
    std::unique_ptr<VESK_ALGORITHM_BASE> algorithm;  // null until first needed
  };

  std::string m_name;
  std::vector<ENTRY> m_entries;
  std::string m_unit_script;
};

// How the flow builds an algorithm of one kind on one clock domain.
using VESK_ALGORITHM_MAKER =
    std::function<std::unique_ptr<VESK_ALGORITHM_BASE>(VESK_FLOW* flow,
                                                       const TDC_INCR_WNS_DOMAIN& domain)>;

// One maker per kind, indexed by the kind's value. A kind without a maker is
// left out of every list; each algorithm subsystem adds its one line to the
// table's definition.
std::array<VESK_ALGORITHM_MAKER, VESK_ALGORITHM_KIND_COUNT>& vesk_algorithm_makers();

// The maker of an algorithm class constructed from (flow, domain).
template <class ALGORITHM>
std::unique_ptr<VESK_ALGORITHM_BASE> vesk_make_algorithm(VESK_FLOW* flow,
                                                         const TDC_INCR_WNS_DOMAIN& domain) {
  return std::make_unique<ALGORITHM>(flow, domain);
}
