// The early duplication pass: which drivers are candidates, and why.
#include <algorithm>
#include <unordered_set>

#include "acf/acf.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "dev/dygr_die_info.h"
#include "fitcc/fitcc_design.h"
#include "fitcc/fitcc_env.h"
#include "fmain/fmain_constraint.h"
#include "design/vesk_node_kind.h"
#include "design/vesk_terminals.h"
#include "design/vesk_walks.h"
#include "h/vesk_design.h"
#include "hdb/hdb_derived_option.h"
#include "dup/vesk_dup_soln.h"
#include "dup/vesk_hfs.h"
#include "qdup/vesk_qdup.h"
#include "qdup/vesk_qdup_assignments.h"
#include "rdb/rdb_report.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

namespace {

// The option variable whose per-instance value and info string read_sync_fanin_assignment reads;
// it is also named in the reason text.
constexpr int SYNC_FANIN_VARIABLE = 948;
// Class list used when the option has no info string, so the port types of every listed class
// apply.
constexpr const char* ALL_SYNC_CLASSES =
    "enable,data,write_address,read_address,write_enable,read_enable,sclear,address_stall";

// Reason text for a user assignment: the user-assignment prefix, the variable's UI name and its
// value.
std::string user_reason(int variable, int value) {
  return vesk_format("%s %s (%d)", RDB_DUP_REASON_USER_ASSIGNMENT,
                     acf_get_variable_ui_name_string(variable), value);
}

std::string hpath(const CDB_ATOM_NODE* atom) { return atom ? atom->get_string_hpath() : ""; }

}  // namespace

// Hierarchical loads take their fanout's centroid; others take their placed coordinates, and a
// negative coordinate counts as unplaced and returns false. x and y may be written even when false
// is returned.
bool vesk_qdup_load_location(const CDB_ATOM_ITERM* iterm, float& x, float& y) {
  const CDB_ATOM_NODE* atom = iterm ? iterm->get_my_node() : nullptr;
  if (!atom) return false;
  if (cdb_is_hierarchical(atom)) return vesk_get_fanout_centroid(iterm, x, y);
  x = atom->m_eplace_x;
  y = atom->m_eplace_y;
  return x >= 0 && y >= 0;
}

// Grows box without resetting it, so callers can gather several oterms into one box; it returns
// false at the first load with no location, leaving the box partly grown.
bool vesk_qdup_fanout_bbox(const CDB_ATOM_OTERM* oterm, VESK_QDUP_BBOX& box) {
  for (CDB_ATOM_ITERM* load : oterm->fanout()) {
    float x = 0, y = 0;
    if (!vesk_qdup_load_location(load, x, y)) return false;
    box.add_point(x, y);
  }
  return true;
}

// Unlike vesk_qdup_fanout_bbox, a load without a location is skipped rather than failing the box.
VESK_QDUP_BBOX vesk_qdup_iterms_bbox(const std::vector<CDB_ATOM_ITERM*>& loads) {
  VESK_QDUP_BBOX box;
  for (const CDB_ATOM_ITERM* load : loads) {
    float x = 0, y = 0;
    if (vesk_qdup_load_location(load, x, y)) box.add_point(x, y);
  }
  return box;
}

// Counts nodes by id, so several pins of one node count once; pins with no node are not counted.
uint32_t vesk_count_distinct_load_nodes(const std::vector<CDB_ATOM_ITERM*>& iterms) {
  std::unordered_set<unsigned> ids;
  for (const CDB_ATOM_ITERM* iterm : iterms)
    if (const CDB_ATOM_NODE* atom = iterm->get_my_node()) ids.insert(atom->get_id());
  return static_cast<uint32_t>(ids.size());
}

// Box edges are truncated to whole columns; with no floorplan the count is 0.
unsigned VESK_QDUP::count_io_columns_crossed(const VESK_QDUP_BBOX& box) const {
  if (!m_floorplan) return 0;
  return m_floorplan->get_num_io_columns_between(static_cast<int>(box.min_x),
                                                 static_cast<int>(box.max_x));
}

