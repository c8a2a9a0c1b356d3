/*
 * Turns register chains into MLAB-based shift registers and supplies the paths of their
 * memory-initialisation files. The constructor reads the settings and enables the pass only for
 * two device families, with `vesk_shiftreg` on and the project setting allowing it. run lists the
 * candidate registers, measures single-fanout chains and their taps, and ranks the registers in a
 * queue. It can capture clock skews and data margins, processes the candidates, and runs an
 * incremental update over any atoms that changed. The per-register vectors are indexed by the
 * position set in m_oterm_index, keyed by each register's Q output.
 */
#include "shiftreg/vesk_shiftreg.h"

#include <set>

#include "shiftreg/vesk_shiftreg_convert.h"
#include "shiftreg/vesk_shiftreg_sites.h"

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "core/vesk_flow.h"
#include "dev/dev_family.h"
#include "diag/vesk_fmax.h"
#include "ffv/ffv.h"
#include "fitapi/fitapi_msgs.h"
#include "fitcc/fitcc_env.h"
#include "h/vesk_design.h"
#include "h/vesk_strategy.h"
#include "hdb/hdb_derived_option.h"
#include "skew/vesk_racad.h"
#include "skew/vesk_racad_mgr.h"
#include "skew/vesk_skew_core.h"
#include "tdb/tdb_cell.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_netlist.h"
#include "tdb/tdb_node.h"
#include "tdc/tdc_incr.h"
#include "timing/vesk_tdb_api.h"
#include "u2b2/u2b2.h"
#include "util/vesk_message.h"
#include "zdb/zdb.h"
#include "zhd/zhd.h"

namespace {

// The project setting that lets the fitter turn register chains into memory.
constexpr int SHIFTREG_PROJECT_VARIABLE = 485;

// Only these two families can run the pass.
bool shiftreg_family(int family) { return family == DEV_FAMILY_MORROWDALE || family == DEV_FAMILY_VARNEL; }

bool project_allows_shiftreg() {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  if (!design->m_fitcc_env) return false;
  // Both a missing fitter environment and a missing option count as not allowed.
  auto option = HDB_DERIVED_OPTION<1, 0>::get_single_option(design->m_fitcc_env->get_option_interface(),
                                                             SHIFTREG_PROJECT_VARIABLE, true);
  return option && option->get_value();
}

void print_phase_fmax(bool enabled, const char* title) {
  const VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  // Fmax is printed only when the pass asks for it, a timing API exists, per-phase reporting is on
  // and fmax display is not suppressed.
  if (enabled && tdb && tdb->m_report_fmax_per_phase && !tdb->m_no_show_fmax) vesk_print_fmax(tdb, title);
}

}  // namespace

VESK_SHIFTREG::VESK_SHIFTREG(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain)
    : VESK_ALGORITHM_BASE(flow, domain, "Flow ShiftReg"), m_convert(vesk_shiftreg_convert_candidate) {
  const int family = VESK_DESIGN::Get()->get_family();
  // On other families, or with `vesk_shiftreg` off, both flags stay false, so run returns quietly.
  // The refusal message appears only when the project setting alone blocks the pass.
  if (shiftreg_family(family) && cfg_is_on("vesk_shiftreg", true)) {
    m_enabled = project_allows_shiftreg();
    m_project_refuses = !m_enabled;
  }
  m_debug = cfg_is_on("vesk_shiftreg_debug", false);
  m_minimum_tap_distance = cfg_get_int_value("vesk_shift_reg_min_tap_distance", 8);
  m_min_register_num = cfg_get_int_value("vesk_shift_reg_min_register_num", 32);
  m_placement_aware_extra_regs = cfg_is_on("vesk_shift_reg_placement_aware_extra_regs", true);
  m_allow_zsf_extra_reg_hint = cfg_is_on("vesk_shift_reg_allow_zsf_extra_reg_hint", true);
  m_forward_extra_regs = cfg_get_int_value("vesk_shift_reg_forward_extra_regs", 2);
  m_back_extra_regs = cfg_get_int_value("vesk_shift_reg_back_extra_regs", 2);
  m_placement_aware_merge = cfg_is_on("vesk_shift_reg_placement_aware_merge", false);
  m_use_racad = cfg_is_on("vesk_shift_reg_use_racad", true);
  m_report_fmax_per_phase = cfg_is_on("report_fmax_per_phase", false);
  m_is_varnel = family == DEV_FAMILY_VARNEL;
}

