/*
 * Runs one optimisation stage. It opens a profiling frame, pushes message-level overrides, and
 * checks that a design is loaded and, for the post-APL-BLE stage, that atoms are placed. It then
 * creates the per-call singletons, runs the stage and tears them down, with optional golden and
 * revised Verilog dumps around the run. The frame and the teardown guard restore profiling state
 * and singletons even when the body throws; only a normal return posts the end message with
 * elapsed seconds.
 */
#include "core/vesk_entry.h"

#include <cctype>
#include <string>

#include "cdb/cdb_atom_netlist.h"
#include "cfg/cfg.h"
#include "core/vesk_ini_overrides.h"
#include "core/vesk_stage.h"
#include "fitapi/fitapi_msgs.h"
#include "gen/gen_profile.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "skew/vesk_racad_mgr.h"
#include "util/vesk_message.h"
#include "vlgo/vlgo_netlist_writer.h"
#include "zhd/zhd.h"

// Starts true; vesk() lowers it for stages that enable profile bins, and STAGE_FRAME puts the
// saved value back.
bool vesk_disable_profile_bins_default = true;

namespace {

CDB_ATOM_NETLIST* top_partition_netlist() {
  ZHD_ROOT* root = ZHD_ROOT::get();
  ZHD_DESIGN* design = root ? root->get_design("") : nullptr;
  return design ? design->get_top_partition()->get_netlist() : nullptr;
}

bool has_location(const CDB_ATOM_NODE* atom) {
  return atom->get_location_index() != CDB_ATOM_NO_LOCATION;
}

// The stage's profiling bin and the lowered profiling default. Both are put
// back on every way out; only a stage that returns posts its end.
class STAGE_FRAME {
 public:
  // Saves the profiling default before vesk() may lower it, and opens the stage's bin before the
  // start message so the whole stage runs under it.
  explicit STAGE_FRAME(int strategy)
      : m_saved_profile_default(vesk_disable_profile_bins_default),
        m_bin(GEN_PROFILE_BINS::open_with_tag("VESK", vesk_stage_title(strategy), 0x7fffffff,
                                              "VESK")) {
    FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_START();
  }
  // m_open is still set here only when finish() was skipped, as when the body throws; the end
  // message is then not posted.
  ~STAGE_FRAME() {
    if (m_open) close();
  }
  STAGE_FRAME(const STAGE_FRAME&) = delete;
  STAGE_FRAME& operator=(const STAGE_FRAME&) = delete;

  void finish() {
    vesk_disable_profile_bins_default = m_saved_profile_default;
    // Elapsed seconds are truncated for the message: 12.9 s is reported as 12.
    const double seconds = m_bin->get_elapsed_time(1, 0);
    FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_END(static_cast<int>(seconds));
    close();
  }

 private:
  void close() {
    vesk_disable_profile_bins_default = m_saved_profile_default;
    GEN_PROFILE_BINS::close(nullptr);
    m_open = false;
  }