// Returns the option's value as the copy count, or 0 with ports untouched when the instance has no
// option or its value is 0. Otherwise appends the port types of each known class named in the info
// string, ignoring unknown names, and fills reason when asked.
int VESK_QDUP::read_sync_fanin_assignment(CDB_ATOM_NODE* atom, std::vector<int>& ports,
                                          std::string* reason) {
  auto option = HDB_DERIVED_OPTION<4, 0>::get_single_option(atom->get_instance_name(),
                                                             SYNC_FANIN_VARIABLE, true);
  if (!option) return 0;
  const int value = option->get_value();
  if (value == 0) return 0;
  const char* info = option->get_info(15);
  const std::vector<std::string> classes = acf_parse_sync_fanin_argument(info ? info : ALL_SYNC_CLASSES);
  for (const std::string& name : classes) {
    auto it = m_sync_port_types.find(name);
    if (it != m_sync_port_types.end()) ports.insert(ports.end(), it->second.begin(), it->second.end());
  }
  if (reason) *reason = user_reason(SYNC_FANIN_VARIABLE, value);
  return value;
}

// Only is_ff, is_lutram, is_mac or is_ram nodes can carry the constraint. Answers are cached per
// node: m_sync_load_ports holds whether it is constrained and its ports, and m_sync_load_reasons
// holds reason and count only for constrained nodes. A node is constrained only when the option
// named at least one known class, whatever its value.
std::pair<bool, int> VESK_QDUP::get_load_sync_constraint(CDB_ATOM_ITERM* load, std::string& reason,
                                                         std::vector<int>& ports) {
  CDB_ATOM_NODE* atom = load->get_my_node();
  if (!atom || !(atom->is_ff() || atom->is_lutram() || atom->is_mac() || atom->is_ram()))
    return {false, 0};
  auto cached = m_sync_load_ports.find(atom);
  if (cached != m_sync_load_ports.end()) {
    if (!cached->second.first) return {false, 0};
    ports = cached->second.second;
    const auto& [text, count] = m_sync_load_reasons[atom];
    reason = text;
    return {true, count};
  }
  std::string text;
  std::vector<int> found;
  const int count = read_sync_fanin_assignment(atom, found, &text);
  const bool constrained = !found.empty();
  m_sync_load_ports[atom] = {constrained, found};
  // On a first look reason is overwritten even for an unconstrained node when the option produced
  // text, as with a nonzero value whose classes are all unknown.
  if (!text.empty()) reason = text;
  if (!constrained) return {false, 0};
  m_sync_load_reasons[atom] = {text, count};
  ports = found;
  return {true, count};
}

// A load counts only when its own port type is among its node's constrained ports; the result is
// whether any load counted and the largest count among them. reason keeps the text of the last
// load that wrote one, not necessarily the load with the largest count.
std::pair<bool, int> VESK_QDUP::collect_sync_fanout(CDB_ATOM_OTERM* oterm, std::string& reason) {
  std::pair<bool, int> result{false, 0};
  for (CDB_ATOM_ITERM* load : oterm->fanout()) {
    std::vector<int> ports;
    auto [constrained, count] = get_load_sync_constraint(load, reason, ports);
    if (!constrained) continue;
    if (std::find(ports.begin(), ports.end(), static_cast<int>(load->get_port_type())) == ports.end())
      continue;
    result.first = true;
    result.second = std::max(result.second, count);
  }
  return result;
}

// True means the atom must not be duplicated. A location box rejects it unless the
// region-with-fanout check is on and the fanout of all its oterms lies inside: constraint
// (10,10)-(50,50) with fanout box (12,15)-(40,48) passes, while a load outside it or without a
// location rejects. A region index of 0 or above rejects too.
bool VESK_QDUP::has_location_constraint(CDB_ATOM_NODE* atom) {
  VESK_DESIGN* design = VESK_DESIGN::Get();
  const std::string name = hpath(atom);
  int x1 = -1, y1 = -1, x2 = -1, y2 = -1;
  if (design->get_location_constraint_box(atom, x1, y1, x2, y2)) {
    if (!m_duplicate_region_with_fanout_check) {
      if (m_verbose)
        vesk_print_message(2, "QDUP: Atom %s has atom location constraint (%d,%d)-(%d,%d); rejected!",
                           name.c_str(), x1, y1, x2, y2);
      return true;
    }
    VESK_QDUP_BBOX box;
    bool all = true;
    for (CDB_ATOM_OTERM* out : atom->oterms()) all = all && vesk_qdup_fanout_bbox(out, box);
    if (all && x2 >= box.max_x && y2 >= box.max_y && x1 <= box.min_x && y1 <= box.min_y) return false;
    if (m_verbose)
      vesk_print_message(2,
                         "QDUP: Atom %s has fanout bbox (%.2f,%.2f)-(%.2f,%.2f) but constraint bbox "
                         "(%.2f,%.2f)-(%.2f,%.2f); rejected!",
                         name.c_str(), box.min_x, box.min_y, box.max_x, box.max_y, double(x1),
                         double(y1), double(x2), double(y2));
    return true;
  }
  const int r = design->m_fitcc_design
                    ? design->m_fitcc_design->get_atom_location_constraint(atom->get_id()).get_region_index()
                    : -1;
  if (r >= 0) {
    if (m_verbose) vesk_print_message(2, "QDUP: Atom %s has floating quendral id %d; rejected!", name.c_str(), r);
    return true;
  }
  if (r == -1) return false;
  const FMAIN_XACTO_REGION_LIST* regions =
      design->m_fitcc_env ? design->m_fitcc_env->get_xacto_region_list() : nullptr;
  if (!regions || regions->is_floating(r) || !regions->exists(r) || regions->get_polygon_count(r) == 1)
    return false;
  if (m_verbose)
    vesk_print_message(2, "QDUP: Atom %s has %zu region polygons; rejected!", name.c_str(),
                       regions->get_polygon_count(r));
  return true;
}

