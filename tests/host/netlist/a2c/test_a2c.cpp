/*
 * Checks that the A2C interface exists only for the current design, that a new current design
 * starts without one, and that port mappings and metadata symbols set on an atom read back for
 * that atom only.
 */
#include <gtest/gtest.h>

#include "a2c/a2c.h"
#include "design_builder.h"
#include "host_test/host_test.h"
#include "vesk_test_support.h"

namespace {

class A2cTest : public HOST_PROCESS_TEST {};

TEST_F(A2cTest, InterfaceExistsOnlyOnceCreatedForTheCurrentDesign) {
  // With no current design, even get_or_create_instance returns null.
  EXPECT_EQ(A2C_INTERFACE::get_or_create_instance(), nullptr);
  DESIGN_BUILDER().make_current();
  // get_instance only looks the interface up; it never creates one.
  EXPECT_EQ(A2C_INTERFACE::get_instance(), nullptr);
  A2C_INTERFACE* a2c = A2C_INTERFACE::get_or_create_instance();
  ASSERT_NE(a2c, nullptr);
  EXPECT_EQ(A2C_INTERFACE::get_instance(), a2c);
  // Making a fresh design current leaves no interface until one is created for it.
  DESIGN_BUILDER().make_current();
  EXPECT_EQ(A2C_INTERFACE::get_instance(), nullptr);
}

TEST_F(A2cTest, MappingsConstrainTheirAtomAndMetadataReadsBack) {
  DESIGN_BUILDER b;
  CDB_ATOM_NODE* lut = b.lut("l", {b.input("a"), b.input("b")}, 0x8);
  CDB_ATOM_NODE* other = b.lut("m", {lut}, 0x1);
  b.make_current();
  A2C_INTERFACE* a2c = A2C_INTERFACE::get_or_create_instance();
  EXPECT_FALSE(a2c->atom_has_a2c_constraints(lut));
  const ZSYM port = ZSYM::use(ZSYM::INPUT_PORT_NAMESPACE, "DATAA");
  a2c->set_atom_mapping(lut, lut->get_input_term_by_type(DB_DATAA), {port});
  EXPECT_TRUE(a2c->atom_has_a2c_constraints(lut));
  // Looked up as ITERM, the mapped input gives its symbol back, while the same lookup as OTERM on
  // the output finds nothing, since only the input was mapped.
  EXPECT_EQ(a2c->get_atom_mapping(lut->get_input_term_by_type(DB_DATAA), A2C_INTERFACE::ITERM), std::vector<ZSYM>{port});
  EXPECT_TRUE(a2c->get_atom_mapping(lut->get_single_oterm(), A2C_INTERFACE::OTERM).empty());
  // Without the kind argument, the unmapped DATAB input reads as an empty mapping.
  EXPECT_TRUE(a2c->get_atom_mapping(lut->get_input_term_by_type(DB_DATAB)).empty());

  const ZSYM mode = ZSYM::use(ZSYM::METADATA_NAMESPACE, "LUT_MODE");
  // Metadata that was never set reads as a null symbol.
  EXPECT_TRUE(a2c->get_atom_metadata(lut, mode).is_null());
  a2c->set_atom_metadata(lut, mode, ZSYM::use(ZSYM::METADATA_NAMESPACE, "FRAC"));
  EXPECT_STREQ(a2c->get_atom_metadata(lut, mode).cname(), "FRAC");
  // Metadata is kept per atom, so the LUT's mode does not show on other.
  EXPECT_TRUE(a2c->get_atom_metadata(other, mode).is_null());
}

}  // namespace