  bool m_saved_profile_default;
  GEN_PROFILE_BIN* m_bin;
  bool m_open = true;
};

void push_message_overrides(int strategy, VESK_INI_OVERRIDES& overrides) {
  // Each switch defaults per stage; if neither is on, no override is pushed at all.
  const bool pti = cfg_is_on("vesk_disable_pti_messages", vesk_default_disable_pti_messages(strategy));
  const bool post_route = cfg_is_on("vesk_disable_post_route_messages",
                                    vesk_default_disable_post_route_messages(strategy));
  if (!pti && !post_route) return;
  overrides.push("msg_debug_per_subsystem", "on");
  // pti_debug_msg_level is pushed last; the pop below is taken only when post-route messages are
  // disabled and PTI messages are not.
  for (const char* key : {"u2b2_core_debug_msg_level", "u2b2_cdb_debug_msg_level",
                          "u2b2_cfg_debug_msg_level", "u2b2_routing_debug_msg_level",
                          "pti_debug_msg_level"})
    overrides.push(key, "1");
  // The delay-estimation channel stays loud unless asked for.
  if (post_route && !pti) overrides.pop();
}

bool file_name_safe(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

// Tears the singletons down when the body leaves, by return or exception,
// also when creating them failed half-way.
struct SINGLETON_TEARDOWN {
  ~SINGLETON_TEARDOWN() { vesk_destroy_singletons(); }
};

// Without a loaded design there is nothing to work on.
bool design_loaded(const char* what) {
  // Also guards later uses of ZHD_ROOT::get(), since a null root yields a null netlist here.
  if (top_partition_netlist()) return true;
  msg_warning("VESK", (std::string("no design is loaded: ") + what).c_str());
  return false;
}

}  // namespace

// Example: prefix "_revised_", strategy 3 and title "A: b" give "_revised_3_A"; the ':' then adds
// '_', the blank adds nothing because the name already ends in '_', and 'b' gives
// "_revised_3_A_b.v".
std::string vesk_verification_dump_name(const char* prefix, int strategy) {
  // Titles repeat between stages and hold blanks and colons: the stage number
  // keeps the names apart, and every run of other characters becomes one "_".
  std::string name = prefix + std::to_string(strategy) + "_";
  for (const char c : std::string(vesk_stage_title(strategy))) {
    if (file_name_safe(c))
      name += c;
    else if (name.back() != '_')
      name += '_';
  }
  // Drops a '_' left by trailing unsafe characters; a title with no safe characters leaves prefix
  // and number only, plus ".v".
  if (name.back() == '_') name.pop_back();
  return name + ".v";
}

bool vesk(VESK_STRATEGY_TYPE type, VESK_OPTIONS options) {
  // Built first, so the start message and profiling bin precede every check, and finish() below
  // still posts the end when the stage is not run.
  STAGE_FRAME frame(type);
  VESK_INI_OVERRIDES overrides;
  push_message_overrides(type, overrides);
  if (vesk_stage_enables_profile_bins(type)) vesk_disable_profile_bins_default = false;

  bool result = false;
  // A missing design or a failed placement check leaves the result false without creating any
  // singleton.
  if (design_loaded("the stage is not run") && (type != VESK_POST_APL_BLE || vesk_check_atom_placement())) {
    const bool dump = cfg_is_on("vesk_dump_verilog_for_verification", false);
    if (dump) vesk_dump_verification_verilog(vesk_verification_dump_name("_golden_", type).c_str());
    vesk_print_message(2, "Starting VESK with options:");
    vesk_print_message(2, "   .strategy = %d (currently unused)", options.strategy);
    vesk_print_message(2, "   .do_post_apl_ble_opts = %d", options.do_post_apl_ble_opts ? 1 : 0);
    {
      // The inner scope destroys the singletons, including BLE placement clearing for the
      // pre-APL-BLE stage, before the revised dump reads the netlist.
      SINGLETON_TEARDOWN teardown;
      vesk_create_singletons(type, options);
      result = vesk_run_stage();
    }
    if (result && dump)
      vesk_dump_verification_verilog(vesk_verification_dump_name("_revised_", type).c_str());
  }
  frame.finish();
  return result;
}

void vesk_create_singletons(VESK_STRATEGY_TYPE type, VESK_OPTIONS options) {
  // Creation order is design, then RACAD manager (not for the skew-based RACAD stage), then AMU,
  // whose flag is false only for the post-route and early post-route stages.
  vesk_create_design(type, options);
  if (type != VESK_SKEW_BASED_RACAD) vesk_create_racad_mgr();
  VESK_AMU::create_instance(type != VESK_POST_ROUTE && type != VESK_POST_ROUTE_EARLY);
}

void vesk_destroy_singletons() {
  // The design may be null when creation failed before it. Placement is cleared first, while the
  // design and its netlist exist, and the rest is released in reverse order of creation.
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  if (design && design->m_strategy == VESK_PRE_APL_BLE &&
      cfg_is_on("vesk_pre_apl_ble_clear_placement", true))
    vesk_clear_ble_placement(design->m_atom_netlist);
  VESK_AMU::destroy_instance();
  vesk_delete_racad_mgr();
  vesk_delete_design();
}

bool vesk_check_atom_placement() {
  const CDB_ATOM_NETLIST* netlist = top_partition_netlist();
  if (!netlist) return true;
  const CDB_ATOM_NODE* first = nullptr;
  int others = 0;
  // An atom passes when it is hierarchical, has a location, or has both coordinates at zero or
  // above.
  for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    if (cdb_is_hierarchical(atom) || has_location(atom)) continue;
    if (atom->m_eplace_x >= 0.0f && atom->m_eplace_y >= 0.0f) continue;
    if (first)
      ++others;
    else
      first = atom;
  }
  // Only the first offender is named, with a count of the rest: three offenders report one path
  // and 2.
  if (!first) return true;
  const std::string hpath = first->get_instance_name()->get_hpath_to_root();
  FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_ILLEGAL_ATOM_PLACEMENT(hpath.c_str(), others);
  return false;
}

void vesk_clear_ble_placement(CDB_ATOM_NETLIST* netlist) {
  if (!netlist) return;
  int cleared = 0;
  for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    if (cdb_is_hierarchical(atom) || has_location(atom)) continue;
    // BLE placement places LUTs and registers again; a pad or block keeps its
    // coordinates, which are its only placement until it gets a location.
    if (!atom->is_lcell_comb() && !atom->is_ff()) continue;
    // Strictly positive here, while the placement check accepts zero: an atom at (0, 4) keeps its
    // coordinates.
    if (atom->m_eplace_x > 0.0f && atom->m_eplace_y > 0.0f) {
      atom->set_eplace_location(-1.0f, -1.0f);
      ++cleared;
    }
  }
  if (cleared > 0) vesk_print_message(2, "Cleared BLE placement on %d node", cleared);
}

void vesk_dump_verification_verilog(const char* name) {
  if (!design_loaded("no Verilog dump is written")) return;
  const CDB_ATOM_NETLIST* netlist = top_partition_netlist();
  const std::string path = ZHD_ROOT::get()->get_dump_prefix() + name;
  vesk_print_message(2, "Dumping Verilog to file - %s", path.c_str());
  if (!VLGO_NETLIST_WRITER::write(netlist, "VESK_VERILOG", path))
    msg_warning("VESK", ("the Verilog dump " + path + " could not be written").c_str());
}