// Decides whether the driver may be duplicated and ORs the kinds of special fanout it has into
// flags. fail only prints a verbose message and leaves reject_reason alone, while reject records a
// reason for the report; both return false. The first failing check ends the call, except that
// under verbose a margin failure still walks the loads and prints statistics before returning
// false.
bool VESK_QDUP::ok_qdup(CDB_ATOM_OTERM* oterm, uint64_t& flags, int user_dups,
                        const char** reject_reason) {
  auto fail = [&](const char* text) {
    if (m_verbose)
      vesk_print_message(2, "%s", vesk_format((std::string("QDUP: ok_qdup failure - ") + text).c_str(),
                                              VESK_DESIGN::Get()->get_oterm_name(oterm).c_str())
                                      .c_str());
    return false;
  };
  auto reject = [&](const char* reason) {
    if (reject_reason) *reject_reason = reason;
    return false;
  };
  // mask holds the rule flags cannot_modify_node should ignore: async ones when copies are
  // requested now, when the root already has at least two user copies under a constraint of at
  // least two, or when async duplication is on; global and clock ones follow their own options.
  uint64_t mask = 0;
  bool user_duplicated = false;
  if (user_dups > 0) {
    mask = VESK_QDUP_FLAG_ASYNC;
    user_duplicated = true;
  } else {
    VESK_ASSERT(oterm != nullptr);
    const VESK_QDUP_CANDIDATE_STATUS* root =
        m_candidate_manager.find(m_candidate_manager.get_parent_of_oterm(oterm));
    user_duplicated = root && root->m_num_user_dups >= 2 && root->m_user_dup_constraint >= 2;
    if (user_duplicated || m_duplicate_async) mask = VESK_QDUP_FLAG_ASYNC;
  }
  if (m_duplicate_global) mask |= VESK_QDUP_FLAG_GLOBAL;
  if (m_duplicate_clocks) mask |= VESK_QDUP_FLAG_CLOCK;
  CDB_ATOM_NODE* atom = oterm->get_my_node();
  if (!atom) return fail("%s has no node");
  if (oterm->get_port_type() != 9 && oterm->get_port_type() != 10) return fail("%s is non-duplicable");
  if (vesk_is_arith_lcell(atom)) return fail("%s is lcell part of a chain");
  if (atom->m_eplace_x < 0 || atom->m_eplace_y < 0) return fail("%s has invalid location");
  if (atom->is_lcell_comb() && !vesk_has_connected_data_input(atom)) return fail("%s is lcell w/o a data port");
  VESK_DESIGN* design = VESK_DESIGN::Get();
  VESK_MOD_CHECK request;
  request.op = 7;
  request.ignored_drc_flags = &mask;
  const char* refusal = nullptr;
  uint64_t hit = 0;
  // A refusal is reported with the check's own reason; otherwise the flags the check hit stay on
  // the candidate.
  if (design->cannot_modify_node(atom, request, &refusal, &hit)) return reject(refusal);
  flags |= hit;
  if (vesk_feeds_pad_output_enable(oterm)) return fail("%s drives oe of io");
  // Location constraints are not checked for user-duplicated drivers or when region duplication is
  // allowed.
  if (!user_duplicated && !m_duplicate_region && has_location_constraint(atom))
    return reject(RDB_DUP_REJECTED_LOCATION_CONSTRAINT);
  TDB_NODE* node = m_tdb_api->m_tdb_netlist->get_tdb_node_from_oterm(oterm);
  if (!node) return fail("%s has no tdb node");
  if (sta_is_node_in_clock_network(node)) return fail("%s is in the clock network");
  if (m_tdb_api->has_pending_new_atoms())
    MSG_INTERNAL_ERROR::report("m_new_atoms.empty()", "VESK", __FILE__, __LINE__);
  const int margin = sta_get_min_margin(m_wns_map, node, true);
  // is_lcell_comb drivers compare the minimum margin with m_cdup_skip_margin, others with
  // m_skip_margin; a margin above the limit fails unless setup margin is ignored. Without verbose
  // the call ends here with the margin reason set.
  const bool margin_ok = m_ignore_setup_margin ||
                         !(atom->is_lcell_comb() ? margin > m_cdup_skip_margin : margin > m_skip_margin);
  if (!margin_ok) {
    if (reject_reason) *reject_reason = RDB_DUP_REJECTED_MARGIN;
    if (!m_verbose) return false;
  }
  // 0x80000001 marks a slack not yet seen, so the first walked load sets both extremes.
  int min_slack = 0x80000001, max_slack = 0x80000001;
  float min_dist = -1, max_dist = -1;
  unsigned walked = 0;
  for (CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN)) {
    const CDB_ATOM_NODE* load_atom = load->get_my_node();
    // Any unplaced load ends the call with false; its message prints only when no reject_reason
    // pointer was given.
    if (!load_atom || load_atom->m_eplace_x < 0 || load_atom->m_eplace_y < 0) {
      if (m_verbose && !reject_reason) fail("%s has invalid iterms");
      return false;
    }
    const int global = load->get_global_type();
    // A load with a global type other than none or local rejects the driver unless global
    // duplication is on, which flags the driver as global instead.
    if (global != CDB_ATOM_ITERM_GLOBAL_NONE && global != CDB_ATOM_ITERM_GLOBAL_LOCAL) {
      if (!m_duplicate_global) return reject(RDB_DUP_REJECTED_DRIVES_GLOBAL);
      flags |= VESK_QDUP_FLAG_GLOBAL;
    }
    if (!m_verbose) continue;
    ++walked;
    const int slack = m_tdb_api->get_iterm_worst_slack(load);
    if (min_slack == static_cast<int>(0x80000001) || slack < min_slack) min_slack = slack;
    if (max_slack == static_cast<int>(0x80000001) || slack > max_slack) max_slack = slack;
    // Manhattan distance in placed coordinates: a load 3 to the right and 4 above is 7 away.
    const float d = std::abs(load_atom->m_eplace_x - atom->m_eplace_x) +
                    std::abs(load_atom->m_eplace_y - atom->m_eplace_y);
    if (min_dist < 0 || d < min_dist) min_dist = d;
    max_dist = std::max(max_dist, d);
  }
  if (m_verbose) {
    VESK_QDUP_BBOX box;
    const bool box_ok = vesk_qdup_fanout_bbox(oterm, box);
    const double density = box_ok ? box.count / (double(box.height()) * box.width()) : -1.0;
    vesk_print_message(2,
                       "Fanout=%d iterms=%u min_slack=%d max_slack=%d margin=%d density=%f "
                       "min_dist=%0.f max_dist=%.0f bb [(%.0f,%.0f),(%.0f,%.0f)] crosses %u I/O (%s) -- %s",
                       oterm->get_number_of_fanout_nodes(0), walked, min_slack, max_slack, margin,
                       density, min_dist, max_dist, box.min_x, box.min_y, box.max_x, box.max_y,
                       count_io_columns_crossed(box), margin_ok ? "passed" : "skipped",
                       hpath(atom).c_str());
  }
  return margin_ok;
}

