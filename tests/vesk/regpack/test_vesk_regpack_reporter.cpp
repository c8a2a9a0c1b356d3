// The register-packing reporter: per-DSP status records, reason texts, the
// report's extra cells and summary row.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cfg/cfg.h"
#include "design_builder.h"
#include "host_test/host_test.h"
#include "rdb/rdb_report.h"
#include "regpack/regpack_packer.h"
#include "regpack/vesk_regpack_reporter.h"
#include "vesk_test_support.h"

namespace {

// SetUp adds ten single-input LUT nodes, d0 to d9, for the reporter to record against. Each case
// below uses its own index, so records never mix.
struct ReporterTest : HOST_PROCESS_TEST {
  void SetUp() override {
    HOST_PROCESS_TEST::SetUp();
    for (int i = 0; i < 10; ++i) dsps.push_back(b.lut(fmt::format("d{}", i), {b.input(fmt::format("i{}", i))}, 1));
  }
  // The "Unpacked" and "Reason" cells of one DSP.
  std::pair<std::string, std::string> cells(CDB_ATOM_NODE* dsp) {
    std::vector<std::string> out;
    reporter.add_details_cells(dsp, 0, out);
    // Each DSP must get exactly two cells appended, Unpacked then Reason.
    EXPECT_EQ(out.size(), 2u);
    return {out.at(0), out.at(1)};
  }

  DESIGN_BUILDER b;
  std::vector<CDB_ATOM_NODE*> dsps;
  VESK_RP::REPORTER reporter{nullptr, nullptr, nullptr, false};
};

TEST_F(ReporterTest, StatusRecordsFollowSuccessOverFailure) {
  const std::string t6 = vesk_regpack_status_text(6), t10 = vesk_regpack_status_text(10);
  struct CASE {
    std::vector<std::array<int, 2>> records;  // {failed, status}
    std::string unpacked, reason;
  };
  // Failures accumulate until a success, which empties the reason and sets Unpacked to RDB_YES;
  // later failures are then dropped. Reasons print in ascending order: case 0 records 10 then 6
  // yet reads t6, t10. A failure whose code has no text leaves the reason empty, unlike a DSP
  // never recorded, whose two cells are both RDB_NONE.
  const CASE cases[] = {
      {{{1, 10}, {1, 6}}, RDB_NONE, t6 + ", " + t10},  // reasons accumulate, ascending
      {{{1, 6}, {0, 0}}, RDB_YES, ""},                  // a success overrides failures
      {{{1, 6}, {0, 0}, {1, 1}}, RDB_YES, ""},          // a failure after success is ignored
      {{{1, 5}}, RDB_NONE, ""},                         // 5 has no text
      {{{0, 0}, {0, 0}}, RDB_YES, ""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    for (const auto& [failed, status] : cases[i].records) reporter.record_dsp_status(dsps[i], failed, status);
    EXPECT_EQ(cells(dsps[i]), std::make_pair(cases[i].unpacked, cases[i].reason)) << "case " << i;
  }
  EXPECT_EQ(cells(dsps[9]), std::make_pair(std::string(RDB_NONE), std::string(RDB_NONE)));  // never recorded
}

TEST_F(ReporterTest, AnotherStateIsAnInternalError) {
  host_test::THROWING_INTERNAL_ERRORS throwing;
  // The failed argument acts as a state. Once 2 is recorded, recording 1 for the same DSP is an
  // internal error, which the guard surfaces as the thrown exception.
  reporter.record_dsp_status(dsps[0], 2, 6);
  EXPECT_THROW(reporter.record_dsp_status(dsps[0], 1, 6), host_test::INTERNAL_ERROR);
}

TEST(RegpackStatusText, CodesAndUnknownCodes) {
  EXPECT_EQ(vesk_regpack_status_text(0), RDB_NONE);
  EXPECT_EQ(vesk_regpack_status_text(5), RDB_NONE);
  EXPECT_EQ(vesk_regpack_status_text(6), "High design fmax");
  EXPECT_EQ(vesk_regpack_status_text(19), "Unpacking disabled by user");
  EXPECT_EQ(vesk_regpack_status_text(20), RDB_UNKNOWN);
  EXPECT_EQ(vesk_regpack_status_text(-1), RDB_UNKNOWN);
  // Codes without text contribute nothing, so {0, 5} gives an empty string rather than RDB_NONE.
  EXPECT_EQ(vesk_regpack_reason_text({0, 5}), "");
  EXPECT_EQ(vesk_regpack_reason_text({16, 3, 0}), "Chain out adder used, VCC input port");
}

TEST_F(ReporterTest, HeadersAndSummaryRowCountUnpackedBlocks) {
  std::vector<std::string> headers{"Name"};
  reporter.add_details_column_headers(headers);
  EXPECT_EQ(headers, (std::vector<std::string>{"Name", "Unpacked", "Reason"}));
  // Final states: d2 and d7 are unpacked (d7's failure is overridden), d4 failed, and the rest are
  // unrecorded. With 10 blocks the usage string reads 2 of 10.
  reporter.record_dsp_status(dsps[2], 0, 0);
  reporter.record_dsp_status(dsps[7], 1, 6);
  reporter.record_dsp_status(dsps[7], 0, 0);
  reporter.record_dsp_status(dsps[4], 1, 12);
  for (CDB_ATOM_NODE* dsp : dsps) cells(dsp);
  std::vector<std::vector<std::string>> rows;
  reporter.add_summary_rows(10, rows);
  ASSERT_EQ(rows.size(), 2u);
  // The first summary row is a blank pair ahead of the labelled count.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"", ""}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"Unpacked fixed point DSP blocks", REGPACK::create_usage_string(2, 10)}));
}

TEST_F(ReporterTest, ReportOffPrintsNothing) {
  cfg_set_value("vesk_regpack_report", "off");
  host_test::MESSAGE_CAPTURE capture;
  // With the report switched off, the printer returns false and logs no message at all.
  EXPECT_FALSE(vesk_regpack_print_report(reporter));
  EXPECT_TRUE(capture.messages().empty());
}

}  // namespace
