// The duplicate rewiring pass: every load of a register that exists in
// several proven copies goes to the copy placed nearest to it. Loads only
// move; no atom is made, deleted or placed, and nothing is timed or undone.
#include "qdup/vesk_dup_rewire.h"

#include <cstdlib>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "util/vesk_message.h"
#include "util/vesk_profile.h"

// The three switches are read once here: modification is performed unless
// vesk_dup_rewire_skip_modification is on, name-based duplicate detection is on by default, and
// verbose messages are off by default.
VESK_DUP_REWIRE::VESK_DUP_REWIRE(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain)
    : VESK_ALGORITHM_BASE(flow, domain, "Flow Duplicate Rewire"),
      m_skip_modification(cfg_is_on("vesk_dup_rewire_skip_modification", false)),
      m_use_names_for_duplicate_detection(cfg_is_on("vesk_dup_rewire_use_names_for_duplicate_detection", true)),
      m_verbosity(cfg_is_on("vesk_dup_rewire_verbosity", false)) {
  // The echo file is opened only on request and is truncated each run; the grouping gets the
  // stream only while it is open.
  if (cfg_is_on("vesk_dup_rewire_echo", false))
    m_echo.open("vesk_dup_rewire.echo", static_cast<int>(std::ios_base::out | std::ios_base::trunc));
}

VESK_DUP_REWIRE::~VESK_DUP_REWIRE() = default;

bool VESK_DUP_REWIRE::run() {
  run_duplicate_rewiring();
  return true;
}

void VESK_DUP_REWIRE::run_duplicate_rewiring() {
  VESK_PROFILE_SCOPE bin("run_duplicate_rewiring", "VESK");
  const auto groups = get_duplicate_oterm_groups(m_use_names_for_duplicate_detection, m_verbosity,
                                                 m_echo.is_open() ? &m_echo : nullptr,
                                                 CDB_TRAVERSE::FLATTEN, 1);
  // The whole plan is computed before any source is changed, so every distance and fanout it reads
  // comes from the unmodified netlist.
  const std::vector<DUPLICATE_ADOPTION> plan = redistribute_among_duplicates(groups, m_verbosity);
  if (m_verbosity) vesk_print_message(2, "DUP_REWIRE: \tPerforming rewiring...");
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  unsigned long oterms = 0, iterms = 0;
  for (const DUPLICATE_ADOPTION& adoption : plan) {
    if (m_verbosity)
      vesk_print_message(2, "DUP_REWIRE: \t\tOterm %s adopting %lu iterms...",
                         design->get_oterm_name(adoption.oterm).c_str(),
                         static_cast<unsigned long>(adoption.iterms.size()));
    // With modification skipped, the loop still counts oterms and iterms, so the summary reports
    // what would have moved and appends SKIPPED.
    if (!m_skip_modification) {
      // A source change moves loads of one present driver: one call per copy they come from.
      std::map<CDB_ATOM_OTERM*, std::vector<CDB_ATOM_ITERM*>> by_source;
      // sources keeps each driver in first-seen order, so the calls follow the order of the
      // adoption's loads, not the map's pointer order. For loads a from S1, b from S2 and c from
      // S1, the calls are S1 with a and c, then S2 with b.
      std::vector<CDB_ATOM_OTERM*> sources;
      for (CDB_ATOM_ITERM* load : adoption.iterms) {
        CDB_ATOM_OTERM* source = load->get_source(CDB_TRAVERSE::LOCAL);
        if (by_source[source].empty()) sources.push_back(source);
        by_source[source].push_back(load);
      }
      for (CDB_ATOM_OTERM* source : sources) VESK_AMU::Get()->change_iterms_source(by_source[source], adoption.oterm);
    }
    ++oterms;
    iterms += adoption.iterms.size();
  }
  // The average uses integer division and is 0 when nothing was adopted; for example, 3 oterms
  // with 10 iterms print 3.
  vesk_print_message(2, "DUP_REWIRE: %lu oterms adopted a total of %lu iterms (%lu per oterm on average)%s",
                     oterms, iterms, oterms ? iterms / oterms : 0UL, m_skip_modification ? " - SKIPPED" : "");
}