// Records the candidate in the manager and, when accepted, queues its record in work for ordering.
// An empty reason records and queues nothing, even for an accepted candidate; a user copy count of
// 0 leaves the manager's constraint unchanged.
void VESK_QDUP::log_candidate(CDB_ATOM_OTERM* oterm, const std::string& reason, uint32_t user_copies,
                              bool accepted, const char* reject_reason,
                              const VESK_QDUP_CANDIDATE& record, std::list<VESK_QDUP_CANDIDATE>& work) {
  if (reason.empty()) return;
  m_candidate_manager.add_candidate(oterm, reason, m_filter_async);
  if (user_copies > 0) m_candidate_manager.set_user_dup_constraint(oterm, user_copies);
  if (accepted) {
    const bool ok = m_candidate_manager.set_candidate_accepted(oterm);
    if (!ok) MSG_INTERNAL_ERROR::report("m_candidate_manager.set_candidate_accepted(oterm)", "VESK", __FILE__, __LINE__);
    work.push_back(record);
  } else {
    const bool ok = m_candidate_manager.set_candidate_rejected(oterm, reject_reason);
    if (!ok)
      MSG_INTERNAL_ERROR::report("m_candidate_manager.set_candidate_rejected(oterm, rejected_reason_str)",
                                 "VESK", __FILE__, __LINE__);
  }
}

