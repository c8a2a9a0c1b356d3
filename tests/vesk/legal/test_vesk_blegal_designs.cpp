// The legaliser on placed real designs: a copy of a register joins its LAB
// without a slot, and legalize_lab runs with and without a baseline. Either
// every LAB it touched is legal again or nothing of the call is left.
#include <gtest/gtest.h>

#include <filesystem>

#include "blif/blif_design.h"
#include "design/host_design.h"
#include "fmain/fmain_vpr_facade.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "host_test/host_test.h"
#include "legal/vesk_blegal.h"
#include "modify/vesk_ctree.h"
#include "place/lab_manager.h"
#include "tdc/tdc_accessories.h"
#include "timing/vesk_tdb_api.h"
#include "vesk_design_digest.h"
#include "vesk_register_copy.h"

namespace {

struct DESIGN_CASE {
  const char* name;
  std::string path;
};

void PrintTo(const DESIGN_CASE& c, std::ostream* out) { *out << c.path; }

std::vector<DESIGN_CASE> design_cases() {
  std::vector<DESIGN_CASE> cases;
  for (const char* d : {"bigkey", "diffeq", "dsip", "s298", "tseng"})
    cases.push_back({d, std::string(VESK_BENCHMARKS_DIR) + "/mcnc6/" + d + ".blif"});
  for (const char* d : {"pipeline", "fanout", "carry"})
    cases.push_back({d, std::string(VESK_SOURCE_DIR) + "/examples/" + d + ".blif"});
  return cases;
}

class LegalizeDesigns : public ::testing::TestWithParam<DESIGN_CASE> {
 protected:
  void SetUp() override {
    host_test::reset_process();
    if (!std::filesystem::exists(GetParam().path)) GTEST_SKIP() << "design not found at " << GetParam().path;
    std::string error;
    BLIF_LOAD_OPTIONS options;
    options.clock_period_ps = 1000;  // tight enough that timing tests bite
    std::unique_ptr<HOST_DESIGN> loaded = blif_load_design(GetParam().path, options, error);
    ASSERT_TRUE(loaded) << error;
    m_design = loaded.get();
    HOST_DESIGN::set_current(std::move(loaded));
    m_labs = m_design->facade().get_lab_mgr();
    tdc_create_timing_netlist(*m_design);
    vesk_create_design(VESK_POST_QUENCH, VESK_OPTIONS{});
    VESK_AMU::create_instance(true);
  }
  void TearDown() override {
    VESK_AMU::destroy_instance();
    vesk_delete_design();
    tdc_destroy_timing_netlist();
    host_test::reset_process();
  }

  std::vector<std::vector<CDB_ATOM_NODE*>> all_slots() const {
    std::vector<std::vector<CDB_ATOM_NODE*>> out;
    for (int lab = 0; lab < m_labs->num_labs(); ++lab) out.push_back(m_labs->lab_slots(lab));
    return out;
  }

  // One call on a new copy of `reg` in `lab`: afterwards every LAB whose
  // slots changed is legal, or the design is as before the call. Without
  // `check` the copy is only packed where it fits at once (filling the LAB);
  // false when it does not.
  bool legalize_copy(int lab, CDB_ATOM_NODE* reg, bool with_baseline, bool check = true) {
    VESK_TDB_API* api = VESK_DESIGN::Get()->m_tdb_api.get();
    VESK_WNS_MAP baseline;
    api->get_wns_map(baseline);
    const int local = api->get_node_wns_cost(api->get_iterm_node(reg->get_input_term_by_type(DB_DATA_IN)));
    CDB_ATOM_NODE* copy = vesk_add_register_copy(lab, reg);
    if (!check) return VESK_BUMP_LEGALIZER(nullptr).repack_atom(lab, copy, true);
    const std::string before = vesk_design_digest(*m_design->netlist(), *m_labs);
    const auto slots_before = all_slots();
    VESK_BUMP_LEGALIZER legalizer(nullptr);
    const bool ok = legalizer.legalize_lab(lab, 1, copy->get_input_term_by_type(DB_DATA_IN),
                                           with_baseline ? &baseline : nullptr, local);
    std::string why;
    EXPECT_TRUE(m_labs->verify(&why)) << why;
    if (!ok) {
      EXPECT_EQ(vesk_design_digest(*m_design->netlist(), *m_labs), before);
      return false;
    }
    EXPECT_TRUE(m_labs->lab_unslotted_atoms(lab).empty());
    const auto slots_after = all_slots();
    for (int l = 0; l < m_labs->num_labs(); ++l)
      if (slots_after[l] != slots_before[l] || l == lab) {
        EXPECT_TRUE(VESK_DESIGN::Get()->check_lab_legality(l, 0)) << "LAB " << l;
      }
    return true;
  }

  HOST_DESIGN* m_design = nullptr;
  FMAIN_LAB_MANAGER* m_labs = nullptr;
};

// Once with and once without a baseline; then, in two of the LABs, copies
// fill the LAB until one does not fit at once, and the next few need bumps,
// move-outs or the relaxed pass.
TEST_P(LegalizeDesigns, EveryTouchedLabEndsLegalOrTheCallLeavesNothing) {
  VESK_CTREE* tree = VESK_AMU::Get()->ctree();
  const std::string original = vesk_design_digest(*m_design->netlist(), *m_labs);
  std::vector<std::pair<int, CDB_ATOM_NODE*>> with_registers, sample;
  for (int lab = 0; lab < m_labs->num_labs(); ++lab)
    for (CDB_ATOM_NODE* atom : m_labs->lab_slots(lab))
      if (atom && atom->is_ff() && m_labs->is_lab_modifiable(lab)) {
        with_registers.emplace_back(lab, atom);
        break;
      }
  const size_t step = std::max<size_t>(1, with_registers.size() / 4);
  for (size_t i = 0; i < with_registers.size() && sample.size() < 4; i += step) sample.push_back(with_registers[i]);
  ASSERT_FALSE(sample.empty());
  for (size_t n = 0; n < sample.size(); ++n) {
    const auto [lab, reg] = sample[n];
    for (int variant = 0; variant < (n < 2 ? 3 : 2); ++variant) {
      SCOPED_TRACE(testing::Message() << "LAB " << lab << " variant " << variant);
      VESK_CTREE_MARKER* outer = tree->get_marker();
      if (variant < 2) {
        EXPECT_TRUE(legalize_copy(lab, reg, variant == 1));  // a LAB with room
      } else {
        int copies = 0;
        while (copies < 41 && legalize_copy(lab, reg, true, false)) ++copies;
        for (int crowded = 0; crowded < 20 && legalize_copy(lab, reg, true); ++crowded) {
        }
      }
      tree->goto_marker(outer);
      tree->free_marker(outer);
      ASSERT_TRUE(tree->is_empty());
      EXPECT_EQ(vesk_design_digest(*m_design->netlist(), *m_labs), original);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Designs, LegalizeDesigns, ::testing::ValuesIn(design_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