VESK_SHIFTREG::~VESK_SHIFTREG() = default;

bool VESK_SHIFTREG::run() {
  // run returns true in every case, disabled or not.
  if (!m_enabled) {
    if (m_project_refuses)
      FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_SHIFTREG_NONE(
          "the project setting 485 (shift-register inference) is off; --assign 485=on turns it on");
    return true;
  }
  vesk_print_message(2, "SYN_TAG: Start VESK shift-register inference");
  print_phase_fmax(m_report_fmax_per_phase, "Start shift - register inference");

  const std::vector<CDB_ATOM_NODE*> registers = collect_registers();
  m_stats.registers = static_cast<int>(registers.size());
  std::vector<int> tap_size_vec, tap_count_vec;
  std::vector<CDB_ATOM_OTERM*> tap_oterm_vec;
  find_single_fanout_chains(registers, &tap_size_vec, &tap_oterm_vec);
  std::set<const CDB_ATOM_OTERM*> chain_ends;
  // Several registers of one chain may share an end output, so the set counts each end once. The
  // count comes from the single-fanout results, before the two later passes get the vectors to
  // update.
  for (size_t i = 0; i < registers.size(); ++i)
    if (tap_size_vec[i] >= m_minimum_tap_distance) chain_ends.insert(tap_oterm_vec[i]);
  m_stats.chains = static_cast<int>(chain_ends.size());
  find_same_size_taps(registers, &tap_size_vec, &tap_oterm_vec, &tap_count_vec);
  find_multiple_taps(registers, &tap_size_vec, &tap_oterm_vec, &tap_count_vec);

  VESK_SHIFTREG_QUEUE queue = rank_registers(tap_size_vec, tap_count_vec);
  if (queue.empty()) {
    vesk_print_message(2, "SYN_TAG: No shift - register candidates found. Stop shift - register inference");
    FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_SHIFTREG_NONE(nothing_converted_reason().c_str());
    return true;
  }

  // This is static, so the first run reads the setting and every later run in the process reuses
  // it.
  static const bool verification = cfg_is_on("vesk_shiftreg_verification", false);
  std::unique_ptr<FITTER::FFV::FITTER_SUBSTAGE_VERIFIER> verifier;
  if (verification) {
    const bool post_route = m_flow && static_cast<int>(m_flow->strategy()) == 32;
    verifier = std::make_unique<FITTER::FFV::FITTER_SUBSTAGE_VERIFIER>(
        "shiftreg", m_flow ? m_flow->name() : std::string(), post_route ? 5 : 2);
  }
  // Skews and margins are taken before processing, so selection sees the timing of the unedited
  // netlist.
  if (m_use_racad) capture_skews_and_margins(registers);

  process_candidates(registers, queue);

  // The incremental update runs only when conversion recorded changed atoms, and it covers just
  // those atoms.
  if (!m_incremental_atoms.empty()) {
    VESK_DESIGN* design = VESK_DESIGN::Get();
    VESK_TDB_API* tdb = design->m_tdb_api.get();
    if (tdb && !tdb->m_use_tdc_taint && tdb->m_tdc_incr) tdb->m_tdc_incr->set_port_mapping_mode(true);
    U2B2_DIRECTOR director;
    U2B2_DIRECTOR_ARGS args = U2B2_DIRECTOR_ARGS::get_default_args();
    args.set_incremental(true);
    args.set_incremental_atoms(m_incremental_atoms);
    director.work(design->m_fitcc_env->get_chip_db_entry(), args);
  }
  vesk_print_message(2,
                     "Shift registers: %d registers listed, %d chains, %d candidates with %d taps, %d converted, %d "
                     "registers removed, %d columns, %d left for an inverted data input",
                     m_stats.registers, m_stats.chains, m_stats.candidates, m_stats.taps, m_stats.converted,
                     m_stats.removed, m_stats.columns, m_stats.rejected_inverted);
  if (m_stats.rejected_file > 0)
    FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_SHIFTREG_UNWRITABLE(m_unwritable_path.c_str(), m_stats.rejected_file);
  // The reason of a run that converted nothing already counts the candidates without a site.
  if (m_stats.converted == 0 && m_stats.rejected_file == 0)
    FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_SHIFTREG_NONE(nothing_converted_reason().c_str());
  else if (m_stats.rejected_sites > 0)
    FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_SHIFTREG_NO_SITES(m_stats.rejected_sites);
  vesk_print_message(2, "Finish VESK shift-register inference. ");
  print_phase_fmax(m_report_fmax_per_phase, "Finish shift - register inference");
  return true;
}