// Walks every is_ff or is_lcell_comb node with a single fanout oterm and appends accepted
// candidates, ordered, after whatever out already held; the return value counts those earlier
// entries too. With a positive threshold a driver qualifies by user copies, high fanout or
// crossing I/O columns, in that order; otherwise only by a fanout box wider or taller than the
// trigger distance.
bool VESK_QDUP::find_candidates(std::list<VESK_QDUP_CANDIDATE>& out, int threshold, bool check_maxfan,
                                bool check_user_dup) {
  VESK_DESIGN* design = VESK_DESIGN::Get();
  std::list<VESK_QDUP_CANDIDATE> work;
  for (CDB_ATOM_NODE* atom : design->m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    if (!atom->is_ff() && !atom->is_lcell_comb()) continue;
    CDB_ATOM_OTERM* oterm = vesk_single_fanout_oterm(atom);
    if (!oterm) continue;
    std::string sync_reason;
    const auto [constrained, sync_count] = collect_sync_fanout(oterm, sync_reason);
    // A driver whose loads carry a sync constraint is kept even when only-comb or only-ff would
    // skip it.
    if (!constrained && ((m_only_comb && !atom->is_lcell_comb()) || (m_only_ff && !atom->is_ff()))) continue;
    uint32_t c = 0;
    VESK_QDUP_CANDIDATE record;
    record.oterm = oterm;
    std::string reason;
    const char* reject_reason = RDB_DUP_REJECTED_INVALID_TARGET;
    if (threshold > 0) {
      const VESK_QDUP_CANDIDATE_STATUS* root =
          m_candidate_manager.find(m_candidate_manager.get_parent_of_oterm(oterm));
      const int fanout = oterm->get_number_of_fanout_nodes(0);
      bool user = false;
      if (check_user_dup) {
        int k = 0;
        std::string user_text;
        int g = 0;
        if (constrained) {
          k = sync_count;
          user_text = sync_reason;
        } else if (check_maxfan && (g = vesk_get_instance_max_fanout(oterm, true)) > 0 && g < fanout) {
          k = (fanout + g - 1) / g;
          user_text = user_reason(VESK_QDUP_MAX_FANOUT_VARIABLE, g);
        } else if (atom->is_ff()) {
          k = vesk_qdup_user_duplicates(oterm, m_negative_user_dups);
          if (k != 0) user_text = user_reason(VESK_QDUP_USER_DUP_VARIABLE, k);
        }
        // d is the copies the root already has, the driver included, or 0 with no root, so c is
        // what is still owed: k = 4 against a root at 1 gives c = 3, and k no larger than d asks
        // for nothing.
        const int d = root ? static_cast<int>(root->m_num_user_dups) : 0;
        if (d < k) {
          c = static_cast<uint32_t>(k - d);
          reason = user_text;
          user = true;
        }
      }
      if (!user) {
        if (fanout < 0) continue;
        // A driver whose root already got user copies is not taken again for high fanout; a
        // high-fanout driver whose unfiltered distinct loads fall below threshold is dropped
        // outright, without the I/O column test.
        const bool user_done = root && root->m_num_user_dups > 1 && root->m_user_dup_constraint > 1;
        bool high = false;
        if (fanout >= threshold && !user_done) {
          VESK_FANOUT_SPLIT split = vesk_collect_register_fanout(oterm, true, true, m_filter_async, true);
          if (vesk_count_distinct_load_nodes(split.m_others) < static_cast<uint32_t>(threshold)) continue;
          reason = RDB_DUP_REASON_HIGH_FANOUT;
          high = true;
        }
        if (!high) {
          VESK_QDUP_BBOX box;
          if (!(m_check_io_columns && fanout >= m_io_column_fanout_threshold &&
                vesk_qdup_fanout_bbox(oterm, box) && count_io_columns_crossed(box) != 0))
            continue;
          reason = RDB_DUP_REASON_CROSS_IO_COLUMN;
        }
      }
      bool accepted = ok_qdup(oterm, record.flags, static_cast<int>(c), &reject_reason);
      if (!reject_reason) reject_reason = RDB_DUP_REJECTED_INVALID_TARGET;
      // An accepted driver whose fanout box cannot be built is dropped unlogged; one with an empty
      // box is logged as rejected.
      if (accepted && !vesk_qdup_fanout_bbox(oterm, record.bbox)) continue;
      if (accepted && record.bbox.count < 1) {
        accepted = false;
        reject_reason = RDB_DUP_REJECTED_INVALID_TARGET;
        if (m_verbose)
          vesk_print_message(2, "QDUP: candidate failure - %s has invalid bbox",
                             design->get_oterm_name(oterm).c_str());
      }
      log_candidate(oterm, reason, c, accepted, reject_reason, record, work);
      // Printed whether or not verbose is on.
      if (c > 0)
        vesk_print_message(2, "QDUP: User Duplicate Constraint %u is %s%s on %s", c,
                           accepted ? "ACCEPTED" : "REJECTED: ", accepted ? "" : reject_reason,
                           hpath(atom).c_str());
    } else {
      if (!ok_qdup(oterm, record.flags, 0, nullptr)) continue;
      if (!vesk_qdup_fanout_bbox(oterm, record.bbox)) continue;
      // Needs a positive trigger distance and a fanout box whose width or height exceeds it.
      if (m_trigger_dist <= 0 ||
          (record.bbox.width() <= m_trigger_dist && record.bbox.height() <= m_trigger_dist))
        continue;
      reason = RDB_DUP_REASON_DISTANCE;
      bool accepted = true;
      if (record.bbox.count < 1) {
        accepted = false;
        if (m_verbose)
          vesk_print_message(2, "QDUP: candidate failure - %s has invalid bbox",
                             design->get_oterm_name(oterm).c_str());
      }
      log_candidate(oterm, reason, 0, accepted, reject_reason, record, work);
    }
  }
  if (!work.empty()) {
    std::list<VESK_QDUP_CANDIDATE> ordered;
    order_candidates(work, ordered);
    out.splice(out.end(), ordered);
  }
  return !out.empty();
}

