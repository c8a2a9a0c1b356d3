// Port-map inspection: cell port names beside device ports, one row per pair.
#include <gtest/gtest.h>

#include "a2c/a2c.h"
#include "dev/dev_device.h"
#include "diag/vesk_show_port_map.h"
#include "u2b2/u2b2.h"
#include "u2b2/u2b2_test_hooks.h"
#include "vesk_diag_fixture.h"

namespace {

using LINES = std::vector<std::string>;

TEST(VeskShowPortMap, RowsOfNamesAndDevicePorts) {
  VESK_DIAG_FIXTURE f;
  const DYGR_DIE_INFO* die = f.b.device()->get_die_info();
  const unsigned pin1 = DYGR_ROUTE_INFO::gid_of_index(size_t(die->get_route_info()->get_tile(1, 0)->first_pin));
  const unsigned pin2 = pin1 - 1;  // the next pin
  A2C_INTERFACE* a2c = A2C_INTERFACE::get_or_create_instance();
  const auto names = [](std::initializer_list<const char*> texts) {
    std::vector<ZSYM> symbols;
    for (const char* text : texts) symbols.push_back(ZSYM::use(ZSYM::INPUT_PORT_NAMESPACE, text));
    return symbols;
  };
  // Two device ports and one name.
  CDB_ATOM_ITERM* d = f.r->get_input_term_by_type(DB_DATA_IN);
  host_test::u2b2_set_device_ports(U2B2_LOGICAL_PORT_FACTORY::create(d), {pin1, pin2});
  a2c->set_atom_mapping(f.r, d, names({"d"}));
  // An undriven input is left out; the clock has neither and prints no row.
  CDB_ATOM_ITERM* spare = f.r->create_input_term(DB_ENA);
  a2c->set_atom_mapping(f.r, spare, names({"ena"}));
  // An output with a device port and no name.
  host_test::u2b2_set_device_ports(U2B2_LOGICAL_PORT_FACTORY::create(f.r->get_single_oterm()), {pin1});
  EXPECT_EQ(printed([&] { vesk_show_atom_u2b2_port_map(f.r); }),
            (LINES{"Atom: " + f.id(f.r) + " (LAB_REG_X1_Y0_N1) r {", "  Iterms {",
                   "    IN_20    : d          - " + die->get_location_name(pin1),
                   "             :            - " + die->get_location_name(pin2), "  }", "  Oterms {",
                   "    OUT_10   :            - " + die->get_location_name(pin1), "  }", "}"}));

  // One name and no device port; an unplaced atom shows "?".
  a2c->set_atom_mapping(f.l, f.l->get_input_term_by_type(DB_DATAA), names({"datab"}));
  EXPECT_EQ(printed([&] { vesk_show_atom_u2b2_port_map(f.l); }).at(2), "    DATAA    : datab      - ");
  EXPECT_EQ(printed([&] { vesk_show_atom_u2b2_port_map(f.a); }).at(0), "Atom: " + f.id(f.a) + " (?) a {");
}

}  // namespace
