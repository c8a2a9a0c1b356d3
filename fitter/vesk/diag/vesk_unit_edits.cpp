// Unit commands that edit the netlist, set locations, masks and delays, fill
// the placer's LAB manager, hold a change-tree marker, and read and print
// locations and connection delays.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "cdb/cdb_atom_netlist.h"
#include "cut/cut_block_util.h"
#include "cut/cut_lcell_util.h"
#include "design/vesk_node_kind.h"
#include "design/vesk_terminals.h"
#include "diag/vesk_show_common.h"
#include "diag/vesk_unit.h"
#include "diag/vesk_unit_file.h"
#include "fitcc/fitcc_device.h"
#include "fitcc/fitcc_env.h"
#include "gen/gen_profile.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "h/vesk_strategy.h"
#include "hdb/hdb_instance_name.h"
#include "dev/dygr_place_info.h"
#include "lblk/lblk_ale.h"
#include "lblk/lblk_geometry.h"
#include "modify/vesk_ctree.h"
#include "place/lab_manager.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_node.h"
#include "timing/vesk_anno.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_tdb_walks.h"

namespace {

// Counts the reports of dup_undup and reg_chain together.
int g_timed_command_count = 0;

// The profile bin and atom count around a timed command, and its report line.
class TIMED_EDIT {
 public:
  explicit TIMED_EDIT(const char* title)
      : m_title(title),
        m_bin(GEN_PROFILE_BINS::open("VESK", title, 0x7FFFFEFF)),
        m_atoms_before(VESK_DESIGN::Get()->m_atom_netlist->size(CDB_TRAVERSE::FLATTEN)) {}
  void report(const char* format) {
    ++g_timed_command_count;
    const int atoms_after = VESK_DESIGN::Get()->m_atom_netlist->size(CDB_TRAVERSE::FLATTEN);
    const double seconds = m_bin ? m_bin->get_elapsed_time(2, false) : 0.0;
    GEN_PROFILE_BINS::close(m_title);
    vesk_show_line(format, g_timed_command_count, seconds, m_atoms_before, atoms_after);
  }

