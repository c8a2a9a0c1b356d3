// Tables of the compile report looked up by name in a folder.
#pragma once

#include <string>
#include <vector>

class RDB_FOLDER;
class RDB_TABLE_OBJECT;

// The table `name` of `folder`; when missing it is created with `headers` as
// its header row. Null for a null folder or an empty name.
RDB_TABLE_OBJECT* zcu_get_table_object(RDB_FOLDER* folder, const char* name,
                                       const std::vector<std::string>& headers);
// Removes the table `name` when it holds no row beyond its header; true when
// it was removed.
bool zcu_check_and_remove_empty_table(RDB_FOLDER* folder, const char* name);
