#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cdb/dbs_translator.h"

namespace {

// Every kind has a name of its own; a value outside the kinds has none.
TEST(DbsTranslator, NamesEveryAtomKind) {
  const DBS_TRANSLATOR translator;
  std::set<std::string> names;
  for (CDB_ATOM_BASIC_TYPE type :
       {CDB_ATOM_FF, CDB_ATOM_LCELL_COMB, CDB_ATOM_LUTRAM, CDB_ATOM_RAM, CDB_ATOM_MAC, CDB_ATOM_FP_MAC, CDB_ATOM_IO_PAD,
        CDB_ATOM_PORT, CDB_ATOM_CLKBUF, CDB_ATOM_HIER_NODE, CDB_ATOM_BLACKBOX}) {
    const std::string name = translator.get_debug_string_name(type);
    EXPECT_NE(name, "UNKNOWN") << type;
    EXPECT_TRUE(names.insert(name).second) << name;
  }
  EXPECT_STREQ(translator.get_debug_string_name(CDB_ATOM_BLACKBOX), "BLACKBOX");
  EXPECT_STREQ(translator.get_debug_string_name(static_cast<CDB_ATOM_BASIC_TYPE>(5)), "UNKNOWN");
}

}  // namespace