 private:
  const char* m_title;
  GEN_PROFILE_BIN* m_bin;
  int m_atoms_before;
};

// The most copies or registers one timed command makes: enough for any
// measurement, and a mistyped count does not run for hours.
constexpr int MAX_TIMED_COUNT = 10000;
// The largest delay anno_ff sets or load_fdi loads, in ps.
constexpr int MAX_DELAY = 1000000;

bool has_location(const CDB_ATOM_NODE* atom) { return atom->m_eplace_x >= 0.0f && atom->m_eplace_y >= 0.0f; }

// An eplace position a design file can hold: inside the device's grid, or
// (-1, -1) for none. Positions are kept in single precision: the value
// checked is the one kept (5.99999999 is kept as 6).
bool is_eplace_position(float x, float y) {
  if (x == -1.0f && y == -1.0f) return true;
  const FITCC_DEVICE* device = VESK_DESIGN::Get()->m_fitcc_env->get_device();
  return x >= 0.0f && y >= 0.0f && x < static_cast<float>(device->get_nx()) &&
         y < static_cast<float>(device->get_ny());
}

// No host step places an atom again after routing, and a design file gives
// an atom of a LAB its LAB's site: there an atom of a LAB keeps a position.
bool unplaces_lab_atom(const CDB_ATOM_NODE* atom, float x, float y) {
  VESK_DESIGN* design = VESK_DESIGN::Get();
  if (x != -1.0f || y != -1.0f || !vesk_is_post_route_strategy(design->m_strategy)) return false;
  const FMAIN_LAB_MANAGER* labs = design->lab_view();
  return labs && labs->lab_of_atom(atom) >= 0;
}

// Why the first `count` words of a file record are not numbers (through
// `parse`, into `numbers`): `bad` with the word and its file line; "" when
// they are.
template <typename NUMBER, typename PARSE>
std::string number_refusal(const std::vector<VESK_UNIT_WORD>& record, NUMBER* numbers, size_t count, PARSE parse,
                           const char* bad, const char* command) {
  for (size_t i = 0; i < count; ++i)
    if (!parse(record[i].text, numbers[i]))
      return vesk_format("%s in %s: line %d: %s", bad, command, record[i].line, record[i].text);
  return "";
}

// LAB sites of the device: the most LABs a LAB database can place.
int device_lab_sites() {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  const FITCC_DEVICE* device = design->m_fitcc_env->get_device();
  int sites = 0;
  for (int x = 0; x < device->get_nx(); ++x)
    for (int y = 0; y < device->get_ny(); ++y)
      if (design->m_place_info->get_lab_slot_gid(x, y, 0) != DEV_ILLEGAL_GLOBAL_ID) ++sites;
  return sites;
}

// The connected inputs of an atom by port: source, inversion and constant.
using INPUT_KEY = std::tuple<int, unsigned, const CDB_ATOM_OTERM*, bool, bool>;
std::vector<INPUT_KEY> connected_inputs(const CDB_ATOM_NODE* atom) {
  std::vector<INPUT_KEY> inputs;
  for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    if (iterm->get_source(CDB_TRAVERSE::LOCAL) || iterm->is_vcc_or_gnd())
      inputs.emplace_back(iterm->get_port_type(), iterm->get_port_index(), iterm->get_source(CDB_TRAVERSE::LOCAL),
                          iterm->is_inverted(), iterm->is_vcc_or_gnd());
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

// Why `dup` cannot be merged into `keep`, or null. Merging is for a copy and
// its original: a LUT or register of the same kind with the same mask or
// power-up on the same inputs, so that the loads see the same function.
// (The kept atom then cannot lie in the other's fan-out cone without a loop
// the design had already.)
const char* merge_refusal(const CDB_ATOM_NODE* dup, const CDB_ATOM_NODE* keep) {
  if (!dup->is_lcell_comb() && !dup->is_ff()) return "Atom to drop is not a LUT or register in undup";
  if (dup->get_basic_type() != keep->get_basic_type() || dup->get_wysiwyg_type() != keep->get_wysiwyg_type())
    return "Atoms differ in kind in undup";
  const bool same_cell = dup->is_ff() ? dup->get_power_up_high() == keep->get_power_up_high() &&
                                            dup->is_latch() == keep->is_latch()
                                      : CUT_LCELL_UTIL::get_lutmask(dup) == CUT_LCELL_UTIL::get_lutmask(keep);
  if (!same_cell || connected_inputs(dup) != connected_inputs(keep)) return "Atoms differ in function in undup";
  return nullptr;
}

// Why the atom cannot take that place in a LAB, or null: LUTs on LUT
// fragments, registers on the others, MLAB columns on fragment 0; ALE and
// fragment -1 take it into the LAB without a slot.
const char* lab_place_refusal(const CDB_ATOM_NODE* atom, int ale, int frag) {
  if (!atom->is_lcell_comb() && !atom->is_ff() && !atom->is_lutram()) return "Atom cannot go into a LAB";
  if (ale == -1 && frag == -1) return nullptr;
  if (ale < 0 || ale >= LBLK_ALES_PER_LAB || frag < 0 || frag >= LBLK_FRAGS_PER_ALE) return "Bad slot";
  const bool lut_slot = lblk_is_lut_slot(lblk_slot(ale, frag));
  const bool fits = atom->is_lcell_comb() ? lut_slot : atom->is_ff() ? !lut_slot : frag == 0;
  return fits ? nullptr : "Wrong fragment kind";
}

// The connection of `driver` to `sink`, with the timing node that drives
// the driver's first load now.
VESK_CONNECTION make_connection(CDB_ATOM_OTERM* driver, CDB_ATOM_ITERM* sink, const VESK_TDB_API* tdb) {
  VESK_CONNECTION connection;
  connection.oterm = driver;
  connection.iterm = sink;
  if (CDB_ATOM_ITERM* load = driver->get_first_fanout(CDB_TRAVERSE::FLATTEN))
    if (TDB_NODE* node = tdb->get_iterm_node(load))
      if (TDB_EDGE* edge = vesk_get_net_fanin_edge(node)) connection.src_node = edge->get_src_node();
  return connection;
}

}  // namespace

void VESK_UNIT::merge_duplicate(CDB_ATOM_OTERM* dup, CDB_ATOM_OTERM* keep) {
  VESK_AMU* amu = VESK_AMU::Get();
  std::vector<CDB_ATOM_ITERM*> loads;
  vesk_collect_fanout_iterms(dup, loads);
  if (!loads.empty()) amu->change_iterms_source(loads, keep);
  amu->delete_atom(dup->get_my_node());
  // After routing there is no annotator: the change manager re-times.
  if (VESK_ANNO* anno = m_tdb_api->m_anno.get()) anno->annotate_output_edges(keep->get_my_node(), nullptr, &loads);
}

void VESK_UNIT::cmd_undup() {
  CDB_ATOM_NODE* dup = next_atom();
  CDB_ATOM_NODE* keep = dup ? next_atom() : nullptr;
  if (!dup || !keep) {
    refuse("Atom not found in undup");
    return;
  }
  if (keep == dup) {
    refuse("DUP and KEEP name one atom in undup: %s", m_tokens[1]);
    return;
  }
  CDB_ATOM_OTERM* dup_out = nullptr;
  int outputs = 0;
  for (CDB_ATOM_OTERM* oterm : dup->oterms()) {
    dup_out = oterm;
    ++outputs;
  }
  if (outputs != 1) {
    refuse("Atom has no single oterm in undup");
    return;
  }
  CDB_ATOM_OTERM* keep_out = keep->get_output_term_by_type(dup_out->get_port_type(), 0);
  if (!keep_out) {
    refuse("Keep atom has no matching oterm in undup");
    return;
  }
  if (const char* refusal = merge_refusal(dup, keep)) {
    refuse("%s", refusal);
    return;
  }
  merge_duplicate(dup_out, keep_out);
}

void VESK_UNIT::cmd_dup_undup() {
  CDB_ATOM_NODE* atom = next_atom();
  if (!atom) {
    refuse("Atom not found in dup_undup");
    return;
  }
  if (!has_location(atom)) {
    refuse("Atom has no location in dup_undup");
    return;
  }
  CDB_ATOM_OTERM* oterm = vesk_single_fanout_oterm(atom);
  if (!oterm) {
    refuse("Oterm not found in dup_undup");
    return;
  }
  CDB_ATOM_ITERM* load = oterm->get_first_fanout(CDB_TRAVERSE::LOCAL);
  if (!load) {
    refuse("Oterm has no fanout in dup_undup");
    return;
  }
  int count = 1;
  if (has_next_token() && !next_int(count, INT_MIN, MAX_TIMED_COUNT)) {
    refuse("Bad count in dup_undup");
    return;
  }
  if (!direct_edits_allowed("dup_undup")) return;
  TIMED_EDIT timed("dup_undup");
  VESK_AMU* amu = VESK_AMU::Get();
  const std::vector<CDB_ATOM_ITERM*> loads = {load};
  for (int i = 0; i < count; ++i) {
    CDB_ATOM_OTERM* copy = amu->dup_oterm(oterm, loads);
    if (!copy) {
      refuse("Dup failed in dup_undup");
      break;
    }
    amu->set_location(copy->get_my_node(), -1, atom->m_eplace_x, atom->m_eplace_y, true);
    amu->change_iterms_source(loads, oterm);
  }
  timed.report("DUP_UNDUP TIME %d: %.2f  Atoms: %d -> %d");
}

CDB_ATOM_OTERM* VESK_UNIT::insert_chain_register(CDB_ATOM_OTERM* driver) {
  CDB_ATOM_NODE* atom = driver->get_my_node();
  if (!has_location(atom) || !driver->get_first_fanout(CDB_TRAVERSE::LOCAL)) return nullptr;
  VESK_AMU* amu = VESK_AMU::Get();
  CDB_ATOM_NODE* copy = amu->duplicate_register(atom, "dude", false);
  if (!copy) return nullptr;
  CDB_ATOM_OTERM* copy_out = copy->get_output_term_by_type(DB_REG_OUT, 0);
  CDB_ATOM_ITERM* copy_in = copy->get_input_term_by_type(DB_DATA_IN, 0);
  amu->move_all_loads(driver, copy_out);
  VESK_CONNECTION connection = make_connection(driver, copy_in, m_tdb_api);
  connection.dst_atom = copy;
  connection.dst_port_type = DB_DATA_IN;
  amu->connect_iterm(connection, false);
  copy->set_eplace_location(atom->m_eplace_x, atom->m_eplace_y);
  if (VESK_ANNO* anno = m_tdb_api->m_anno.get()) {
    anno->annotate_input_edges(copy, nullptr);
    anno->annotate_output_edges(copy, nullptr, nullptr);
  }
  return copy_out;
}

void VESK_UNIT::cmd_reg_chain() {
  CDB_ATOM_NODE* atom = next_atom();
  if (!atom) {
    refuse("Atom not found in reg_chain");
    return;
  }
  CDB_ATOM_OTERM* oterm = vesk_single_fanout_oterm(atom);
  if (!oterm) {
    refuse("Oterm not found in reg_chain");
    return;
  }
  if (!atom->is_ff()) {
    refuse("Atom is not a register in reg_chain");
    return;
  }
  int count = 1;
  if (has_next_token() && !next_int(count, INT_MIN, MAX_TIMED_COUNT)) {
    refuse("Bad count in reg_chain");
    return;
  }
  if (!direct_edits_allowed("reg_chain")) return;
  TIMED_EDIT timed("reg_chain");
  for (int i = 0; i < count; ++i) insert_chain_register(oterm);
  timed.report("REG_CHAIN TIME %d: %.2f  Atoms: %d -> %d");
}

void VESK_UNIT::cmd_tim_connect() {
  TDB_NODE* src = next_tdb_node();
  CDB_ATOM_OTERM* oterm = src ? src->get_oterm() : nullptr;
  if (!oterm) {
    refuse("Src oterm not found in connect");
    return;
  }
  CDB_ATOM_ITERM* iterm = next_iterm();
  if (!iterm) {
    refuse("Dst iterm not found in connect");
    return;
  }
  if (oterm->get_my_node()->get_parent_netlist() != iterm->get_my_node()->get_parent_netlist()) {
    refuse("Src and dst in different netlists in connect");
    return;
  }
  if (!direct_edits_allowed("tim_connect")) return;
  VESK_AMU::Get()->connect_iterm(make_connection(oterm, iterm, m_tdb_api), false);
}

void VESK_UNIT::cmd_tim_disconnect() {
  CDB_ATOM_ITERM* iterm = next_iterm();
  if (!iterm) {
    refuse("Iterm not found in disconnect");
    return;
  }
  // A register of the block would be left without its clock.
  if (cut_is_used_block_clock(iterm)) {
    refuse("Clock input used by the block's registers in disconnect: %s", m_tokens[1]);
    return;
  }
  if (direct_edits_allowed("tim_disconnect")) VESK_AMU::Get()->disconnect_iterm(iterm, nullptr, false);
}

void VESK_UNIT::cmd_marker() {
  static constexpr const char* WORDS[] = {"get", "goto", "free"};
  int word = -1;
  if (!next_choice(WORDS, "sub-command", true, word)) return;
  VESK_CTREE* ctree = VESK_AMU::Get()->ctree();
  if (word == 0) {
    if (m_marker)
      refuse("Marker already held in marker get");
    else if (no_pending_edits("checkpoint", "marker get"))
      m_marker = ctree->get_marker();
  } else if (!m_marker) {
    refuse("No marker held in marker %s", WORDS[word]);
  } else if (word == 1) {
    // After routing this drops the pending edits too.
    ctree->goto_marker(m_marker);
  } else if (no_pending_edits("checkpoint", "marker free")) {
    ctree->free_marker(m_marker);
    m_marker = nullptr;
  }
}

void VESK_UNIT::cmd_set_loc() {
  double x = 0.0, y = 0.0;
  if (!next_real(x) || !next_real(y) || !is_eplace_position(static_cast<float>(x), static_cast<float>(y))) {
    refuse("Bad x,y in set_loc");
    return;
  }
  CDB_ATOM_NODE* atom = next_atom();
  if (!atom) {
    refuse("Atom not found in set_loc");
    return;
  }
  if (unplaces_lab_atom(atom, static_cast<float>(x), static_cast<float>(y))) {
    refuse("Atom in a LAB keeps a position after routing in set_loc");
    return;
  }
  atom->set_eplace_location(static_cast<float>(x), static_cast<float>(y));
}

void VESK_UNIT::cmd_anno_ff() {
  int delay = 0;
  if (!next_int(delay, 0, MAX_DELAY)) {
    refuse("Bad delay in anno_ff");
    return;
  }
  TDB_NODE* node = next_tdb_node();
  if (!node) {
    refuse("Node not found in anno_ff");
    return;
  }
  for (TDB_EDGE* edge : node->fanin_edges()) {
    const TDB_NODE* src = edge->get_src_node();
    if (src && src->is_keeper()) edge->set_4_delays(delay, delay, delay, delay);
  }
}

void VESK_UNIT::cmd_create_lab_database() {
  int size = 0;
  if (!next_int(size, 1, INT_MAX)) {
    refuse("Bad size in create_lab_database");
    return;
  }
  FMAIN_LAB_MANAGER* labs = lab_manager("create_lab_database");
  if (!labs) return;
  if (size > device_lab_sites()) {
    refuse("Bad size in create_lab_database: the device holds %d LABs", device_lab_sites());
    return;
  }
  labs->create_lab_database(size);
}

void VESK_UNIT::add_to_lab(CDB_ATOM_NODE* atom, int lab, const char* command) {
  int ale = -1, frag = -1;
  const bool read = (!has_next_token() || next_int(ale, INT_MIN, INT_MAX)) &&
                    (!has_next_token() || next_int(frag, INT_MIN, INT_MAX));
  if (const char* refusal = read ? lab_place_refusal(atom, ale, frag) : "Bad slot") {
    refuse("%s in %s", refusal, command);
    return;
  }
  FMAIN_LAB_MANAGER* labs = VESK_DESIGN::Get()->m_lab_mgr;
  // Without a slot the atom joins the LAB unslotted; a slot must be free.
  if (ale != -1) {
    const CDB_ATOM_NODE* occupant = labs->lab_slots(lab)[static_cast<size_t>(lblk_slot(ale, frag))];
    if (occupant && occupant != atom) {
      refuse("Slot taken in %s", command);
      return;
    }
  }
  labs->add_atom_to_lab(atom, lab, ale, frag);
}

void VESK_UNIT::cmd_add_atom_to_lab() {
  CDB_ATOM_NODE* atom = next_atom();
  if (!atom) {
    refuse("Atom not found in add_atom_to_lab");
    return;
  }
  int lab = -1;
  if (!next_int(lab, 0, INT_MAX)) {
    refuse("Bad lab_id in add_atom_to_lab");
    return;
  }
  const FMAIN_LAB_MANAGER* labs = lab_manager("add_atom_to_lab");
  if (!labs) return;
  if (lab >= labs->num_labs()) {
    refuse("Bad lab_id in add_atom_to_lab");
    return;
  }
  add_to_lab(atom, lab, "add_atom_to_lab");
}

void VESK_UNIT::cmd_add_atom_to_lab_loc() {
  CDB_ATOM_NODE* atom = next_atom();
  if (!atom) {
    refuse("Atom not found in add_atom_to_lab_loc");
    return;
  }
  int x = 0, y = 0;
  if (!next_int(x, INT_MIN, INT_MAX) || !next_int(y, INT_MIN, INT_MAX)) {
    refuse("Bad x,y in add_atom_to_lab_loc");
    return;
  }
  const FMAIN_LAB_MANAGER* labs = lab_manager("add_atom_to_lab_loc");
  if (!labs) return;
  for (int lab = 0; lab < labs->num_labs(); ++lab) {
    float lx = 0.0f, ly = 0.0f;
    if (labs->get_lab_location(lab, lx, ly) && static_cast<int>(lx) == x && static_cast<int>(ly) == y) {
      add_to_lab(atom, lab, "add_atom_to_lab_loc");
      return;
    }
  }
  refuse("Lab not found at x,y in add_atom_to_lab_loc");
}

std::unique_ptr<VESK_UNIT_FILE> VESK_UNIT::next_file(const char* command) {
  std::string name, why;
  if (!next_token(name)) {
    refuse("Bad filename in %s", command);
    return nullptr;
  }
  auto file = std::make_unique<VESK_UNIT_FILE>(name, command);
  if (file->is_open(why)) return file;
  refuse("%s", why);
  return nullptr;
}

// Each record's words go once they are read: a file costs one line.
void VESK_UNIT::cmd_load_fdi() {
  const std::unique_ptr<VESK_UNIT_FILE> file = next_file("load_fdi");
  if (!file) return;
  VESK_ANNO* anno = m_tdb_api->m_anno.get();
  // Quintuples x1 y1 x2 y2 delay; a word that is not a whole number ends
  // the reading, a delay anno_ff would refuse is skipped.
  const auto whole = [](const std::string& word, int& value) { return parse_int(word, value, INT_MIN, INT_MAX); };
  std::vector<VESK_UNIT_WORD> record;
  std::string why;
  while (file->next_record(5, record, why)) {
    int values[5] = {};
    if (why = number_refusal(record, values, 5, whole, "Bad number", "load_fdi"); !why.empty()) break;
    if (values[4] < 0 || values[4] > MAX_DELAY)
      refuse("Bad delay in load_fdi: line %d: %s", record[4].line, vesk_unit_record_text(record));
    else if (anno)
      anno->cache_delay({values[0], values[1], values[2], values[3]}, values[4]);
  }
  if (!why.empty()) refuse("%s", why);
  if (!anno) refuse("No annotator: delays not kept in load_fdi");
}

void VESK_UNIT::cmd_dump_locs() {
  for (const CDB_ATOM_NODE* atom : VESK_DESIGN::Get()->m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN))
    if (has_location(atom) && atom->get_instance_name())
      vesk_show_line("DUMPLOC: %.2f %.2f %s", atom->m_eplace_x, atom->m_eplace_y,
                     atom->get_instance_name()->get_short_hpath(0));
}

