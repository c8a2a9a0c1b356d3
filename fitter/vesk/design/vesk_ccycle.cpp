// C-cycle counts: per register and clock domain, the retiming steps that
// created or moved it; per domain the highest count, handed from stage to
// stage through the host's generic retiming database by clock name.
#include <memory>
#include <string>
#include <vector>

#include "h/vesk_atom_attr.h"
#include "h/vesk_design.h"
#include "rtm/rtm_generic_db.h"
#include "tdc/tdc_clock_util.h"
#include "util/vesk_message.h"

int VESK_DESIGN::get_keyed_atom_value(const CDB_ATOM_NODE* atom, int domain) const {
  const auto attr = m_ccycle_attrs.find(domain);
  int count = 0;
  if (attr != m_ccycle_attrs.end() && attr->second->get(atom, count)) return count;
  const auto read = m_read_ccycle_per_domain_map.find(domain);
  return read != m_read_ccycle_per_domain_map.end() ? read->second : 0;
}

void VESK_DESIGN::update_ccycle_count(const CDB_ATOM_NODE* atom, int domain, int value,
                                      bool increment) {
  auto attr = m_ccycle_attrs.find(domain);
  if (attr == m_ccycle_attrs.end()) {
    const std::string name = "vesk_ccycle_cnt" + std::to_string(domain);
    attr = m_ccycle_attrs
               .emplace(domain, std::make_unique<AMM_ATOM_ATTR_SPARSE<int>>(name.c_str(), m_amu))
               .first;
    m_max_ccycle_per_domain_map.emplace(domain, 0);
  }
  // An atom without a count of its own reads as the domain's read total, so
  // an increment starts from there.
  const int count = increment ? get_keyed_atom_value(atom, domain) + 1 : value;
  attr->second->set(atom, count);
  const auto max = m_max_ccycle_per_domain_map.find(domain);
  VESK_ASSERT(max != m_max_ccycle_per_domain_map.end());
  if (count > max->second) max->second = count;
}

void VESK_DESIGN::read_ccycle_counts() {
  const RTM_GENERIC_DB* db = rtm_get_generic_rtm_db();
  if (!db) return;
  const RTM_GENERIC_DB totals = *db;
  if (totals.empty()) return;
  TDC_CLOCK_UTIL* clocks = tdc_get_clock_util();
  if (!clocks) return;
  for (int id : clocks->get_clock_ids()) {
    TDC_CLOCK_RECORD clock;
    if (id == -1 || !clocks->get_clock(id, clock)) continue;
    const auto it = totals.find(clock.name);
    if (it == totals.end()) continue;
    m_max_ccycle_per_domain_map.emplace(id, it->second);
    vesk_print_message(2, "Reading c-cycle count of %s is %d", clock.name.c_str(), it->second);
    m_read_ccycle_per_domain_map.emplace(id, it->second);
  }
}

void VESK_DESIGN::write_ccycle_report() {
  std::unique_ptr<RTM_GENERIC_DB> created;
  RTM_GENERIC_DB* db = rtm_get_generic_rtm_db();
  if (!db) {
    created = std::make_unique<RTM_GENERIC_DB>();
    db = created.get();
  }
  TDC_CLOCK_UTIL* clocks = tdc_get_clock_util();
  for (int id : clocks ? clocks->get_clock_ids() : std::vector<int>{}) {
    const auto max = m_max_ccycle_per_domain_map.find(id);
    if (id == -1 || max == m_max_ccycle_per_domain_map.end() || max->second == 0) continue;
    // A domain's maximum starts from the total read at this stage's start;
    // only the steps counted beyond it are new, else each stage would add the
    // earlier stages' total again.
    const auto read = m_read_ccycle_per_domain_map.find(id);
    const int counted = max->second - (read != m_read_ccycle_per_domain_map.end() ? read->second : 0);
    if (counted <= 0) continue;
    TDC_CLOCK_RECORD clock;
    if (!clocks->get_clock(id, clock)) continue;
    vesk_print_message(2, "c-cycle count of %s is %d", clock.name.c_str(), counted);
    (*db)[clock.name] += counted;
  }
  rtm_write_to_generic_rtm_db(db);
}
