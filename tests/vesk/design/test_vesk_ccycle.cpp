// C-cycle counts per register and clock domain, read from and written back
// to the generic retiming database across stages without counting twice.
#include "cfg/cfg.h"
#include "rtm/rtm_generic_db.h"
#include "tdc/tdc_clock_util.h"
#include "vesk_amu_fixture.h"

namespace {

// Whether a stage end reported a count (reading one is another message).
bool reported(const host_test::MESSAGE_CAPTURE& capture, const std::string& what) {
  for (const host_test::CAPTURED_MESSAGE& m : capture.messages())
    if (m.text.rfind(what, 0) == 0) return true;
  return false;
}

struct Ccycle : ::testing::Test {
  void SetUp() override {
    const std::vector<int> ids = tdc_get_clock_util()->get_clock_ids();
    ASSERT_FALSE(ids.empty());
    domain = ids.front();
    TDC_CLOCK_RECORD clock;
    ASSERT_TRUE(tdc_get_clock_util()->get_clock(domain, clock));
    name = clock.name;
    cfg_set_value("msg_debug_level.VESK", "2");
  }
  static int total(const std::string& clock) {
    const RTM_GENERIC_DB* db = rtm_get_generic_rtm_db();
    if (!db) return -1;
    const auto it = db->find(clock);
    return it == db->end() ? 0 : it->second;
  }
  // Ends the stage's design (which writes the totals) and starts the next
  // one (which reads them after routing), as the entry point does.
  static void next_stage(VESK_STRATEGY_TYPE strategy) {
    VESK_AMU::destroy_instance();
    vesk_delete_design();
    vesk_create_design(strategy, VESK_OPTIONS{});
  }

  VESK_AMU_FIXTURE f;
  int domain = -1;
  std::string name;
};

TEST_F(Ccycle, CountsAreSetIncrementedAndRaiseTheDomainMaximum) {
  VESK_DESIGN* design = VESK_DESIGN::Get();
  EXPECT_EQ(design->get_keyed_atom_value(f.r1, domain), 0);
  design->update_ccycle_count(f.r1, domain, 7, true);  // increment ignores the value
  EXPECT_EQ(design->get_keyed_atom_value(f.r1, domain), 1);
  design->update_ccycle_count(f.r1, domain, 0, true);
  EXPECT_EQ(design->get_keyed_atom_value(f.r1, domain), 2);
  design->update_ccycle_count(f.r2, domain, 1, false);
  EXPECT_EQ(design->get_keyed_atom_value(f.r2, domain), 1);
  EXPECT_EQ(design->m_max_ccycle_per_domain_map.at(domain), 2);
  EXPECT_EQ(design->get_keyed_atom_value(f.r2, domain + 1), 0);  // another domain
}

TEST_F(Ccycle, ReadTotalsStandInForAtomsWithoutACount) {
  RTM_GENERIC_DB db;
  db[name] = 5;
  db["elsewhere"] = 9;
  rtm_write_to_generic_rtm_db(&db);
  VESK_DESIGN* design = VESK_DESIGN::Get();
  host_test::MESSAGE_CAPTURE capture;
  design->read_ccycle_counts();
  EXPECT_TRUE(capture.contains("Reading c-cycle count of " + name + " is 5"));
  EXPECT_EQ(design->get_keyed_atom_value(f.r1, domain), 5);
  EXPECT_EQ(design->m_max_ccycle_per_domain_map.at(domain), 5);
  design->update_ccycle_count(f.r1, domain, design->get_keyed_atom_value(f.r1, domain) + 1, false);
  EXPECT_EQ(design->get_keyed_atom_value(f.r1, domain), 6);
  EXPECT_EQ(design->get_keyed_atom_value(f.r2, domain), 5);
  // An increment starts from what the atom reads, the read total included.
  design->update_ccycle_count(f.r2, domain, 0, true);
  EXPECT_EQ(design->get_keyed_atom_value(f.r2, domain), 6);
  design->update_ccycle_count(f.r2, domain, 0, true);
  EXPECT_EQ(design->get_keyed_atom_value(f.r2, domain), 7);
  EXPECT_EQ(design->m_max_ccycle_per_domain_map.at(domain), 7);
}

TEST_F(Ccycle, StagesAddOnlyWhatTheyCounted) {
  ASSERT_TRUE(VESK_DESIGN::Get()->m_ccycle_report);
  host_test::MESSAGE_CAPTURE capture;
  next_stage(VESK_POST_CLUSTER);  // nothing counted: an empty database
  EXPECT_EQ(total(name), 0);
  EXPECT_FALSE(reported(capture, "c-cycle count of"));

  VESK_DESIGN::Get()->update_ccycle_count(f.r1, domain, 2, false);
  next_stage(VESK_POST_ROUTE);
  EXPECT_EQ(total(name), 2);
  EXPECT_TRUE(reported(capture, "c-cycle count of " + name + " is 2"));
  EXPECT_TRUE(capture.contains("Reading c-cycle count of " + name + " is 2"));

  // A stage that reads the total and retimes nothing adds nothing.
  capture.clear();
  next_stage(VESK_POST_ROUTE);
  EXPECT_EQ(total(name), 2);
  EXPECT_FALSE(reported(capture, "c-cycle count of"));

  // One step on top of the read total counts once.
  VESK_DESIGN* design = VESK_DESIGN::Get();
  EXPECT_EQ(design->get_keyed_atom_value(f.r2, domain), 2);
  design->update_ccycle_count(f.r2, domain, design->get_keyed_atom_value(f.r2, domain) + 1, false);
  next_stage(VESK_POST_ROUTE);
  EXPECT_EQ(total(name), 3);
  EXPECT_TRUE(reported(capture, "c-cycle count of " + name + " is 1"));
}

}  // namespace
