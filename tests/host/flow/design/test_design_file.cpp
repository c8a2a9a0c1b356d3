/*
 * Tests reading and writing whole designs as JSON. A sample design with clocks, I/O timing,
 * constraints, LAB state, assignments and a2c data must round-trip, and power-up values, fanout
 * order, device traits and names that are not UTF-8 must survive. Malformed files must be refused
 * with a path-like place such as atoms[1].inputs[0].net, leaving nothing current. Positions are
 * checked against the device description through design_check_positions before any device is
 * built, which dev_find_device(1) confirms. The writer reads its own text back before writing, and
 * a path that cannot be read is named in the error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

#include <nlohmann/json.hpp>

#include "a2c/a2c.h"
#include "cga/cga.h"
#include "cga/cga_power_up.h"
#include "cdb/cdb_atom_netlist.h"
#include "design/design_file.h"
#include "design/design_json_positions.h"
#include "design/design_json_util.h"
#include "design/host_design.h"
#include "design_builder.h"
#include "design_file_checks.h"
#include "dev/dev_description.h"
#include "dev/dev_device.h"
#include "dev/dev_element.h"
#include "dev/dygr_die_info.h"
#include "dev/dygr_place_info.h"
#include "dev/dygr_route_info.h"
#include "fitcc/fitcc_design.h"
#include "fitcc/fitcc_env.h"
#include "fmain/fmain_vpr_facade.h"
#include "hdb/hdb_assignment.h"
#include "place/lab_manager.h"
#include "host_test/atom_netlist_digest.h"
#include "host_test/host_test.h"
#include "zpr/zpr_wireluts.h"
#include "cut/cut_atom_util.h"
#include "vesk_test_support.h"

namespace {

// Adds nothing to HOST_PROCESS_TEST; the tests of this file share it.
class DesignFileTest : public HOST_PROCESS_TEST {};

// A placed design with a clock, LUTs, registers, a constant, an inverted
// input, a constraint and a fanout connected out of file order.
HOST_DESIGN* build_sample() {
  // Ids follow creation order: clk 0, a 1, r1 2, l1 3, l0 4, r2 5 and o 6. The tests below look
  // atoms up by these ids.
  DESIGN_BUILDER b;
  CDB_ATOM_OTERM* clk = b.clock("clk", 2500);
  CDB_ATOM_NODE* a = b.input("a");
  CDB_ATOM_NODE* r1 = b.reg("r1", a, clk);
  CDB_ATOM_NODE* l1 = b.lut("l1", {r1, a}, 0x6);
  CDB_ATOM_NODE* l0 = b.lut("l0", {a}, 0x1);
  CDB_ATOM_NODE* r2 = b.reg("r2", l1, clk);
  CDB_ATOM_NODE* o = b.output("o", r2);
  // The builder gave l1 its A and B inputs; C is added here and tied to ground instead of a net.
  l1->create_input_term(DB_DATAC)->tie_to_constant(false);
  l1->get_input_term_by_type(DB_DATAB)->set_inverted(true);
  l1->set_bit(CDB_ATOM_BITS_EXTENDED_LUT, true);
  // One parameter of each kind (string, bit vector, enum, bool), so the writer must handle all
  // four.
  l1->get_parameters().set(CDB_PARAMETER_STRING, 1, std::string("init.mif"));
  l1->get_parameters().set(CDB_PARAMETER_BIT_VECTOR, 0, std::string("1000000100"));
  r1->get_parameters().set(CDB_PARAMETER_ENUM, 72, int64_t{3});
  r1->get_parameters().set(CDB_PARAMETER_BOOL, 5, int64_t{1});
  // All three atoms go into the LAB at (1, 0); r2's slot 2 reads back as ALE 0, fragment 2.
  b.place(r1, 1, 0, 1);
  b.place(l1, 1, 0, 0);
  b.place(r2, 1, 0, 2);
  // Fractional coordinates, so the file must keep floats and not round to a grid.
  l0->set_eplace_location(2.5f, 1.25f);
  l0->set_latch(true);
  HOST_DESIGN* design = b.make_current();
  // The constraint is set on the fitter after make_current, since it belongs to the fitter's
  // design.
  design->fitcc_env().get_design()->set_atom_location_constraint(
      l1->get_id(), FMAIN_LOCATION_CONSTRAINT(FMAIN_LOCKED_CONSTRAINT(0, 0, 3, 3), 15));
  design->pr_wireluts().mark_output(l0);
  A2C_INTERFACE& a2c = design->get_or_create_a2c();
  a2c.set_atom_metadata(l1, ZSYM::use(ZSYM::METADATA_NAMESPACE, "LUT_MODE"),
                        ZSYM::use(ZSYM::METADATA_NAMESPACE, "FRAC"));
  a2c.set_atom_mapping(l1, l1->get_input_term_by_type(DB_DATAA),
                       {ZSYM::use(ZSYM::INPUT_PORT_NAMESPACE, "DATAC")});
  // The LAB is given a location and locked against changes; both must read back.
  design->facade().get_lab_mgr()->set_lab_location(0, 1.5f, 0.0f, 0);
  design->facade().get_lab_mgr()->set_lab_modifiable(0, false);
  // An assignment with an empty name applies to the whole design; it is found again under "".
  design->assignments().add("", 0, 485, "ON");
  // a is an input timed against clk; o has an entry with no clock and no delay.
  design->add_io_timing({a, "clk", 120});
  design->add_io_timing({o, "", 0});
  design->clocks().front().rise_ps = 100;
  design->clocks().front().fall_ps = 900;
  // A named assignment with a flag and an info string; all three must read back.
  HDB_ASSIGNMENT* sync = design->assignments().add("l1", 37, 948, "2");
  sync->set_flag(5);
  sync->set_info(15, "enable,data");
  return design;
}

TEST_F(DesignFileTest, WriteThenReadGivesTheSameDigest) {
  HOST_DESIGN* design = build_sample();
  const std::unique_ptr<HOST_DESIGN> copy = expect_round_trip(*design);
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->clocks().size(), 1u);
  EXPECT_EQ(copy->clocks()[0].period_ps, 2500);
  EXPECT_EQ(copy->clocks()[0].rise_ps, 100);
  EXPECT_EQ(copy->clocks()[0].fall_ps, 900);
  ASSERT_EQ(copy->io_timing().size(), 2u);
  EXPECT_EQ(copy->io_timing()[0].pad->get_name(), "a");
  EXPECT_EQ(copy->io_timing()[0].clock, "clk");
  EXPECT_EQ(copy->io_timing()[0].delay_ps, 120);
  EXPECT_EQ(copy->io_timing()[1].pad->get_name(), "o");
  EXPECT_EQ(copy->io_timing()[1].clock, "");
  EXPECT_EQ(copy->clocks()[0].source->get_my_node()->get_name(), "clk");
  EXPECT_EQ(copy->device()->get_description().columns, design->device()->get_description().columns);
  // Id 3 is l1 in both the original and the copy, since the copy keeps the ids in file order.
  const CDB_ATOM_NODE* l1 = copy->netlist()->get_atom_by_id(3);
  ASSERT_EQ(l1->get_name(), "l1");
  EXPECT_EQ(copy->fitcc_env().get_design()->get_atom_location_constraint(3).get_locked_constraint(14),
            FMAIN_LOCKED_CONSTRAINT(0, 0, 3, 3));
  EXPECT_TRUE(copy->pr_wireluts().is_output(copy->netlist()->get_atom_by_id(4)));
  // Only l0 was made a latch, so only it has latch info.
  EXPECT_NE(cut_get_atom_latch_info(copy->netlist()->get_atom_by_id(4)), nullptr);
  EXPECT_EQ(cut_get_atom_latch_info(copy->netlist()->get_atom_by_id(3)), nullptr);
  const CDB_ATOM_NODE* copied_l1 = copy->netlist()->get_atom_by_id(3);
  ASSERT_NE(copy->a2c(), nullptr);
  EXPECT_STREQ(copy->a2c()
                   ->get_atom_metadata(copied_l1, ZSYM::use(ZSYM::METADATA_NAMESPACE, "LUT_MODE"))
                   .cname(),
               "FRAC");
  EXPECT_EQ(copy->a2c()->get_atom_mapping(copied_l1->get_input_term_by_type(DB_DATAA)),
            std::vector<ZSYM>{ZSYM::use(ZSYM::INPUT_PORT_NAMESPACE, "DATAC")});
  const HDB_ASSIGNMENT* sync = copy->assignments().find("l1", 948, false);
  ASSERT_NE(sync, nullptr);
  EXPECT_EQ(sync->get_type(), 37);
  EXPECT_TRUE(sync->test_flag(5));
  EXPECT_STREQ(sync->get_info(15), "enable,data");
  EXPECT_EQ(copy->assignments().find("", 485, false)->get_value_string(), "ON");
  FMAIN_LAB_MANAGER* labs = copy->facade().get_lab_mgr();
  // The three placed atoms share one LAB, so the copy has exactly one.
  ASSERT_EQ(labs->num_labs(), 1);
  int ale = -1;
  int frag = -1;
  EXPECT_EQ(labs->lab_of_atom(copy->netlist()->get_atom_by_id(5), &ale, &frag), 0);
  EXPECT_EQ(ale, 0);
  EXPECT_EQ(frag, 2);
  float x = 0;
  float y = 0;
  ASSERT_TRUE(labs->get_lab_location(0, x, y));
  EXPECT_EQ(x, 1.5f);
  EXPECT_FALSE(labs->is_lab_modifiable(0));
}

// Each register's power-up value reads back as written; a file without the
// member keeps what the parameters say (low, or don't care by datum 240).
TEST_F(DesignFileTest, PowerUpValuesRoundTrip) {
  // Each pair gives r1's and r2's values; across the three cases each register takes all three
  // values.
  const std::pair<const char*, const char*> cases[] = {{"high", "low"}, {"low", "dont_care"}, {"dont_care", "high"}};
  for (const auto& [first, second] : cases) {
    HOST_DESIGN* design = build_sample();
    for (const auto& [id, value] : {std::pair{2, first}, std::pair{5, second}}) {
      CDB_ATOM_NODE* reg = design->netlist()->get_atom_by_id(id);
      ASSERT_TRUE(reg->is_ff());
      // Don't care is kept in CGA data, apart from the high/low bit set next.
      if (std::string(value) == "dont_care")
        cga_current_interface()->set_bool_data(reg, CGA_BOOL_DATA_POWER_UP_DONT_CARE, true);
      reg->set_power_up_high(std::string(value) == "high");
    }
    const std::unique_ptr<HOST_DESIGN> copy = expect_round_trip(*design);
    ASSERT_TRUE(copy);
    EXPECT_STREQ(cga_power_up_name(copy->netlist()->get_atom_by_id(2)), first);
    EXPECT_STREQ(cga_power_up_name(copy->netlist()->get_atom_by_id(5)), second);
    // The file without the power_up member is tried only in the case where r2 is don't care.
    if (std::string(second) != "dont_care") continue;
    // Without the member the parameters decide: don't care by datum 240, else low.
    nlohmann::json tree = nlohmann::json::parse(design_format_json(*design));
    // Strips the member from every atom, so the parameters alone decide.
    for (nlohmann::json& atom : tree["atoms"]) atom.erase("power_up");
    std::string error;
    const std::unique_ptr<HOST_DESIGN> old = design_parse_json(tree.dump(), "old.json", error);
    ASSERT_TRUE(old) << error;
    // In that case r1 was written low, and low is also what the parameters give.
    EXPECT_STREQ(cga_power_up_name(old->netlist()->get_atom_by_id(2)), "low");
    EXPECT_STREQ(cga_power_up_name(old->netlist()->get_atom_by_id(5)), "dont_care");
  }
}

TEST_F(DesignFileTest, FanoutOrderSurvivesAReconnection) {
  HOST_DESIGN* design = build_sample();
  CDB_ATOM_NETLIST* netlist = design->netlist();
  // Move r1's D to the end of a's fanout: the file must record the order.
  CDB_ATOM_ITERM* d = netlist->get_atom_by_id(2)->get_input_term_by_type(DB_DATA_IN);
  CDB_ATOM_OTERM* a = d->get_source();
  // Disconnecting and reconnecting moves D to the end of a's fanout.
  netlist->disconnect(d);
  netlist->connect(a, d);
  std::string error;
  auto copy = design_parse_json(design_format_json(*design), "copy.json", error);
  ASSERT_TRUE(copy) << error;
  // Compares digests only; the fanout order is part of the digest.
  EXPECT_EQ(host_test::atom_netlist_digest(*copy->netlist()),
            host_test::atom_netlist_digest(*netlist));
}

// The smallest base: a pad drives the clock net, and one LUT reads it.
const char* const good = R"({"vesk_design": 1, "name": "t",
  "device": {"family": 28, "ny": 2, "columns": ["IO", "LAB", "IO"], "clock_sectors": [1, 1]},
  "clocks": [{"name": "clk", "net": "clk", "period_ps": 1000}],
  "atoms": [
    {"name": "clk", "type": "io_pad", "outputs": [{"port": 9, "net": "clk"}]},
    {"name": "l", "type": "lut", "lutmask": {"inputs": 1, "value": "1"},
     "inputs": [{"port": 12, "net": "clk"}], "outputs": [{"port": 9}]}
  ]})";

TEST_F(DesignFileTest, MalformedFilesNameThePlace) {
  const std::string base = good;
  // Inserts a register r before l, so r is atoms[1] and l becomes atoms[2].
  const std::string registers = replaced(
      base, "{\"name\": \"l\", \"type\": \"lut\"",
      "{\"name\": \"r\", \"type\": \"ff\", \"power_up\": \"low\", \"inputs\": [{\"port\": 7, \"net\": \"clk\"}]}, "
      "{\"name\": \"l\", \"type\": \"lut\"");
  // A LUT site of the LAB at (1, 0), for the taken-gid case.
  std::string error;
  // Reads the good text once, to ask the built device for the gid of the LAB cell at (1, 0), slot
  // 0.
  const std::string lut_gid = std::to_string(design_parse_json(base, "good.json", error)
                                                 ->device()
                                                 ->get_die_info()
                                                 ->get_place_info()
                                                 ->get_gid_at(DEV_ELEMENT_LAB_CELL, 1, 0, 0));
  const std::string at_lut_gid = "\"location\": {\"gid\": " + lut_gid + ", \"element\": 644}";
  const std::string taken = "gid " + lut_gid + " is already taken by 'l'";
  // Each edit is one replaced call. The "LAB slot taken" and "gid taken" edits end l's object
  // early and start a new atom m. The original closing brace of l then closes m, and m becomes
  // atoms[2].
  const MALFORMED_DESIGN cases[] = {
      {"truncated", base.substr(0, base.size() / 2), "bad.json: line 5, column"},
      {"unknown type", replaced(base, "\"lut\"", "\"gizmo\""), "atoms[1].type: unknown atom type 'gizmo'"},
      {"dangling net", replaced(base, "\"port\": 12, \"net\": \"clk\"", "\"port\": 12, \"net\": \"nowhere\""),
       "atoms[1].inputs[0].net: dangling net 'nowhere'"},
      {"duplicate name", replaced(base, "\"name\": \"l\"", "\"name\": \"clk\""),
       "atoms[1].name: duplicate atom name 'clk' (first at atoms[0])"},
      {"eplace off the grid", replaced(base, "\"outputs\": [{\"port\": 9}]", "\"outputs\": [{\"port\": 9}], \"eplace\": [7, 0]"),
       "atoms[1].eplace: position (7, 0) is outside the 3x2 grid"},
      {"unknown gid", replaced(base, "\"outputs\": [{\"port\": 9}]", "\"outputs\": [{\"port\": 9}], \"location\": {\"gid\": 99999, \"element\": 644}"),
       "atoms[1].location.gid: no place block or routing element has gid 99999"},
      {"second driver", replaced(base, "\"outputs\": [{\"port\": 9}]", "\"outputs\": [{\"port\": 9, \"net\": \"clk\"}]"),
       "atoms[1].outputs[0].net: net 'clk' has a second driver"},
      {"unknown family", replaced(base, "\"family\": 28", "\"family\": 99"), "device.family: unknown device family 99"},
      {"bad mask", replaced(base, "\"value\": \"1\"", "\"value\": \"F1\""), "atoms[1].lutmask.value: mask has bits beyond 1 inputs"},
      {"LAB slot taken", replaced(base, "\"outputs\": [{\"port\": 9}]", "\"outputs\": [{\"port\": 9}], \"lab\": {\"site\": [1, 0], \"ale\": 0, \"frag\": 0}}, {\"name\": \"m\", \"type\": \"lut\", \"lab\": {\"site\": [1, 0], \"ale\": 0, \"frag\": 0}"),
       "atoms[2].lab: ALE 0 fragment 0 already holds 'l'"},
      {"no LAB site", replaced(base, "\"outputs\": [{\"port\": 9}]", "\"outputs\": [{\"port\": 9}], \"lab\": {\"site\": [0, 0]}"),
       "atoms[1].lab.site: (0, 0) is no LAB site of the device"},
      {"bad parameter", replaced(base, "\"lutmask\"", "\"params\": [{\"kind\": \"bit_vector\", \"id\": 0, \"value\": \"102\"}], \"lutmask\""),
       "atoms[1].params[0].value: '102' holds a character other than 01"},
      {"gid taken", replaced(base, "\"outputs\": [{\"port\": 9}]", "\"outputs\": [{\"port\": 9}], " + at_lut_gid + "}, {\"name\": \"m\", \"type\": \"lut\", " + at_lut_gid),
       taken.c_str()},
      {"clock without driver", replaced(base, "\"net\": \"clk\", \"period_ps\"", "\"net\": \"x\", \"period_ps\""),
       "clocks[0].net: dangling net 'x'"},
      {"number out of range", replaced(base, "\"ny\": 2", "\"ny\": 1e309"),
       "bad.json: not valid JSON: number overflow parsing '1e309'"},
      {"LAB location off the grid", replaced(base, "\"clocks\"", "\"labs\": [{\"site\": [1, 0], \"location\": [1e9, 0]}], \"clocks\""),
       "labs[0].location: position (1000000000, 0) is outside the 3x2 grid"},
      {"fall outside the period", replaced(base, "\"period_ps\": 1000", "\"period_ps\": 1000, \"fall_ps\": 1000"),
       "clocks[0].fall_ps: 1000 is outside 1..999"},
      {"I/O timing of a LUT", replaced(base, "\"atoms\"", "\"io_timing\": [{\"pad\": \"l\", \"clock\": \"clk\"}], \"atoms\""),
       "io_timing[0].pad: 'l' is no I/O pad of the design"},
      {"I/O timing on no clock", replaced(base, "\"atoms\"", "\"io_timing\": [{\"pad\": \"clk\", \"clock\": \"c2\"}], \"atoms\""),
       "io_timing[0].clock: unknown clock 'c2'"},
      {"a name neither text nor bytes", replaced(base, "\"name\": \"l\"", "\"name\": {\"bytes\": \"6\"}"),
       "atoms[1].name.bytes: expected pairs of hexadecimal digits"},
      // A misspelt member would drop what it holds.
      {"misspelt net", replaced(base, "\"port\": 12, \"net\"", "\"port\": 12, \"Net\""),
       "atoms[1].inputs[0].Net: unknown member; the members here are port, index, net, constant"},
      {"misspelt eplace", replaced(base, "\"outputs\": [{\"port\": 9}]", "\"outputs\": [{\"port\": 9}], \"eplac\": [1, 0]"),
       "atoms[1].eplac: unknown member"},
      {"unknown top-level member", replaced(base, "\"atoms\"", "\"atom\": [], \"atoms\""), "atom: unknown member"},
      {"unknown device member", replaced(base, "\"ny\": 2", "\"ny\": 2, \"nx\": 3"), "device.nx: unknown member"},
      {"unknown clock member", replaced(base, "\"period_ps\": 1000", "\"period\": 1000, \"period_ps\": 1000"),
       "clocks[0].period: unknown member"},
      {"unknown lutmask member", replaced(base, "\"inputs\": 1,", "\"inputs\": 1, \"width\": 1,"),
       "atoms[1].lutmask.width: unknown member"},
      {"a LUT on an I/O pad", replaced(base, "\"outputs\": [{\"port\": 9}]", "\"outputs\": [{\"port\": 9}], \"location\": {\"gid\": 0, \"element\": 7}"),
       "atoms[1].location: a lut atom cannot sit on gid 0, an element of kind 7"},
      {"a pad retyped lutram", replaced(base, "\"type\": \"io_pad\", \"outputs\": [{\"port\": 9", "\"type\": \"lutram\", \"location\": {\"gid\": 0, \"element\": 7}, \"outputs\": [{\"port\": 42"),
       "atoms[0].location: a lutram atom cannot sit on gid 0, an element of kind 7"},
      {"a register on a LUT site", replaced(registers, "\"type\": \"ff\",", "\"type\": \"ff\", " + at_lut_gid + ","),
       "atoms[1].location: a ff atom cannot sit on gid"},
      {"clock from a port atom", replaced(base, "\"type\": \"io_pad\"", "\"type\": \"port\""),
       "clocks[0].net: 'clk' is driven by a port atom, which cannot source a clock"},
      {"clock from a hierarchy node", replaced(base, "\"type\": \"io_pad\"", "\"type\": \"hier_node\""),
       "clocks[0].net: 'clk' is driven by a hier_node atom, which cannot source a clock"},
      {"partition below nothing", replaced(base, "\"atoms\"", "\"partitions\": [{\"name\": \"pr\", \"hpath\": \"nosuch\"}], \"atoms\""),
       "partitions[0].hpath: no atom lies at or below the hierarchy path 'nosuch'"},
      {"partition on a name's prefix", replaced(base, "\"atoms\"", "\"partitions\": [{\"name\": \"pr\", \"hpath\": \"cl\"}], \"atoms\""),
       "partitions[0].hpath: no atom lies at or below the hierarchy path 'cl'"},
      {"power-up of a LUT", replaced(base, "\"type\": \"lut\"", "\"type\": \"lut\", \"power_up\": \"low\""),
       "atoms[1].power_up: a power-up value on an atom that is not a register"},
      {"unknown power-up", replaced(registers, "\"power_up\": \"low\"", "\"power_up\": \"one\""),
       "atoms[1].power_up: unknown power-up value 'one' (low, high or dont_care)"},
      // Rotation, rerouting and retiming find these inputs by their port alone.
      {"index on a LUT data input", replaced(base, "\"port\": 12, \"net\": \"clk\"", "\"port\": 12, \"index\": 1, \"net\": \"clk\""),
       "atoms[1].inputs[0].index: input 12[1] of 'l': a LUT's data inputs have index 0 only"},
      {"index on a register's data input", replaced(registers, "\"inputs\": [{\"port\": 7,", "\"inputs\": [{\"port\": 20, \"index\": 1, \"net\": \"clk\"}, {\"port\": 7,"),
       "atoms[1].inputs[0].index: input 20[1] of 'r': a register's data input has index 0 only"},
      {"inverted input without a net", replaced(base, "\"inputs\": [{\"port\": 12, \"net\": \"clk\"}]", "\"inputs\": [{\"port\": 12, \"net\": \"clk\"}, {\"port\": 13, \"inverted\": true}]"),
       "atoms[1].inputs[1].inverted: input 13[0] of 'l' has no net: an input without a net has no \"inverted\""},
      {"power-up against its datum", replaced(registers, "\"type\": \"ff\",", "\"type\": \"ff\", \"params\": [{\"kind\": \"bool\", \"id\": 240, \"value\": true}],"),
       "atoms[1].power_up: power-up 'low' disagrees with bool parameter 240 (power-up don't care)"},
  };
  // Each case must be refused with its place named and nothing current.
  for (const MALFORMED_DESIGN& c : cases) expect_refused(c);
  // The unedited base still reads, so each refusal comes from its own edit.
  EXPECT_NE(design_parse_json(base, "good.json", error), nullptr) << error;
  // hpath "l" is an atom's full name, so the partition is accepted; "cl", only a prefix of "clk",
  // was refused above.
  const std::string partition = replaced(base, "\"atoms\"", "\"partitions\": [{\"name\": \"pr\", \"hpath\": \"l\"}], \"atoms\"");
  EXPECT_NE(design_parse_json(partition, "partition.json", error), nullptr) << error;
}

// Positions, gids and their element kinds, what sits where and LAB slots
// are checked against the device's description before the device (and its
// routing graph, which a large grid makes costly) is built: a later atom
// placed wrongly is refused ahead of an earlier one whose fault the reader
// finds, and no device is made.
TEST_F(DesignFileTest, PositionsAreCheckedBeforeTheDeviceIsBuilt) {
  // Every case also carries this unknown member on atoms[0]. A position fault on atoms[1] or later
  // must still be reported first, which shows that positions are checked in a pass of their own.
  const std::string misspelt = replaced(good, "\"type\": \"io_pad\",", "\"type\": \"io_pad\", \"bogus\": 1,");
  // The LAB at (1, 0) starts at gid 8, after the pads of column 0.
  const auto with = [&](const std::string& l, const std::string& more = "") {
    return replaced(misspelt, "\"outputs\": [{\"port\": 9}]}", "\"outputs\": [{\"port\": 9}]" + l + "}" + more);
  };
  // Opens an atom m; the `more` strings that use it supply its closing brace.
  const std::string m = ", {\"name\": \"m\", \"type\": \"lut\", ";
  // In "slot and location", ALE 0 fragment 3 is gid 8 + 3 = 11, which disagrees with the
  // location's gid 8.
  const MALFORMED_DESIGN cases[] = {
      {"eplace", with(", \"eplace\": [7, 0]"), "atoms[1].eplace: position (7, 0) is outside the 3x2 grid"},
      {"gid", with(", \"location\": {\"gid\": -99999, \"element\": 644}"),
       "atoms[1].location.gid: no place block or routing element has gid -99999"},
      {"unplaced gid", with(", \"location\": {\"gid\": -1, \"element\": 644}"),
       "atoms[1].location.gid: an unplaced atom has no \"location\""},
      {"element kind", with(", \"location\": {\"gid\": 1, \"element\": 644}"),
       "atoms[1].location.element: gid 1 is an element of kind 7, not 644"},
      {"LAB site", with(", \"lab\": {\"site\": [1, 2]}"), "atoms[1].lab.site: (1, 2) is no LAB site of the device"},
      {"in a black box", replaced(misspelt, "{\"name\": \"l\", \"type\": \"lut\"",
                                  "{\"name\": \"bb\", \"type\": \"blackbox\", \"netlist\": [{\"name\": \"bb|p\", \"type\": \"port\", \"eplace\": [0, 5]}]}, "
                                  "{\"name\": \"l\", \"type\": \"lut\""),
       "atoms[1].netlist[0].eplace: position (0, 5) is outside the 3x2 grid"},
      {"a LUT on a pad", with(", \"location\": {\"gid\": 0, \"element\": 7}"),
       "atoms[1].location: a lut atom cannot sit on gid 0, an element of kind 7"},
      {"a register on a LUT site", with("", ", {\"name\": \"r\", \"type\": \"ff\", \"location\": {\"gid\": 8, \"element\": 644}}"),
       "atoms[2].location: a ff atom cannot sit on gid 8, an element of kind 644"},
      {"gid taken", with(", \"location\": {\"gid\": 8, \"element\": 644}", m + "\"location\": {\"gid\": 8, \"element\": 644}}"),
       "atoms[2].location.gid: gid 8 is already taken by 'l'"},
      {"LAB slot taken", with(", \"lab\": {\"site\": [1, 0], \"ale\": 0, \"frag\": 0}", m + "\"lab\": {\"site\": [1, 0], \"ale\": 0, \"frag\": 0}}"),
       "atoms[2].lab: ALE 0 fragment 0 already holds 'l'"},
      {"half a slot", with(", \"lab\": {\"site\": [1, 0], \"ale\": 0}"), "atoms[1].lab: give both \"ale\" and \"frag\", or neither"},
      {"slot and location", with(", \"location\": {\"gid\": 8, \"element\": 644}, \"lab\": {\"site\": [1, 0], \"ale\": 0, \"frag\": 3}"),
       "atoms[1].lab: LAB (1, 0) ALE 0 fragment 3 is gid 11, and \"location\" says gid 8"},
      {"LAB and location", with(", \"location\": {\"gid\": 8, \"element\": 644}, \"lab\": {\"site\": [1, 1]}"),
       "atoms[1].lab: the atom is in LAB (1, 1), and \"location\" (gid 8) is in the LAB at (1, 0)"},
      {"LAB listed twice", replaced(misspelt, "\"atoms\"", "\"labs\": [{\"site\": [1, 0]}, {\"site\": [1, 0]}], \"atoms\""),
       "labs[1].site: LAB (1, 0) is listed twice"},
  };
  for (const MALFORMED_DESIGN& c : cases) {
    expect_refused(c);
    // Even after a refusal, no device may have been built.
    EXPECT_EQ(dev_find_device(1), nullptr) << c.what;
  }
  // With no position fault left, the misspelt member is what gets reported.
  expect_refused({"the misspelt member", misspelt, "atoms[0].bogus: unknown member"});
}

// What the device says of a gid is read from its description alone, with
// the messages the built device gave, on a small device and on a tall one
// whose routing graph would take gigabytes and a minute to build: the
// element kind, what may sit there, a gid taken twice, a LAB slot and a
// location that disagree.
TEST_F(DesignFileTest, LocationsAreCheckedFromTheDescription) {
  // The tall grid has 20000 rows; the checks must finish without building its routing graph.
  for (int ny : {2, 20000}) {
    DEV_DEVICE_DESCRIPTION d;
    d.family = DEV_FAMILY_MORROWDALE;
    d.columns = {DEV_COLUMN_KIND::IO, DEV_COLUMN_KIND::LAB, DEV_COLUMN_KIND::IO};
    d.ny = ny;
    d.clock_sectors_x = d.clock_sectors_y = 1;
    // An empty result means the description is valid.
    ASSERT_EQ(dev_check_description(d), "");
    // The LAB column's first LUT site follows the four pads of each I/O tile
    // of column 0; its LAB-level in-routing slots follow the 60 ALE slots.
    // Tile (0, 0)'s routing elements: its clock tap (-2), four outputs, four
    // pad lines (-7..), their four registers (-11..), four pins and its first
    // wire (-19). The last routing element is a row clock.
    const int64_t lut = 4 * int64_t(ny);
    // Routing gids count down from -2, since -1 is "unplaced", so the last one is -1 minus the
    // element count.
    const int64_t last = -1 - int64_t(dygr_route_graph_size(d).elements);
    const std::string lut_gid = std::to_string(lut), last_gid = std::to_string(last);
    const struct {
      int64_t gid;
      int element;
      const char* type;
      std::string expected;  // the error; empty: the location is good
    } cases[] = {
        {1, 644, "io_pad", "atoms[0].location.element: gid 1 is an element of kind 7, not 644"},
        {1, 7, "io_pad", ""},
        {1, 7, "ff", "atoms[0].location: a ff atom cannot sit on gid 1, an element of kind 7"},
        {lut, 644, "lut", ""},
        {lut, 644, "lutram", ""},
        {lut, 644, "ff", "atoms[0].location: a ff atom cannot sit on gid " + lut_gid + ", an element of kind 644"},
        {lut, 643, "lut", "atoms[0].location.element: gid " + lut_gid + " is an element of kind 644, not 643"},
        {lut + 1, 643, "ff", ""},
        {lut + 1, 643, "lut", "atoms[0].location: a lut atom cannot sit on gid " + std::to_string(lut + 1) + ", an element of kind 643"},
        {lut + 60, 643, "ff", ""},
        {-2, 266, "ff", "atoms[0].location: a ff atom cannot sit on gid -2, an element of kind 266"},
        {-3, 266, "ff", "atoms[0].location.element: gid -3 is an element of kind 278, not 266"},
        {-7, 3239, "ff", "atoms[0].location: a ff atom cannot sit on gid -7, an element of kind 3239"},
        {-11, 281, "ff", ""},
        {-11, 281, "lut", "atoms[0].location: a lut atom cannot sit on gid -11, an element of kind 281"},
        {-19, 271, "ff", "atoms[0].location: a ff atom cannot sit on gid -19, an element of kind 271"},
        {last, 263, "ff", "atoms[0].location: a ff atom cannot sit on gid " + last_gid + ", an element of kind 263"},
        {last, 262, "ff", "atoms[0].location.element: gid " + last_gid + " is an element of kind 263, not 262"},
        {last - 1, 263, "ff", "atoms[0].location.gid: no place block or routing element has gid " + std::to_string(last - 1)},
    };
    // Runs only the position check, on a root holding nothing but atoms, and returns the thrown
    // message, or "" if nothing was thrown.
    const auto check = [&](std::initializer_list<nlohmann::json> atoms) {
      nlohmann::json root = {{"atoms", nlohmann::json::array()}};
      for (const nlohmann::json& atom : atoms) root["atoms"].push_back(atom);
      std::string error;
      try {
        design_check_positions(root, d);
      } catch (const DESIGN_FILE_ERROR& e) {
        error = e.what();
      }
      return error;
    };
    // Builds one atom with a type and a gid/element location.
    const auto at = [](const char* name, const char* type, int64_t gid, int element) {
      return nlohmann::json{{"name", name}, {"type", type}, {"location", {{"gid", gid}, {"element", element}}}};
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << ny << " rows, gid " << c.gid << ", element " << c.element << ", " << c.type);
      EXPECT_EQ(check({at("a", c.type, c.gid, c.element)}), c.expected);
    }
    // The LAB at (1, 1): 81 blocks a tile on family 28.
    const int64_t second = lut + 81;
    nlohmann::json in_lab = at("r", "ff", second + 1, 643);
    in_lab["lab"] = {{"site", {1, 1}}, {"ale", 0}, {"frag", 1}};
    EXPECT_EQ(check({in_lab}), "") << ny;
    in_lab["lab"]["frag"] = 2;
    // Fragment 2 of that LAB is gid 91, while the location still says 90.
    EXPECT_EQ(check({in_lab}), "atoms[0].lab: LAB (1, 1) ALE 0 fragment 2 is gid " + std::to_string(second + 2) +
                                   ", and \"location\" says gid " + std::to_string(second + 1))
        << ny;
    in_lab["lab"] = {{"site", {1, 0}}};
    EXPECT_EQ(check({in_lab}), "atoms[0].lab: the atom is in LAB (1, 0), and \"location\" (gid " +
                                   std::to_string(second + 1) + ") is in the LAB at (1, 1)")
        << ny;
    // Two atoms on the same routing gid: the second is refused, naming the first.
    EXPECT_EQ(check({at("r", "ff", -11, 281), at("s", "ff", -11, 281)}),
              "atoms[1].location.gid: gid -11 is already taken by 'r'")
        << ny;
    // Neither grid size built a device.
    EXPECT_EQ(dev_find_device(1), nullptr);
  }
}

// Registers r1.. on the register fragments of the LAB at (1, 0), r<k> with
// datum 72 = datum72[k - 1]; `traits` is the device's "traits" member.
std::string lab_of_registers(const std::vector<int>& datum72, const std::string& traits = "") {
  std::string atoms = R"({"name": "clk", "type": "io_pad", "outputs": [{"port": 9, "net": "clk"}]})";
  for (std::size_t k = 0; k < datum72.size(); ++k)
    atoms += ", {\"name\": \"r" + std::to_string(k + 1) +
             "\", \"type\": \"ff\", \"inputs\": [{\"port\": 20, \"net\": \"clk\"}, {\"port\": 7, \"net\": \"clk\"}], "
             "\"params\": [{\"kind\": \"enum\", \"id\": 72, \"value\": " + std::to_string(datum72[k]) + "}], "
             "\"lab\": {\"site\": [1, 0], \"ale\": " + std::to_string(k / 2) + ", \"frag\": " + std::to_string(1 + k % 2) + "}}";
  return R"({"vesk_design": 1, "name": "t",
  "device": {"family": 28, "ny": 2, "columns": ["IO", "LAB", "IO"], "clock_sectors": [1, 1])" +
         (traits.empty() ? "" : ", \"traits\": " + traits) + "},\n  \"atoms\": [" + atoms + "]}";
}

// Datum 72 values 1, 2, 4 and 5 are settings 1 to 4; 0 and 3 are no delay.
TEST_F(DesignFileTest, LabClockDelaySettingsAreChecked) {
  const struct {
    const char* what;
    std::vector<int> datum72;
    std::string traits;
    const char* expected;  // part of the error; null: the file reads
  } cases[] = {
      {"two settings", {1, 2, 1, 2}, "", nullptr},
      {"two settings and no delay", {1, 0, 3, 4}, "", nullptr},
      {"three settings", {1, 2, 0, 4},
       "",
       "atoms[4]: register 'r4' brings a clock-delay setting the LAB at (1, 0) cannot carry: a LAB's registers use "
       "at most 2 distinct non-zero settings"},
      {"the fourth setting as a third", {5, 1, 2}, "[58]", "register 'r3' brings a clock-delay setting the LAB at (1, 0)"},
      {"the fourth setting on a four-value device", {5, 0, 5}, "[58]", nullptr},
      {"the fourth setting without four values", {1, 5},
       "",
       "atoms[2].params[0].value: clock-delay setting 5 needs a device with four register delay values (trait 58)"},
  };
  for (const auto& c : cases) {
    const std::string text = lab_of_registers(c.datum72, c.traits);
    // A null expectation means the file must read.
    if (c.expected) {
      expect_refused({c.what, text, c.expected});
      continue;
    }
    std::string error;
    EXPECT_NE(design_parse_json(text, "lab.json", error), nullptr) << c.what << ": " << error;
  }
}

// Passes find terminals by their port: a port the atom's kind does not have
// is refused naming the atom and the port. A kind's own ports load, and the
// kinds that stand for a hierarchy boundary take any.
TEST_F(DesignFileTest, PortsTheAtomsKindDoesNotHaveAreRefused) {
  const std::string base = good;
  // None of these ports is among 2, 12-17 and 273, so each is refused with the full list.
  for (int port : {0, 1, 7, 8, 20, 30}) {
    const std::string expected = "atoms[1].inputs[0].port: input " + std::to_string(port) +
                                 " of 'l': a lut atom of family 28 that is not extended (bit 44) has inputs 2, 12-17, "
                                 "273 only";
    expect_refused({"LUT input", replaced(base, "\"port\": 12,", "\"port\": " + std::to_string(port) + ","), expected.c_str()});
  }
  // A LUT's G and H are an extended LUT's (bit 44): A to H on families 28
  // and 48, A to G on 50 and 15; 8 and 61 have no extended LUT. A plain
  // LUT's mask reads A to F, so it has no G or H on any family.
  const struct {
    int family;
    int last;
  } families[] = {{28, 19}, {48, 19}, {50, 18}, {15, 18}, {8, 17}, {61, 17}};
  for (const auto& f : families)
    for (const bool extended : {false, true})
      for (int port : {17, 18, 19}) {
        // Adds a second, inverted LUT input on port 17, 18 or 19, driven by clk.
        std::string text = replaced(replaced(base, "\"family\": 28", "\"family\": " + std::to_string(f.family)),
                                    "[{\"port\": 12, \"net\": \"clk\"}]",
                                    "[{\"port\": 12, \"net\": \"clk\"}, {\"port\": " + std::to_string(port) +
                                        ", \"net\": \"clk\", \"inverted\": true}]");
        // Bit 44 makes the LUT extended.
        if (extended) text = replaced(text, "\"type\": \"lut\",", "\"type\": \"lut\", \"bits\": [44],");
        // A plain LUT stops at 17 on every family. For example, family 50 extended loads port 18
        // but refuses 19.
        const int last = extended ? f.last : 17;
        std::string error;
        const bool loads = design_parse_json(text, "lut.json", error) != nullptr;
        EXPECT_EQ(loads, port <= last) << "family " << f.family << ", extended " << extended << ", port " << port
                                       << ": " << error;
        if (port > last) {
          // Only the plain LUT's message adds "that is not extended".
          const std::string expected = "atoms[1].inputs[1].port: input " + std::to_string(port) +
                                       " of 'l': a lut atom of family " + std::to_string(f.family) +
                                       (extended ? "" : " that is not extended (bit 44)") + " has inputs 2, 12-" +
                                       std::to_string(last) + ", 273 only";
          EXPECT_NE(error.find(expected), std::string::npos) << error;
        }
      }
  // The LUT 'l' retyped.
  const auto retyped = [&](const char* type) {
    return replaced(base, "\"type\": \"lut\", \"lutmask\": {\"inputs\": 1, \"value\": \"1\"}", std::string("\"type\": ") + type);
  };
  const MALFORMED_DESIGN cases[] = {
      {"LUT output", replaced(base, "\"outputs\": [{\"port\": 9}]", "\"outputs\": [{\"port\": 10}]"),
       "atoms[1].outputs[0].port: output 10 of 'l': a lut atom has outputs 0, 8, 9, 252 only"},
      {"register output", retyped("\"ff\""), "atoms[1].outputs[0].port: output 9 of 'l': a ff atom has outputs 10 only"},
      {"register input", replaced(retyped("\"ff\""), "[{\"port\": 9}]", "[{\"port\": 10}]"),
       "atoms[1].inputs[0].port: input 12 of 'l': a ff atom has inputs 6-8, 20, 30, 32, 33, 52, 53, 680 only"},
      {"pad input", retyped("\"io_pad\""), "atoms[1].inputs[0].port: input 12 of 'l': a io_pad atom has inputs 20, 22 only"},
  };
  for (const MALFORMED_DESIGN& c : cases) expect_refused(c);
  std::string error;
  // Ports 2 and 273 are accepted when tied to ground.
  const std::string chains = replaced(base, "\"inputs\": [{\"port\": 12, \"net\": \"clk\"}]",
                                      "\"inputs\": [{\"port\": 12, \"net\": \"clk\"}, {\"port\": 2, \"constant\": \"gnd\"}, "
                                      "{\"port\": 273, \"constant\": \"gnd\"}]");
  EXPECT_NE(design_parse_json(chains, "chains.json", error), nullptr) << error;
  // A port atom stands for a boundary, so even output 500 loads.
  EXPECT_NE(design_parse_json(replaced(retyped("\"port\""), "\"outputs\": [{\"port\": 9}]", "\"outputs\": [{\"port\": 500}]"),
                              "boundary.json", error),
            nullptr)
      << error;
}

// An atom in a LAB without "eplace" is where its LAB is, as the placer puts
// it; a given position stays, and an atom in no LAB stays unplaced.
TEST_F(DesignFileTest, AnAtomInALabWithoutEplaceTakesTheLabsSite) {
  // l is slotted in (1, 1); m is in (1, 0) with no slot; n has an explicit eplace; o has no LAB.
  const std::string text = replaced(good, "\"outputs\": [{\"port\": 9}]",
                                    "\"outputs\": [{\"port\": 9}], \"lab\": {\"site\": [1, 1], \"ale\": 0, \"frag\": 0}}, "
                                    "{\"name\": \"m\", \"type\": \"lut\", \"lab\": {\"site\": [1, 0]}}, "
                                    "{\"name\": \"n\", \"type\": \"lut\", \"eplace\": [2, 0.5], \"lab\": {\"site\": [1, 0]}}, "
                                    "{\"name\": \"o\", \"type\": \"lut\"");
  std::string error;
  std::unique_ptr<HOST_DESIGN> design = design_parse_json(text, "eplace.json", error);
  ASSERT_TRUE(design) << error;
  std::map<std::string, std::pair<float, float>> eplace;
  for (const CDB_ATOM_NODE* atom : design->netlist()->nodes()) eplace[atom->get_name()] = {atom->m_eplace_x, atom->m_eplace_y};
  EXPECT_EQ(eplace["l"], std::pair(1.0f, 1.0f));
  EXPECT_EQ(eplace["m"], std::pair(1.0f, 0.0f));
  EXPECT_EQ(eplace["n"], std::pair(2.0f, 0.5f));
  // An atom in no LAB keeps (-1, -1).
  EXPECT_EQ(eplace["o"], std::pair(-1.0f, -1.0f));
}

TEST_F(DesignFileTest, DeviceTraitsRoundTrip) {
  for (const std::string traits : {"", "[58]"}) {
    std::string error;
    const std::unique_ptr<HOST_DESIGN> design =
        design_parse_json(lab_of_registers({1, 4}, traits), "traits.json", error);
    ASSERT_TRUE(design) << error;
    const bool four_values = !traits.empty();
    EXPECT_EQ(design->device()->has_trait(DEV_DEVICE_TRAIT_4SKEW), four_values) << traits;
    // No member when the device has no traits.
    const nlohmann::json written = nlohmann::json::parse(design_format_json(*design));
    // An absent member reads as null, which is what a device without traits must give.
    EXPECT_EQ(written.at("device").value("traits", nlohmann::json()),
              four_values ? nlohmann::json::parse(traits) : nlohmann::json())
        << traits;
    const std::unique_ptr<HOST_DESIGN> copy = expect_round_trip(*design);
    ASSERT_TRUE(copy);
    // The copy's traits must match the original's, not merely be present.
    EXPECT_EQ(copy->device()->get_description().traits, design->device()->get_description().traits) << traits;
  }
}

TEST_F(DesignFileTest, DeeplyNestedBlackBoxesAreRefused) {
  // 65 boxes, each holding the next; 64 levels are read.
  auto nested = [](int depth) {
    std::string atoms = "[]";
    for (int level = depth; level > 0; --level)
      atoms = "[{\"name\": \"b" + std::to_string(level) + "\", \"type\": \"blackbox\", \"netlist\": " + atoms + "}]";
    return replaced(good, "\"atoms\": [", "\"atoms\": [" + atoms.substr(1, atoms.size() - 2) + ",");
  };
  std::string error;
  // 64 levels read; one more is refused.
  EXPECT_NE(design_parse_json(nested(64), "deep.json", error), nullptr) << error;
  expect_refused({"65 levels", nested(65), "black boxes nest deeper than 64 levels"});
}

TEST_F(DesignFileTest, NamesThatAreNotUtf8RoundTrip) {
  DESIGN_BUILDER b;
  CDB_ATOM_OTERM* clk = b.clock("clk\xff", 2000);
  CDB_ATOM_NODE* a = b.input("a\xc3(\x80");
  b.output("o\xed\xa0\x80", b.reg("r\xe9", a, clk));
  HOST_DESIGN* design = b.make_current();
  const std::string text = design_format_json(*design);
  // The text stays UTF-8 even though the names are not.
  EXPECT_TRUE(design_is_utf8(text));
  // a, \xc3, ( and \x80 are the bytes 61, c3, 28 and 80, written as hex.
  EXPECT_NE(text.find("\"bytes\": \"61c32880\""), std::string::npos) << text;
  const std::unique_ptr<HOST_DESIGN> copy = expect_round_trip(*design);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->clocks()[0].name, "clk\xff");
  // Id 1 is the input a, after the clock pad.
  EXPECT_EQ(copy->netlist()->get_atom_by_id(1)->get_name(), "a\xc3(\x80");
}

// The writer reads its text back first: a design the loader would refuse
// (here an estimated position that is no number) is reported with the place,
// and the file is not written.
TEST_F(DesignFileTest, ADesignThatWouldNotLoadAgainIsNotWritten) {
  HOST_DESIGN* design = build_sample();
  const std::string path = testing::TempDir() + "vesk_not_loadable.json";
  // Removes any file left from an earlier run, so that the last check tests this run only.
  std::remove(path.c_str());
  std::string error;
  ASSERT_TRUE(design_write_json(*design, path, error)) << error;
  // Removing it must succeed, which shows the first write did create the file.
  ASSERT_EQ(std::remove(path.c_str()), 0);
  // Id 4 is l0; a NaN coordinate writes out as something the reader refuses.
  design->netlist()->get_atom_by_id(4)->set_eplace_location(std::nanf(""), 1.0f);
  EXPECT_FALSE(design_write_json(*design, path, error));
  // The error begins with the path and then gives the place inside the text.
  EXPECT_NE(error.find(path + ": atoms[4].eplace[0]: expected a number"), std::string::npos) << error;
  EXPECT_NE(error.find("the design would not load again; nothing was written"), std::string::npos) << error;
  // Removal must fail, since no file was created.
  EXPECT_NE(std::remove(path.c_str()), 0) << "written";
}

TEST_F(DesignFileTest, UnreadableFilesAreNamed) {
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/nonexistent/d.json", "/nonexistent/d.json: cannot open the file: No such file or directory"},
      {"/tmp", "/tmp: is a directory, not a file"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(design_read_json(c.path, error), nullptr);
    // The system's own reason is appended after the path.
    EXPECT_EQ(error, c.expected);
  }
}

}  // namespace
