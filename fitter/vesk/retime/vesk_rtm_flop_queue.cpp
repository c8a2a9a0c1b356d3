// The candidate queue of a register manager: built in full from every record,
// or merged with the records refreshed in a round.
#include <tbb/parallel_sort.h>

#include <algorithm>

#include "cdb/cdb_atom_node.h"
#include "retime/vesk_rtm_flop_mgr.h"
#include "util/vesk_message.h"

namespace {
constexpr size_t PARALLEL_SORT_MIN = 500;
}

bool VESK_RTM_FLOP_MGR::qualifies(const VESK_RTM_FLOP* flop, int crit) const {
  return (crit <= 0 || flop->min_margin() <= crit) && flop->imbalance() > m_min_imbalance;
}

void VESK_RTM_FLOP_MGR::build_full_queue(std::vector<VESK_RTM_FLOP*>& queue, int crit) {
  const bool print = vesk_get_rtm_log_channel().level >= 3;
  m_free_slots.clear();
  for (uint32_t i = 0; i < m_flops.size(); ++i) {
    VESK_RTM_FLOP* flop = m_flops[i];
    if (VESK_RTM_FLOP::IsExpired(flop)) {
      m_free_slots.push_back(i);
      continue;
    }
    if (!flop->m_is_valid) continue;
    if (print) vesk_print_rtm_message(3, "Flop: %d, Cost: %s", flop->m_atom->get_id(), flop->cost_text().c_str());
    if (qualifies(flop, crit)) queue.push_back(flop);
  }
  const size_t n = std::min<size_t>(queue.size(), m_queue_size);
  m_queue_length = static_cast<int>(n);
  std::partial_sort(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n), queue.end(),
                    VESK_RTM_FLOP_PTR_LT());
  m_queue.assign(queue.begin(), queue.end());
}

void VESK_RTM_FLOP_MGR::merge_into_queue(std::vector<VESK_RTM_FLOP*>& queue, std::vector<VESK_RTM_FLOP*>& refreshed,
                                         int crit) {
  if (refreshed.size() < PARALLEL_SORT_MIN)
    std::sort(refreshed.begin(), refreshed.end(), VESK_RTM_FLOP_PTR_LT());
  else
    tbb::parallel_sort(refreshed.begin(), refreshed.end(), VESK_RTM_FLOP_PTR_LT());
  const VESK_RTM_FLOP_PTR_LT before;
  size_t b = 0;
  for (auto node = m_queue.begin(); node != m_queue.end();) {
    VESK_RTM_FLOP* flop = *node;
    // Stale entries go; refreshed records come back from the refreshed list.
    if (VESK_RTM_FLOP::IsExpired(flop) || !flop->m_is_valid || flop->m_refresh_out || flop->m_refresh_in) {
      node = m_queue.erase(node);
      continue;
    }
    if (b < refreshed.size() && before(refreshed[b], flop)) {
      m_queue.insert(node, refreshed[b]);
      if (qualifies(refreshed[b], crit)) queue.push_back(refreshed[b]);
      ++b;
      continue;
    }
    if (qualifies(flop, crit)) queue.push_back(flop);
    ++node;
  }
  for (size_t i = 0; i < refreshed.size(); ++i) {
    VESK_RTM_FLOP* flop = refreshed[i];
    flop->m_refresh_out = 0;
    flop->m_refresh_in = 0;
    if (i < b) continue;
    // Records ordering after the whole list stay in it for later rounds.
    m_queue.push_back(flop);
    if (qualifies(flop, crit)) queue.push_back(flop);
  }
  m_queue_length = std::min(m_queue_length, static_cast<int>(queue.size()));
}