void VESK_UNIT::cmd_load_locs() {
  const std::unique_ptr<VESK_UNIT_FILE> file = next_file("load_locs");
  if (!file) return;
  const std::map<std::string, CDB_ATOM_NODE*> atoms = build_name_map();
  int count = 0;
  // Triples x y name; a record that does not start with two numbers ends
  // the reading, a position set_loc would refuse or an unknown name is
  // skipped.
  std::vector<VESK_UNIT_WORD> record;
  std::string why;
  while (file->next_record(3, record, why)) {
    double xy[2] = {};
    if (why = number_refusal(record, xy, 2, parse_real, "Bad x,y", "load_locs"); !why.empty()) break;
    const float x = static_cast<float>(xy[0]), y = static_cast<float>(xy[1]);
    const VESK_UNIT_WORD& atom_name = record[2];
    if (!is_eplace_position(x, y)) {
      refuse("Bad x,y in load_locs: line %d: %s", atom_name.line, vesk_unit_record_text(record));
      continue;
    }
    const auto found = atoms.find(atom_name.text);
    if (found == atoms.end()) {
      refuse("Atom not found in load_locs: line %d: %s", atom_name.line, atom_name.text);
      continue;
    }
    if (unplaces_lab_atom(found->second, x, y)) {
      refuse("Atom in a LAB keeps a position after routing in load_locs: line %d: %s", atom_name.line,
             vesk_unit_record_text(record));
      continue;
    }
    found->second->set_eplace_location(x, y);
    ++count;
  }
  if (!why.empty()) refuse("%s", why);
  vesk_show_line("Set %d locations", count);
}

void VESK_UNIT::cmd_set_lutmask() {
  std::string text;
  if (!next_token(text)) {
    refuse("Bad mask in set_lutmask");
    return;
  }
  // A whole number of 64 bits at most: decimal, hexadecimal after "0x",
  // octal after a leading 0.
  errno = 0;
  char* end = nullptr;
  const uint64_t value = std::strtoull(text.c_str(), &end, 0);
  if (!std::isdigit(static_cast<unsigned char>(text[0])) || *end != '\0' || errno == ERANGE) {
    refuse("Bad mask in set_lutmask");
    return;
  }
  CDB_ATOM_NODE* atom = next_atom();
  if (!atom) {
    refuse("Atom not found in set_lutmask");
    return;
  }
  if (!atom->is_lcell_comb()) {
    refuse("Atom is not a LUT in set_lutmask");
    return;
  }
  CDB_LUTMASK mask;
  mask.set_value(6, value);
  CUT_LCELL_UTIL::set_lutmask(atom, mask, false);
  vesk_show_line("NEW LUTMASK: %s",
                 CDB_LUTMASK::get_string_value(CUT_LCELL_UTIL::get_lutmask(atom), CDB_LUTMASK::max_num_inputs));
}
