/*
 * Exercises the BLIF reader and flattener on inline text. It covers the accepted dialect:
 * continuations, comments, ignored timing directives, latch forms and constant covers. It also
 * covers subcircuits defined anywhere and nested very deep, exact file:line messages for malformed
 * input, and unreadable paths. load reads with 6-input LUTs and flattens, and error_of turns a
 * BLIF_ERROR into its message.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "blif/blif_flatten.h"
#include "blif/blif_reader.h"

namespace {

// 6 is the LUT input count, so a .names with seven inputs is refused.
BLIF_MODEL load(const std::string& text) { return blif_flatten(blif_read_text(text, "t.blif", 6)); }

std::string error_of(const std::string& text) {
  try {
    load(text);
  } catch (const BLIF_ERROR& e) {
    return e.what();
  }
  // This sentinel never matches an expected message, so an input accepted by mistake fails the
  // prefix check.
  return "no error";
}

TEST(BlifReader, ReadsTheDialectOfTheSuites) {
  const BLIF_MODEL m = load(
      "# written by hand\n"
      ".model top\n"
      ".inputs clk a b \\\n"
      "  c   # continued\n"
      ".outputs y q0 q1\n"
      ".wire_load_slope 0.00\n"
      ".default_input_arrival 0 0\n"
      ".latch n1 q0 re clk 2\n"
      ".latch n1 q1 0\n"
      ".latch q0 q2 re NIL 1\n"
      ".names a b \\\n"
      "   c n1\n"
      "1-1 1\n"
      "-11 1\n"
      "\n"
      ".names q2 y\n"
      "0 1\n"
      ".names zero\n"
      ".names one\n"
      "1\n"
      ".end\n");
  EXPECT_EQ(m.name, "top");
  ASSERT_EQ(m.inputs.size(), 4u);
  EXPECT_EQ(m.inputs[3].name, "c");
  EXPECT_EQ(m.outputs.size(), 3u);
  ASSERT_EQ(m.latches.size(), 3u);
  EXPECT_EQ(m.latches[0].clock, "clk");
  EXPECT_EQ(m.latches[0].type, BLIF_LATCH_TYPE::RISING_EDGE);
  // Initial value 2 reads as don't-care. The 0 and 1 of the other latches read as zero and one.
  EXPECT_EQ(m.latches[0].init, BLIF_INIT::DONT_CARE);
  // A latch given only input, output and initial value has an empty clock.
  EXPECT_EQ(m.latches[1].clock, "");
  EXPECT_EQ(m.latches[1].init, BLIF_INIT::ZERO);
  EXPECT_EQ(m.latches[2].clock, "");  // NIL names no clock
  EXPECT_EQ(m.latches[2].init, BLIF_INIT::ONE);
  ASSERT_EQ(m.names.size(), 4u);
  EXPECT_EQ(m.names[0].inputs, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(m.names[0].cubes, (std::vector<std::string>{"1-1", "-11"}));
  // line is the physical line where the .names begins, with continuation lines counted. The
  // two-line .inputs pushes it to 11.
  EXPECT_EQ(m.names[0].line, 11);
  // A .names with no rows is constant 0. A single empty cube, from the row "1" with no inputs, is
  // constant 1.
  EXPECT_TRUE(m.names[2].cubes.empty());
  EXPECT_EQ(m.names[3].cubes, std::vector<std::string>{""});
}

TEST(BlifReader, FlattensSubcircuitsDefinedAnywhereInTheFile) {
  const BLIF_MODEL m = load(
      ".model top\n.inputs a b\n.outputs y\n"
      ".subckt and2 x=a y=b z=t\n"
      ".subckt and2 x=t y=b z=y\n"
      ".end\n"
      ".model and2\n.inputs x y\n.outputs z\n"
      ".names x y mid\n11 1\n.names mid z\n1 1\n"
      ".end\n");
  // Each and2 instance adds two covers. Its internal net gets a prefix from the model name and a
  // number (and2_0/mid), while nets bound to ports take the parent's names t and y.
  ASSERT_EQ(m.names.size(), 4u);
  EXPECT_EQ(m.names[0].inputs, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(m.names[0].output, "and2_0/mid");
  EXPECT_EQ(m.names[1].output, "t");
  EXPECT_EQ(m.names[2].inputs, (std::vector<std::string>{"t", "b"}));
  EXPECT_EQ(m.names[3].output, "y");
}

TEST(BlifReader, DeepChainsOfSubcircuitsFlattenWithShortNames) {
  // m0 instantiates m1, ..., m19999 holds a buffer: 20000 levels.
  constexpr int depth = 20000;
  // Each level defines w and instantiates the next level. The innermost model holds the last
  // buffer, straight to o.
  std::string text = ".model top\n.inputs a\n.outputs y\n.subckt m1 i=a o=y\n.end\n";
  for (int level = 1; level < depth; ++level)
    text += fmt::format(".model m{}\n.inputs i\n.outputs o\n.names i w\n1 1\n.subckt m{} i=w o=o\n.end\n", level,
                        level + 1);
  text += fmt::format(".model m{}\n.inputs i\n.outputs o\n.names i o\n1 1\n.end\n", depth);
  const BLIF_MODEL m = load(text);
  // There is one cover per level: 19999 buffers onto w plus the innermost buffer.
  ASSERT_EQ(m.names.size(), static_cast<size_t>(depth));
  EXPECT_EQ(m.names[1].output, "m2_1/w");
  EXPECT_EQ(m.names.back().output, "y");
  // Names under 20 characters at this depth show that prefixes name only the model and a number,
  // never the chain of parents.
  for (const BLIF_NAMES& names : m.names) EXPECT_LT(names.output.size(), 20u);
}

TEST(BlifReader, MalformedInputNamesFileAndLine) {
  const std::string head = ".model top\n.inputs a b c d e f g clk\n.outputs y\n";
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {head + ".names a b c d e f g y\n1111111 1\n",
       "t.blif:4: '.names' for 'y' has 7 inputs; the device's LUTs have 6"},
      {head + ".subckt adder x=a s=y\n", "t.blif:4: '.subckt' of unknown model 'adder'"},
      {head + ".names a b y\n11 1\n00 0\n",
       "t.blif:6: the cover of 'y' mixes on-set and off-set rows"},
      {head + ".names a b y\n1x 1\n", "t.blif:5: '1x' is not a cube of 2 values"},
      {head + ".names a b y\n111 1\n", "t.blif:5: '111' is not a cube of 2 values"},
      {head + ".names a b y\n11 2\n", "t.blif:5: output value '2' of 'y' is not 0 or 1"},
      {head + ".names a b y\n11\n", "t.blif:5: a cover row of 'y' needs 2 input values"},
      {head + ".latch a y ah clk 0\n", "t.blif:4: latch 'y' of type 'ah' is not supported"},
      {head + ".latch a y xx clk 0\n", "t.blif:4: unknown latch type 'xx'"},
      {head + ".latch a y re clk 7\n", "t.blif:4: initial value '7' of latch 'y'"},
      {head + ".latch a\n", "t.blif:4: '.latch' needs: input output"},
      {head + ".gate and2 A=a B=b O=y\n", "t.blif:4: unsupported directive '.gate'"},
      {head + "11 1\n", "t.blif:4: '11' is not a directive and follows no .names"},
      {head + ".names a y\n1 1\n.names b y\n1 1\n",
       "t.blif:6: net 'y' is driven twice (also on line 4)"},
      {head + ".names a y\n1 1\n.names a\n", "t.blif:6: net 'a' is driven twice (also on line 2)"},
      {head + ".names a h y\n11 1\n", "t.blif:4: net 'h' has no driver"},
      {head + ".latch a q re nclk 0\n.names q y\n1 1\n", "t.blif:4: net 'nclk' has no driver"},
      {".model top\n.inputs a\n.outputs y z\n.names a y\n1 1\n", "t.blif:3: net 'z' has no driver"},
      {".model top\n.inputs a\n.outputs a\n", "t.blif:3: port 'a' is both an input and an output"},
      {head + ".names a \\\n", "t.blif:4: the file ends inside a '\\' continuation"},
      {".inputs a\n", "t.blif:1: '.inputs' outside a .model"},
      {"# nothing\n", "t.blif:1: no .model in the file"},
      {head + ".names a y\n1 1\n.end\n.model top\n.end\n",
       "t.blif:7: model 'top' is defined twice"},
      {head + ".subckt sub p=a\n.end\n.model sub\n.inputs x\n.end\n",
       "t.blif:4: model 'sub' has no port 'p'"},
      {head + ".subckt sub\n.end\n.model sub\n.inputs x\n.end\n",
       "t.blif:4: input 'x' of model 'sub' is not connected"},
      {head + ".subckt sub x=a\n.end\n.model sub\n.inputs x\n.subckt top a=x\n.end\n",
       "t.blif:8: model 'top' instantiates itself"},
  };
  for (const auto& c : cases) {
    const std::string error = error_of(c.text);
    // Only a prefix match is needed: rfind(message, 0) == 0 holds when error starts with message,
    // so messages may carry more text after it.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << "got: " << error << "\nfor:\n" << c.text;
  }
}

TEST(BlifReader, UnreadableFilesAreNamed) {
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/nonexistent/x.blif", "/nonexistent/x.blif: cannot open the file: No such file or directory"},
      {"/tmp", "/tmp: is a directory, not a file"},
  };
  // The first message ends in the system's error text for a missing file. The second case relies
  // on /tmp existing as a directory.
  for (const auto& c : cases) {
    try {
      blif_read_file(c.path, 6);
      ADD_FAILURE() << c.path;
    } catch (const BLIF_ERROR& e) {
      EXPECT_STREQ(e.what(), c.expected);
    }
  }
}

}  // namespace
