/*
 * Tests reading derived options from the current design's assignments. It covers values inherited
 * from enclosing instances and from the project, assignments created at run time and copied onto a
 * duplicate name, info strings stored on an assignment, and the ids handed out per instance name.
 * It also checks the text parsers for boolean and integer values. The fixture resets the process
 * and makes a fresh design current before each test, and resets again after it.
 */
#include <gtest/gtest.h>

#include "acf/acf.h"
#include "cdb/cdb_atom_netlist.h"
#include "design/host_design.h"
#include "design_builder.h"
#include "fitcc/fitcc_env.h"
#include "hdb/hdb_derived_option.h"
#include "hdb/hdb_instance_name.h"
#include "host_test/host_test.h"

namespace {

class HdbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_test::reset_process();
    DESIGN_BUILDER().make_current();
    // Later adds go through this source component of the current design.
    m_assignments = &HOST_DESIGN::current()->assignments();
  }
  void TearDown() override { host_test::reset_process(); }
  HDB_SOURCE_COMPONENT* m_assignments = nullptr;
};

TEST_F(HdbTest, InstanceOptionsInheritFromEnclosingInstancesAndTheProject) {
  // The assignments sit at the project (empty path), at core and at core|dsp. The register
  // core|dsp|r has none of its own, so each read below must climb through its enclosing instances.
  m_assignments->add("", 0, 485, "on");
  m_assignments->add("core", 0, 842, "OFF");
  m_assignments->add("core|dsp", 0, 837, "52");
  const HDB_INSTANCE_NAME reg("core|dsp|r");
  // Reads with true climb the hierarchy: 837 is found on core|dsp, and its text 52 reads as the
  // integer 52.
  EXPECT_EQ((HDB_DERIVED_OPTION<6, 0>::get_single_option(&reg, 837, true)->get_value()), 52);
  EXPECT_FALSE((HDB_DERIVED_OPTION<1, 0>::get_single_option(&reg, 842, true)->get_value()));
  // The same read with false looks only at r itself, which has no 842, so it returns null.
  EXPECT_FALSE((HDB_DERIVED_OPTION<1, 0>::get_single_option(&reg, 842, false)));
  EXPECT_TRUE((HDB_DERIVED_OPTION<1, 0>::get_single_option(&reg, 485, true)->get_value()));
  // 526 is set nowhere, so even a read that climbs the hierarchy returns null.
  EXPECT_FALSE((HDB_DERIVED_OPTION<4, 0>::get_single_option(&reg, 526, true)));
  HDB_OPTION_INTERFACE* project = FITAPI_FITCC::get_ptr_to_fitcc_env()->get_option_interface();
  EXPECT_TRUE((HDB_DERIVED_OPTION<1, 0>::get_single_option(project, 485, true)->get_value()));
  // The project interface sees the project-level 485 but not the instance-level 842.
  EXPECT_FALSE((HDB_DERIVED_OPTION<1, 0>::get_single_option(project, 842, true)));
}

TEST_F(HdbTest, AddedAssignmentsAreSeenByLaterReadsAndFollowDuplicates) {
  const HDB_INSTANCE_NAME reg("r");
  HDB_ASSIGNMENT* added = reg.get_source_component()->create_assignment({37, 647, "ON", &reg});
  added->set_flag(5);
  auto read = HDB_DERIVED_OPTION<1, 0>::get_single_option(&reg, 647, true);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->get_value());
  // The read hands back the created assignment itself, so its flag and type are visible along with
  // the value.
  EXPECT_TRUE(read->get_assignment()->test_flag(5));
  EXPECT_EQ(read->get_assignment()->get_type(), 37);
  const HDB_INSTANCE_NAME copy("r~DUP");
  // After duplicate_option, a read on r~DUP that does not climb still finds 647 copied from r.
  HDB_OPTION_TARGET::duplicate_option(&copy, &reg);
  EXPECT_TRUE((HDB_DERIVED_OPTION<1, 0>::get_single_option(&copy, 647, false)->get_value()));
}

TEST_F(HdbTest, InfoArgumentsAndNameIds) {
  // The info text under key 15 is stored raw, with mixed case, an empty field and a trailing
  // space.
  m_assignments->add("load", 0, 948, "2")->set_info(15, "Enable, data,,SCLEAR ");
  const HDB_INSTANCE_NAME load("load");
  auto sync = HDB_DERIVED_OPTION<4, 0>::get_single_option(&load, 948, true);
  ASSERT_TRUE(sync);
  EXPECT_EQ(sync->get_value(), 2);
  // The parser splits the text on commas, lowercases and trims each part, and drops the empty
  // field, which gives enable, data and sclear.
  EXPECT_EQ(acf_parse_sync_fanin_argument(sync->get_info(15)),
            (std::vector<std::string>{"enable", "data", "sclear"}));
  // Reading an info key that was never set returns null.
  EXPECT_EQ(sync->get_info(3), nullptr);
  EXPECT_STREQ(acf_get_variable_ui_name_string(837), "DSP_REGISTER_PACKING");
  // An id with no known name falls back to VARIABLE_ followed by the number.
  EXPECT_STREQ(acf_get_variable_ui_name_string(12345), "VARIABLE_12345");
  const HDB_INSTANCE_NAME other("other");
  // Ids are handed out in first-request order starting at 1, and asking again for load returns its
  // first id.
  EXPECT_EQ(HDB_NAME_MGR::get_iname_id(&load), 1);
  EXPECT_EQ(HDB_NAME_MGR::get_iname_id(&other), 2);
  EXPECT_EQ(HDB_NAME_MGR::get_iname_id(&load), 1);
}

TEST(HdbValues, TextsReadAsTheirKinds) {
  EXPECT_TRUE(hdb_parse_bool("On"));
  EXPECT_TRUE(hdb_parse_bool("TRUE"));
  EXPECT_FALSE(hdb_parse_bool("off"));
  EXPECT_EQ(hdb_parse_int("109"), 109);
  EXPECT_EQ(hdb_parse_int("-3"), -3);
  // Trailing non-digits make the whole text read as 0, not as the prefix 12.
  EXPECT_EQ(hdb_parse_int("12x"), 0);
}

}  // namespace
