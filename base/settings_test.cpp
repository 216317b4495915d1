#include "base/settings.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// What a setting is taken as, and whether it was warned of.
TEST(WholeNumberSetting, TakesAWholeNumberInItsRangeAndWarnsOfAnythingElse) {
  const struct {
    const char* text;  // null: not set
    long long taken;
    bool warned;
  } kCases[] = {
      {nullptr, 7, false},
      {"0", 0, false},
      {"12", 12, false},
      {"100", 100, false},
      {"3x", 7, true},
      {"", 7, true},
      {"-3", 7, true},
      {" 5", 7, true},
      {"101", 7, true},
      {"+5", 7, true},
      {"99999999999999999999999", 7, true},
      {"5\x1b[31m", 7, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(not set)");
    if (c.text != nullptr) {
      setenv("CORVANE_TEST_SETTING", c.text, 1);
    } else {
      unsetenv("CORVANE_TEST_SETTING");
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(WholeNumberSetting("CORVANE_TEST_SETTING", 0, 100, 7), c.taken);
    const std::string warning = testing::internal::GetCapturedStderr();
    if (c.warned) {
      EXPECT_EQ(warning.rfind("corvane: CORVANE_TEST_SETTING=\"", 0), 0u) << warning;
      EXPECT_NE(warning.find("is not a whole number from 0 to 100; the default 7 is used\n"),
                std::string::npos)
          << warning;
      // The log line carries no control character of the value.
      EXPECT_EQ(warning.find('\x1b'), std::string::npos);
    } else {
      EXPECT_EQ(warning, "");
    }
  }
  unsetenv("CORVANE_TEST_SETTING");
}

}  // namespace
}  // namespace corvane
