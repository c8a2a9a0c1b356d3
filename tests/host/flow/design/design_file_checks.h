// Checks shared by the design-file tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cdb/cdb_atom_netlist.h"
#include "design/design_file.h"
#include "design/host_design.h"
#include "host_test/atom_netlist_digest.h"

// Writes `design` and reads it back: the copy has the same digest and writes
// the same text. Returns the copy (null when it did not read).
inline std::unique_ptr<HOST_DESIGN> expect_round_trip(HOST_DESIGN& design) {
  const std::string text = design_format_json(design);
  std::string error;
  std::unique_ptr<HOST_DESIGN> copy = design_parse_json(text, "copy.json", error);
  EXPECT_TRUE(copy) << error;
  if (!copy) return nullptr;
  EXPECT_EQ(host_test::atom_netlist_digest(*copy->netlist()),
            host_test::atom_netlist_digest(*design.netlist()));
  EXPECT_EQ(design_format_json(*copy), text);
  return copy;
}

// `base` with the first `from` replaced by `to`.
inline std::string replaced(const std::string& base, const std::string& from, const std::string& to) {
  std::string text = base;
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

struct MALFORMED_DESIGN {
  const char* what;
  std::string text;
  const char* expected;  // part of the error, which names the place
};

// The file is refused with the expected error and nothing is loaded.
inline void expect_refused(const MALFORMED_DESIGN& c) {
  std::string error;
  EXPECT_EQ(design_parse_json(c.text, "bad.json", error), nullptr) << c.what;
  EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
  EXPECT_EQ(HOST_DESIGN::current(), nullptr) << c.what;
}
