/*
 * Finds or creates named report tables in a folder, and removes a table when it holds only its
 * header row.
 */
#include "zcu/zcu_table.h"

#include "rdb/rdb_report.h"

RDB_TABLE_OBJECT* zcu_get_table_object(RDB_FOLDER* folder, const char* name,
                                       const std::vector<std::string>& headers) {
  if (!folder || !name || !*name) return nullptr;
  // An existing table is returned as it is, and headers is ignored.
  if (RDB_TABLE_OBJECT* table = folder->find_table(name)) return table;
  RDB_TABLE_OBJECT* table = rdb_create_table(name);
  auto* header = new RDB_ROW;
  for (const std::string& text : headers) header->add_element(new RDB_TABLE_STRING_ELEMENT(text));
  table->add_row(header);
  folder->add_table(table);
  return table;
}

bool zcu_check_and_remove_empty_table(RDB_FOLDER* folder, const char* name) {
  const RDB_TABLE_OBJECT* table = folder && name ? folder->find_table(name) : nullptr;
  // The header is the first row, so a table whose rows().size() is 1 counts as empty and is
  // removed.
  if (!table || table->rows().size() > 1) return false;
  folder->remove_table_by_name(name);
  return true;
}