std::string VESK_SHIFTREG::nothing_converted_reason() const {
  if (m_stats.candidates == 0)
    return vesk_format("no register chain of %d or more registers (vesk_shift_reg_min_tap_distance)",
                       m_minimum_tap_distance);
  // Example: 3 groups, 1 under the size gates and 2 without a site gives "3 candidate shift
  // registers: 1 below the size gates (...), 2 without a free LUT-RAM capable LAB". Reasons with a
  // zero count are left out.
  std::string reason = vesk_format("%d candidate shift register%s", m_stats.groups, m_stats.groups == 1 ? "" : "s");
  const std::pair<int, std::string> rejections[] = {
      {m_stats.rejected_size,
       vesk_format("below the size gates (vesk_shift_reg_min_register_num %d, vesk_shift_reg_min_tap_distance %d)",
                   m_min_register_num, m_minimum_tap_distance)},
      {m_stats.rejected_family, "with a clock enable across a partition boundary"},
      {m_stats.rejected_sites, "without a free LUT-RAM capable LAB"},
      {m_stats.rejected_inverted, "with a register that reads its data input inverted"},
  };
  const char* separator = ": ";
  for (const auto& [count, why] : rejections)
    if (count > 0) {
      reason += vesk_format("%s%d %s", separator, count, why.c_str());
      separator = ", ";
    }
  return reason;
}

VESK_SHIFTREG_MLAB_SITES* VESK_SHIFTREG::mlab_sites() {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  // Built on the first call that finds placement info; while there is none this returns null and a
  // later call tries again.
  if (!m_mlab_sites && design->m_place_info)
    m_mlab_sites = std::make_unique<VESK_SHIFTREG_MLAB_SITES>(*design->m_atom_netlist, *design->m_place_info);
  return m_mlab_sites.get();
}

std::vector<CDB_ATOM_NODE*> VESK_SHIFTREG::collect_registers() {
  std::vector<CDB_ATOM_NODE*> registers;
  // Clearing keeps the index equal to each register's position in the returned list on every run.
  m_oterm_index.clear();
  for (CDB_ATOM_NODE* atom : VESK_DESIGN::Get()->m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    if (!is_candidate_dff(atom)) continue;
    const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_REG_OUT);
    // A candidate without a DB_REG_OUT output is left out and gets no index.
    if (!q) continue;
    m_oterm_index[q] = static_cast<int>(registers.size());
    registers.push_back(atom);
  }
  return registers;
}

VESK_SHIFTREG_QUEUE VESK_SHIFTREG::rank_registers(const std::vector<int>& tap_size_vec,
                                                  const std::vector<int>& tap_count_vec) const {
  VESK_SHIFTREG_QUEUE queue;
  // The metric is tap size x (tap count + 2). A register with tap size 10 and 1 tap scores 30; one
  // with size 8 and 3 taps scores 40 and is dequeued first. Equal scores keep index order.
  for (size_t i = 0; i < tap_size_vec.size(); ++i)
    if (tap_size_vec[i] >= m_minimum_tap_distance)
      queue.emplace(tap_size_vec[i] * (tap_count_vec[i] + 2), static_cast<int>(i));
  return queue;
}

