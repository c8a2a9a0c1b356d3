// The run protocol of one algorithm: prelude, run, postlude.
#include <gtest/gtest.h>

#include "cfg/cfg.h"
#include "core/vesk_algorithm.h"
#include "host_test/host_test.h"

namespace {

// Test double that appends the name of each protocol hook it enters to `calls`; the constructor
// scripts whether the prelude accepts and whether the run succeeds.
class SCRIPTED_ALGORITHM : public VESK_ALGORITHM_BASE {
 public:
  SCRIPTED_ALGORITHM(bool accept, bool succeed)
      : VESK_ALGORITHM_BASE(nullptr, {}, "scripted"), m_accept(accept), m_succeed(succeed) {}
  VESK_ALGORITHM_KIND kind() const override { return VESK_ALGORITHM_KIND::DISPATCH; }
  bool prelude() override {
    calls += "prelude ";
    // The base prelude is called first, so its own work (the "Starting" message the cases expect)
    // happens whatever answer is scripted.
    return VESK_ALGORITHM_BASE::prelude() && m_accept;
  }
  bool run() override {
    calls += "run ";
    return m_succeed;
  }
  bool postlude() override {
    calls += "postlude";
    return VESK_ALGORITHM_BASE::postlude();
  }
  std::string calls;

 private:
  bool m_accept;
  bool m_succeed;
};

TEST(VeskAlgorithmProtocol, PreludeRunPostlude) {
  host_test::reset_process();
  // Level 2 makes the protocol's progress messages reach the capture.
  cfg_set_value("msg_debug_level.VESK", "2");
  // Each case gives the hooks expected in order, the value execute must return and the exact
  // captured lines; a refused prelude skips run and postlude, logs a skip, yet execute still
  // returns true.
  const struct {
    bool accept, succeed;
    const char* calls;
    bool result;
    std::vector<const char*> lines;
  } cases[] = {
      {true, true, "prelude run postlude", true, {"Starting scripted", "Done running scripted"}},
      {true, false, "prelude run postlude", false, {"Starting scripted", "Done running scripted"}},
      {false, true, "prelude ", true, {"Starting scripted", "Skipping Algorithm - scripted"}},
  };
  for (const auto& c : cases) {
    host_test::MESSAGE_CAPTURE capture;
    SCRIPTED_ALGORITHM algorithm(c.accept, c.succeed);
    EXPECT_EQ(algorithm.execute(), c.result);
    EXPECT_EQ(algorithm.calls, c.calls);
    // ASSERT rather than EXPECT so a count mismatch stops before the loop indexes past the
    // captured messages.
    ASSERT_EQ(capture.messages().size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(capture.messages()[i].text, c.lines[i]);
  }
  host_test::reset_process();
}

TEST(VeskAlgorithmProtocol, BaseDefaults) {
  SCRIPTED_ALGORITHM algorithm(true, true);
  // A freshly built algorithm reports a zero success rate, covers all domains and keeps the name
  // given to the base constructor.
  EXPECT_EQ(algorithm.success_rate(), 0.0f);
  EXPECT_TRUE(algorithm.domain().is_all_domains());
  EXPECT_STREQ(algorithm.name(), "scripted");
}

}  // namespace
