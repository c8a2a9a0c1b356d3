/*
 * Builds and lays out the compile report: rows turn their elements into strings, tables format
 * their rows as padded text, and folders hold tables and sub-folders by name. Ownership runs
 * downward through unique_ptr: the report owns its folders, folders own tables and sub-folders,
 * tables own rows, and rows own elements. The report also tracks one current folder. The
 * rdb_create_* helpers return raw new objects, which the caller passes to add_element, add_row or
 * add_table so that the container takes ownership.
 */
#include "rdb/rdb_report.h"

#include <algorithm>

#include "hdb/hdb_instance_name.h"

const char* const RDB_NONE = "None";
const char* const RDB_YES = "Yes";
const char* const RDB_UNKNOWN = "Unknown";
const char* const RDB_PHYSICAL_SYNTH_OPTIMIZATIONS = "Physical Synthesis Optimizations";
const char* const RDB_TBLE_INT_DSP_REGPACK_DETAILS = "DSP Register Unpacking Details";
const char* const RDB_TBLE_INT_DSP_REGPACK_SUMMARY = "DSP Register Unpacking Summary";
const char* const RDB_PHYSICAL_SYNTH_SHIFTREGT_TO_RAM_DETAILS = "Shift Registers Replaced by RAM";
const char* const RDB_REC_DFF_NAME = "Register Name";
const char* const RDB_SYNTH_RAM_NAME = "RAM Name";
const char* const RDB_FITTER_DUPLICATION_TABLE_NAME = "Register Duplication";
const char* const RDB_REC_NODE_NAME = "Node";
const char* const RDB_DUP_CANDIDATE_REASON_HDR = "Reason";
const char* const RDB_DUP_STATUS_HDR = "Status";
const char* const RDB_TOTAL_FANOUT = "Total Fanout";
const char* const RDB_DUP_FILTERED_FANOUT_HDR = "Filtered Fanout";
const char* const RDB_DUP_NUMBER_OF_USER_DUPLICATES_HDR = "User Copies";
const char* const RDB_DUP_NUMBER_OF_HIDDEN_DUPLICATES_HDR = "Hidden Copies";
const char* const RDB_DUP_NUMBER_OF_DUPLICATES_HDR = "Copies";
const char* const RDB_DUP_AVERAGE_DUPLICATE_FANOUT_HDR = "Average Fanout per Copy";
const char* const RDB_DUP_STATUS_ACCEPTED = "Accepted";
const char* const RDB_DUP_STATUS_REJECTED = "Rejected";
const char* const RDB_DUP_REASON_USER_ASSIGNMENT = "User assignment";
const char* const RDB_DUP_REASON_HIGH_FANOUT = "High fanout";
const char* const RDB_DUP_REASON_CROSS_IO_COLUMN = "Loads across I/O columns";
const char* const RDB_DUP_REASON_DISTANCE = "Loads far apart";
const char* const RDB_DUP_REJECTED_INVALID_TARGET = "Not a valid target";
const char* const RDB_DUP_REJECTED_LOCATION_CONSTRAINT = "Location constraint";
const char* const RDB_DUP_REJECTED_MARGIN = "Not timing-critical";
const char* const RDB_DUP_REJECTED_DRIVES_GLOBAL = "Drives a global signal";
const char* const RDB_DUP_REJECTED_DISMISSED = "Dismissed";
const char* const RDB_DUP_REJECTED_TIMING_DEGRADATION = "Timing degradation";

// One string per element, in the order the elements were added.
std::vector<std::string> RDB_ROW::get_texts() const {
  std::vector<std::string> texts;
  for (const auto& element : m_elements) texts.push_back(element->get_text());
  return texts;
}

// First pass: widths[c] becomes the longest text in column c over all rows. Rows may differ in
// length, so widths grows to match the longest row.
std::string RDB_TABLE_OBJECT::to_text() const {
  std::vector<std::vector<std::string>> cells;
  std::vector<size_t> widths;
  for (const auto& row : m_rows) {
    cells.push_back(row->get_texts());
    for (size_t c = 0; c < cells.back().size(); ++c) {
      if (widths.size() <= c) widths.push_back(0);
      widths[c] = std::max(widths[c], cells.back()[c].size());
    }
  }
  std::string text = m_name + "\n";
  // Second pass: cells are joined by " ; " and padded to their column width, except the last cell
  // of each row, so lines end without padding. Example: rows {"Node","Status"} and
  // {"r","Accepted"} give "  Node ; Status" and "  r    ; Accepted".
  for (const auto& row : cells) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      if (c) line += " ; ";
      line += row[c];
      if (c + 1 < row.size()) line.append(widths[c] - row[c].size(), ' ');
    }
    text += "  " + line + "\n";
  }
  return text;
}

void RDB_FOLDER::remove_table_by_name(const std::string& name) {
  // Removes and destroys every table of that name, not only the first; any pointer to one of them
  // held elsewhere is left dangling.
  std::erase_if(m_tables, [&](const auto& table) { return table->get_name() == name; });
}

// Returns the first match; the folder keeps ownership.
RDB_TABLE_OBJECT* RDB_FOLDER::find_table(const std::string& name) const {
  for (const auto& table : m_tables)
    if (table->get_name() == name) return table.get();
  return nullptr;
}

RDB_FOLDER* RDB_FOLDER::find_folder(const std::string& name) const {
  for (const auto& folder : m_folders)
    if (folder->get_name() == name) return folder.get();
  return nullptr;
}

// Does not look for an existing folder of that name, so calling it directly can make duplicates;
// rdb_get_folder_by_name looks first.
RDB_FOLDER* RDB_FOLDER::add_folder(const std::string& name) {
  m_folders.push_back(std::make_unique<RDB_FOLDER>(name));
  return m_folders.back().get();
}

RDB_FOLDER* rdb_get_folder_by_name(RDB_FOLDER* parent, const char* name, bool create) {
  if (!parent || !name) return nullptr;
  if (RDB_FOLDER* folder = parent->find_folder(name)) return folder;
  return create ? parent->add_folder(name) : nullptr;
}

// Always appends a new folder, even when one of the same name exists. The previous current folder
// stays in the report but stops being current.
RDB_FOLDER* RDB_REPORT::open_folder(const std::string& name) {
  m_folders.push_back(std::make_unique<RDB_FOLDER>(name));
  m_current = m_folders.back().get();
  return m_current;
}

RDB_TABLE_OBJECT* rdb_create_table(const char* name) {
  // An empty name is refused along with null, so every table made here has a non-empty name.
  if (!name || !*name) return nullptr;
  return new RDB_TABLE_OBJECT(name);
}

RDB_ROW* rdb_create_row(const std::vector<const char*>& texts) {
  auto* row = new RDB_ROW;
  // A null text becomes an empty cell instead of being dropped, so the row keeps one cell per
  // entry.
  for (const char* text : texts) row->add_element(new RDB_TABLE_STRING_ELEMENT(text ? text : ""));
  return row;
}

RDB_TABLE_ELEMENT* rdb_create_table_element_from_iname(const HDB_INSTANCE_NAME* name,
                                                       const char* display) {
  // display takes precedence over name; with neither, the cell is empty.
  if (display) return new RDB_TABLE_STRING_ELEMENT(display);
  return new RDB_TABLE_STRING_ELEMENT(name ? name->get_hpath_to_root() : "");
}
