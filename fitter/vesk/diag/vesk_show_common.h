// What the developer prints and dumps share: each line is formatted first and
// printed through "%s" at level 2 (a format that does not fit its arguments
// prints the formatter's report instead, and the listing goes on), the
// atom's kind word, path, position and heading, terminal names and sources,
// and the dump files they open.
#pragma once

#include <cstdio>
#include <string>
#include <utility>

#include "diag/vesk_lookup.h"
#include "util/vesk_message.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class FMAIN_LAB_MANAGER;

template <typename... ARGS>
void vesk_show_line(const char* format, const ARGS&... args) {
  vesk_print_message(2, "%s", vesk_format(format, args...).c_str());
}

// The by-id forms: `show` of the atom with that id, else "Not Found".
template <class SHOW>
void vesk_show_by_id(unsigned id, SHOW show) {
  if (CDB_ATOM_NODE* atom = vesk_get_atom_by_id(id))
    show(atom);
  else
    vesk_show_line("Not Found");
}

// The placer's LAB manager; null, after "No facade" or "No lab_mgr", without one.
const FMAIN_LAB_MANAGER* vesk_placer_lab_mgr();

// "LUT", "FF", else the debug name of the atom's kind.
std::string vesk_atom_kind_word(const CDB_ATOM_NODE* atom);
// The same in slot lists, five characters for the two cell kinds: "(LUT)", "(FF) ".
std::string vesk_atom_slot_kind(const CDB_ATOM_NODE* atom);
// The path from the root instance; "" for an atom without a name.
std::string vesk_atom_hpath(const CDB_ATOM_NODE* atom);

// The atom's x and y from its location index (a place block's, a routing
// element's, or the estimate of an unplaced atom), -1 where the current
// device has nothing.
std::pair<int, int> vesk_atom_xy_by_index(const CDB_ATOM_NODE* atom);
// The estimate, read only during a call; -1, -1 outside one.
std::pair<int, int> vesk_atom_xy_by_estimate(const CDB_ATOM_NODE* atom);
// "Atom: <id>  (<kind>)  <path> [<x>, <y>] {"
void vesk_show_atom_heading(const CDB_ATOM_NODE* atom, std::pair<int, int> xy);

// "I <index>" / "O <index>" on a black box, else the port name.
std::string vesk_term_name(const CDB_ATOM_ITERM* iterm);
std::string vesk_term_name(const CDB_ATOM_OTERM* oterm);
// The id of the atom driving the input; -2 tied to VCC, -3 to GND, else -1.
int vesk_source_id(const CDB_ATOM_ITERM* iterm);
// The id of the atom driving the input, -1 without one.
int vesk_driver_id(const CDB_ATOM_ITERM* iterm);

// Opens a debug file; one that cannot be opened is reported ("Cannot open
// <name>") and gives null, so a dump never ends the compile.
FILE* vesk_open_debug_file(const std::string& name, const char* mode);

// A delay in seconds as whole picoseconds, rounded half away from zero;
// the timing library's unset marker gives 0x80000001.
int vesk_seconds_to_ps(float seconds);