// Builds one adoption for each oterm that gains loads. entry_of is shared by all groups, so an
// oterm seen in several groups still gets a single entry, and entries keep the order of their
// first load.
std::vector<DUPLICATE_ADOPTION> VESK_DUP_REWIRE::redistribute_among_duplicates(
    const std::vector<std::vector<CDB_ATOM_OTERM*>>& groups, bool verbose) const {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  vesk_print_message(2, "DUP_REWIRE: Redistributing among %lu duplicate oterm groups...",
                     static_cast<unsigned long>(groups.size()));
  std::vector<DUPLICATE_ADOPTION> plan;
  std::unordered_map<CDB_ATOM_OTERM*, size_t> entry_of;
  for (size_t i = 0; i < groups.size(); ++i) {
    const std::vector<CDB_ATOM_OTERM*>& oterm_vec = groups[i];
    VESK_ASSERT(oterm_vec.size() > 1);
    vesk_print_message(2, "DUP_REWIRE: Processing group %lu...", static_cast<unsigned long>(i));
    bool registers = true;
    for (CDB_ATOM_OTERM* member : oterm_vec) {
      if (verbose) vesk_print_message(2, "DUP_REWIRE: \t%s", design->get_oterm_name(member).c_str());
      // A member with no node, or whose node fails is_ff, rejects the whole group, not just that
      // member.
      if (member->get_my_node() && member->get_my_node()->is_ff()) continue;
      vesk_print_message(2, "DUP_REWIRE: [%lu] Skipping group for containing one or more invalid atom types",
                         static_cast<unsigned long>(i));
      registers = false;
      break;
    }
    if (!registers) continue;
    // Loads of every member are gathered, including those already on their nearest copy; those
    // count in the sums but never enter the plan.
    std::vector<CDB_ATOM_ITERM*> loads;
    for (CDB_ATOM_OTERM* member : oterm_vec)
      for (CDB_ATOM_ITERM* load : member->fanout(CDB_TRAVERSE::LOCAL)) loads.push_back(load);
    vesk_print_message(2, "DUP_REWIRE: [%lu] Redistributing %lu iterms among %lu oterms...",
                       static_cast<unsigned long>(i), static_cast<unsigned long>(loads.size()),
                       static_cast<unsigned long>(oterm_vec.size()));
    unsigned long moved = 0, adopting = 0;
    int old_sum = 0, new_sum = 0, gain = 0;
    for (CDB_ATOM_ITERM* load : loads) {
      const NEAREST_DUPLICATE r = find_nearest_duplicate(load, oterm_vec);
      const CDB_ATOM_OTERM* new_oterm = r.new_oterm;
      VESK_ASSERT(new_oterm != nullptr);
      const int old_dist = r.old_dist;
      const int new_dist = r.new_dist;
      // A distance is -1 when a location is unknown, and such loads stay out of the sums; a load
      // moving from distance 7 to 3 adds 4 to gain.
      if (old_dist >= 0 && new_dist >= 0) {
        old_sum += old_dist;
        new_sum += new_dist;
        gain += old_dist - new_dist;
      }
      // Equal oterms mean the current driver is already nearest or a location was unknown, since
      // find_nearest_duplicate then returns the driver in both fields.
      if (r.new_oterm == r.old_oterm) continue;
      if (verbose)
        vesk_print_message(2, "DUP_REWIRE: \t\tIterm: %s, Old: %s (%d), New: %s (%d)",
                           design->get_iterm_name(load).c_str(), design->get_oterm_name(r.old_oterm).c_str(),
                           old_dist, design->get_oterm_name(r.new_oterm).c_str(), new_dist);
      VESK_ASSERT(old_dist >= 0 && new_dist >= 0);
      VESK_ASSERT(old_dist > new_dist);
      ++moved;
      // emplace keeps the existing plan index when this oterm already adopts loads, so adopting
      // counts an oterm only the first time it adopts, in any group.
      auto [it, added] = entry_of.emplace(r.new_oterm, plan.size());
      if (added) {
        plan.push_back({r.new_oterm, {}});
        ++adopting;
      }
      plan[it->second].iterms.push_back(load);
    }
    vesk_print_message(2,
                       "DUP_REWIRE: \t%lu of %lu oterms will adopt %lu of %lu iterms, reducing overall "
                       "distance by %d (%d -> %d)",
                       adopting, static_cast<unsigned long>(oterm_vec.size()), moved,
                       static_cast<unsigned long>(loads.size()), gain, old_sum, new_sum);
  }
  return plan;
}

// A member replaces the best only when strictly closer by Manhattan distance, so the current
// driver wins ties and the earliest member wins among equals. With the load at (2,3) and the
// driver at (10,3), the distance is 8; a member at (4,5) gives 4 and becomes new_oterm.
NEAREST_DUPLICATE VESK_DUP_REWIRE::find_nearest_duplicate(CDB_ATOM_ITERM* load,
                                                          const std::vector<CDB_ATOM_OTERM*>& members) const {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  CDB_ATOM_OTERM* source = load->get_source(CDB_TRAVERSE::LOCAL);
  int lx = 0, ly = 0, sx = 0, sy = 0;
  // If there is no driver, or no location for the load or driver, the result has -1 distances and
  // the driver in both fields, which the caller treats as no move.
  if (!source || !design->get_iterm_location(load, lx, ly) || !design->get_oterm_location(source, sx, sy))
    return {-1, source, -1, source};
  const int d0 = std::abs(sx - lx) + std::abs(sy - ly);
  NEAREST_DUPLICATE result{d0, source, d0, source};
  for (CDB_ATOM_OTERM* member : members) {
    int x = 0, y = 0;
    if (!design->get_oterm_location(member, x, y)) continue;
    const int d = std::abs(x - lx) + std::abs(y - ly);
    if (d < result.new_dist) {
      result.new_dist = d;
      result.new_oterm = member;
    }
  }
  return result;
}
