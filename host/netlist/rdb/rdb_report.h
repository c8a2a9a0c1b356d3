// The compile report: folders of tables, each table a header row and rows
// of text cells. The fitter opens a folder per stage; passes add tables to
// the current folder, and the host program prints and saves them.
#pragma once

#include <memory>
#include <string>
#include <vector>

class HDB_INSTANCE_NAME;

class RDB_TABLE_ELEMENT {
 public:
  virtual ~RDB_TABLE_ELEMENT() = default;
  virtual std::string get_text() const = 0;
};

class RDB_TABLE_STRING_ELEMENT : public RDB_TABLE_ELEMENT {
 public:
  explicit RDB_TABLE_STRING_ELEMENT(std::string text) : m_text(std::move(text)) {}
  std::string get_text() const override { return m_text; }

 private:
  std::string m_text;
};

class RDB_ROW {
 public:
  // The row takes the element.
  void add_element(RDB_TABLE_ELEMENT* element) { m_elements.emplace_back(element); }
  std::vector<std::string> get_texts() const;

 private:
  std::vector<std::unique_ptr<RDB_TABLE_ELEMENT>> m_elements;
};

class RDB_TABLE_OBJECT {
 public:
  explicit RDB_TABLE_OBJECT(std::string name) : m_name(std::move(name)) {}
  const std::string& get_name() const { return m_name; }
  // The table takes the row; the first row added is the header.
  void add_row(RDB_ROW* row) { m_rows.emplace_back(row); }
  const std::vector<std::unique_ptr<RDB_ROW>>& rows() const { return m_rows; }
  // The name, then one line per row with the cells padded to their column.
  std::string to_text() const;

 private:
  std::string m_name;
  std::vector<std::unique_ptr<RDB_ROW>> m_rows;
};

class RDB_FOLDER {
 public:
  explicit RDB_FOLDER(std::string name) : m_name(std::move(name)) {}
  const std::string& get_name() const { return m_name; }
  // Drops an earlier table of that name, so that a table written again replaces it.
  void remove_table_by_name(const std::string& name);
  // Null when the folder has no table of that name.
  RDB_TABLE_OBJECT* find_table(const std::string& name) const;
  // The folder takes the table.
  void add_table(RDB_TABLE_OBJECT* table) { m_tables.emplace_back(table); }
  const std::vector<std::unique_ptr<RDB_TABLE_OBJECT>>& tables() const { return m_tables; }
  // Sub-folders, in the order they were created.
  RDB_FOLDER* find_folder(const std::string& name) const;
  RDB_FOLDER* add_folder(const std::string& name);
  const std::vector<std::unique_ptr<RDB_FOLDER>>& folders() const { return m_folders; }

 private:
  std::string m_name;
  std::vector<std::unique_ptr<RDB_TABLE_OBJECT>> m_tables;
  std::vector<std::unique_ptr<RDB_FOLDER>> m_folders;
};

class RDB_REPORT {
 public:
  // Null while no folder is open.
  RDB_FOLDER* get_current_folder() { return m_current; }
  // Opens a new folder and makes it current.
  RDB_FOLDER* open_folder(const std::string& name);
  void close_folder() { m_current = nullptr; }
  const std::vector<std::unique_ptr<RDB_FOLDER>>& folders() const { return m_folders; }

 private:
  std::vector<std::unique_ptr<RDB_FOLDER>> m_folders;
  RDB_FOLDER* m_current = nullptr;
};

// Null for a null or empty name.
RDB_TABLE_OBJECT* rdb_create_table(const char* name);
// A row of string cells.
RDB_ROW* rdb_create_row(const std::vector<const char*>& texts);
// The sub-folder `name` of `parent`; created when missing and `create` is
// set, else null. Null for a null parent or name.
RDB_FOLDER* rdb_get_folder_by_name(RDB_FOLDER* parent, const char* name, bool create);
// A cell naming an instance: its hierarchy path, or `display` when given.
RDB_TABLE_ELEMENT* rdb_create_table_element_from_iname(const HDB_INSTANCE_NAME* name,
                                                       const char* display);

// Cell texts shared by the tables.
extern const char* const RDB_NONE;
extern const char* const RDB_YES;
extern const char* const RDB_UNKNOWN;

// The folder of the physical-synthesis results and the DSP register
// unpacking tables in it.
extern const char* const RDB_PHYSICAL_SYNTH_OPTIMIZATIONS;
extern const char* const RDB_TBLE_INT_DSP_REGPACK_DETAILS;
extern const char* const RDB_TBLE_INT_DSP_REGPACK_SUMMARY;
// The table of shift registers turned into RAM (in the same folder, by the
// stage's name) and its two columns.
extern const char* const RDB_PHYSICAL_SYNTH_SHIFTREGT_TO_RAM_DETAILS;
extern const char* const RDB_REC_DFF_NAME;
extern const char* const RDB_SYNTH_RAM_NAME;

// The duplication table of the early duplication pass.
extern const char* const RDB_FITTER_DUPLICATION_TABLE_NAME;
extern const char* const RDB_REC_NODE_NAME;
extern const char* const RDB_DUP_CANDIDATE_REASON_HDR;
extern const char* const RDB_DUP_STATUS_HDR;
extern const char* const RDB_TOTAL_FANOUT;
extern const char* const RDB_DUP_FILTERED_FANOUT_HDR;
extern const char* const RDB_DUP_NUMBER_OF_USER_DUPLICATES_HDR;
extern const char* const RDB_DUP_NUMBER_OF_HIDDEN_DUPLICATES_HDR;
extern const char* const RDB_DUP_NUMBER_OF_DUPLICATES_HDR;
extern const char* const RDB_DUP_AVERAGE_DUPLICATE_FANOUT_HDR;
extern const char* const RDB_DUP_STATUS_ACCEPTED;
extern const char* const RDB_DUP_STATUS_REJECTED;
extern const char* const RDB_DUP_REASON_USER_ASSIGNMENT;
extern const char* const RDB_DUP_REASON_HIGH_FANOUT;
extern const char* const RDB_DUP_REASON_CROSS_IO_COLUMN;
extern const char* const RDB_DUP_REASON_DISTANCE;
extern const char* const RDB_DUP_REJECTED_INVALID_TARGET;
extern const char* const RDB_DUP_REJECTED_LOCATION_CONSTRAINT;
extern const char* const RDB_DUP_REJECTED_MARGIN;
extern const char* const RDB_DUP_REJECTED_DRIVES_GLOBAL;
extern const char* const RDB_DUP_REJECTED_DISMISSED;
// Recognised by identity: a rejection with this pointer means the copies were undone.
extern const char* const RDB_DUP_REJECTED_TIMING_DEGRADATION;