// Orders candidates so that a driver comes after the candidates it feeds: an edge runs from a
// candidate to any candidate that is the single fanout oterm of one of its is_ff or is_lcell_comb
// loads. A depth-first walk starts at each candidate no other candidate feeds and emits a node
// after its targets, so A feeding B feeding C gives C, B, A, each emitted at most once.
void VESK_QDUP::order_candidates(const std::list<VESK_QDUP_CANDIDATE>& in,
                                 std::list<VESK_QDUP_CANDIDATE>& out) const {
  std::unordered_map<CDB_ATOM_OTERM*, const VESK_QDUP_CANDIDATE*> by_oterm;
  for (const VESK_QDUP_CANDIDATE& record : in) by_oterm.emplace(record.oterm, &record);
  std::unordered_map<CDB_ATOM_OTERM*, std::vector<CDB_ATOM_OTERM*>> edges;
  std::unordered_set<CDB_ATOM_OTERM*> driven;
  for (const VESK_QDUP_CANDIDATE& record : in) {
    for (CDB_ATOM_ITERM* load : record.oterm->fanout()) {
      const CDB_ATOM_NODE* atom = load->get_my_node();
      if (!atom || !(atom->is_ff() || atom->is_lcell_comb())) continue;
      CDB_ATOM_OTERM* target = vesk_single_fanout_oterm(atom);
      if (!target || !by_oterm.contains(target)) continue;
      edges[record.oterm].push_back(target);
      driven.insert(target);
    }
  }
  std::unordered_set<CDB_ATOM_OTERM*> visited;
  auto visit = [&](auto& self, CDB_ATOM_OTERM* oterm) -> void {
    for (CDB_ATOM_OTERM* target : edges[oterm]) {
      if (!visited.insert(target).second) continue;
      self(self, target);
    }
    out.push_back(*by_oterm[oterm]);
  };
  for (const VESK_QDUP_CANDIDATE& record : in) {
    if (driven.contains(record.oterm) || !visited.insert(record.oterm).second) continue;
    visit(visit, record.oterm);
  }
}