void VESK_SHIFTREG::capture_skews_and_margins(const std::vector<CDB_ATOM_NODE*>& registers) {
  // With global skew optimisation on, skews come from the skew core's edge map; otherwise from the
  // register's clock delay.
  const bool skew_based = cfg_is_on("flow_call_global_skew_opt", false);
  const VESK_RACAD_MODE mode = skew_based ? VESK_RACAD_SKEW_BASED : VESK_RACAD_RTM_UTILITY;
  // RACAD is applied only when it is not active yet and a manager exists. The removal at the end
  // runs in either case.
  if (!vesk_racad_applied && vesk_racad_mgr()) vesk_apply_racad(mode, true);
  VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  for (CDB_ATOM_NODE* reg : registers) {
    int skew = 0;
    if (mode == VESK_RACAD_SKEW_BASED) {
      const TDB_EDGE* edge = tdb->get_iterm_clock_edge(reg->get_input_term_by_type(DB_CLOCK));
      const auto& skews = VESK_SKEW_CORE::m_tdb_edge_skew_map;
      // A register without a clock edge, or whose edge has no entry in the map, gets skew 0.
      auto it = edge ? skews.find(const_cast<TDB_EDGE*>(edge)) : skews.end();
      if (it != skews.end()) skew = it->second;
    } else {
      skew = vesk_get_register_clock_delay(reg);
    }
    m_reg_skew[reg] = skew;
    // Changes are committed and a fresh WNS map is read for each register before its data-input
    // margin is taken.
    tdb->commit_changes();
    VESK_WNS_MAP wns_map;
    tdb->get_wns_map(wns_map);
    m_reg_margin[reg] = tdb->get_iterm_margin(reg->get_input_term_by_type(DB_DATA_IN), wns_map);
  }
  // A RACAD state that was applied on entry goes too.
  vesk_remove_racad();
}

int VESK_SHIFTREG::reg_skew(CDB_ATOM_NODE* reg) const {
  auto it = m_reg_skew.find(reg);
  // A register that was never captured reads as skew 0.
  return it == m_reg_skew.end() ? 0 : it->second;
}

int vesk_get_register_clock_delay(const CDB_ATOM_NODE* atom) {
  const TDB_NETLIST* tdb = VESK_DESIGN::Get()->m_tdb_api->m_tdb_netlist;
  const TDB_NETLIST_CELL* cell = tdb->get_cell_from_atom_id(static_cast<int>(atom->get_id()));
  if (!cell) return 0;
  // A negative id means the cell has no clocked buried node, which also gives 0.
  const int clock_id = cell->first_clocked_buried_id(*tdb);
  const TDB_NODE* clock = clock_id < 0 ? nullptr : tdb->get_node(clock_id);
  if (!clock) return 0;
  int delay = 0;
  // Each edge overwrites `delay`, so the result is the max_rise of the last clock edge listed, or
  // 0 with none.
  for (const TDB_EDGE* edge : clock->clock_edges()) delay = edge->get_4_delays().max_rise;
  return delay;
}

std::string vesk_get_mifs_directory(ZDB_PROJECT_DB* database, bool writable) {
  ZDB_PATH path = database->get_path(writable);
  path.set_model_name("mifs");
  ZDB_MODEL* model = database->find_model(path);
  // The folder is created when the lookup fails. If creation also fails, the bare path is returned
  // so that a later write there fails.
  if (!model) model = database->create_model(path, ZDB_DIRECTORY_MODEL::s_model_type_string, writable);
  if (!model) return path.get_fio_path().str();
  const auto* directory = dynamic_cast<const ZDB_DIRECTORY_MODEL*>(model);
  VESK_ASSERT(directory != nullptr);
  return directory->get_fio_path().str();
}

FIO_PATH vesk_get_mif_path(const CDB_ATOM_NODE* head, const std::string& file_name) {
  ZHD_DESIGN* design = ZHD_ROOT::get()->get_design(nullptr);
  ZHD_PARTITION* partition = design->get_partition_of(head->get_instance_name());
  // An instance outside any partition falls back to the top partition, whose project database
  // gives the writable "mifs" folder.
  if (!partition) partition = design->get_top_partition();
  return FIO_PATH(vesk_get_mifs_directory(partition->get_project_db(ZHD_PARTITION::s_unspecified), true),
                  file_name);
}
