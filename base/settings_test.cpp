/*
 * Checks how settings are parsed, ranked and warned of. The first two tests build their settings
 * in memory with Set and FromFileText, so the process environment plays no part in them. The last
 * one goes through FromProcess and therefore needs a real file and changes to the process
 * environment, which it undoes at its end. Warnings are checked by capturing standard error around
 * the call that writes them.
 */
#include "base/settings.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// What a setting is taken as, and whether it was warned of.
TEST(Settings, TakeAWholeNumberInItsRangeAndWarnOfAnythingElse) {
  // With the range 0 to 100 and the default 7, the cases cover both ends, the first number past
  // the top, and texts that are not digits throughout. No case expects 7 from a valid text, so a 7
  // always means the default.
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
    // A fresh object for each case keeps one value from reaching the next, and the null case
    // really has nothing set.
    Settings settings;
    if (c.text != nullptr) settings.Set("CORVANE_TEST_SETTING", c.text);
    testing::internal::CaptureStderr();
    EXPECT_EQ(settings.WholeNumber("CORVANE_TEST_SETTING", 0, 100, 7), c.taken);
    const std::string warning = testing::internal::GetCapturedStderr();
    if (c.warned) {
      // Searching backwards from position 0 can match only at the start, so this tests how the
      // warning begins.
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
}

// The file's lines: a value is the rest of the line as it stands, comments
// and blank lines are passed over, a line of another form is named.
TEST(Settings, ReadNameValueLinesAndNameEveryOtherLine) {
  // Capturing has to start before the text is parsed, because the warnings are written during that
  // call.
  testing::internal::CaptureStderr();
  const Settings settings =
      Settings::FromFileText("/x/corvane.conf",
                             "# a comment\n"
                             "\n"
                             "CORVANE_FARM=web\n"
                             "  # an indented comment\n"
                             "CORVANE_AFTER_SAVE=/usr/local/bin/reload now # not a comment\n"
                             "CORVANE_ROLES=\n"
                             "CORVANE_REGISTRY=/srv/reg\r\n"
                             "export CORVANE_HISTORY_MB=5\n"
                             "PATH=/tmp/evil\n"
                             "CORVANE_SETTINGS=/elsewhere.conf\n"
                             "CORVANE_FARM=prod\n"
                             "no equals sign");
  const std::string warnings = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(settings.Get("CORVANE_FARM"), "prod");  // the last line wins
  EXPECT_STREQ(settings.Get("CORVANE_AFTER_SAVE"), "/usr/local/bin/reload now # not a comment");
  EXPECT_STREQ(settings.Get("CORVANE_ROLES"), "");
  EXPECT_STREQ(settings.Get("CORVANE_REGISTRY"), "/srv/reg");
  // The "export " in front makes the name fail the prefix check, so the line sets nothing.
  EXPECT_EQ(settings.Get("CORVANE_HISTORY_MB"), nullptr);
  EXPECT_EQ(settings.Get("PATH"), nullptr);
  EXPECT_EQ(settings.Get("CORVANE_SETTINGS"), nullptr);
  for (const char* line : {"line 8:", "line 9:", "line 10:", "line 12:"}) {
    EXPECT_NE(warnings.find(std::string("/x/corvane.conf, ") + line), std::string::npos)
        << line << "\n"
        << warnings;
  }
  EXPECT_EQ(warnings.find("line 3:"), std::string::npos) << warnings;
  // The directory comes from the path's text alone; /x need not exist.
  EXPECT_EQ(settings.Directory(), "/x");
}

// The environment wins over the file; a file that is there but cannot be
// read is a problem, a default file that is not there is none.
TEST(Settings, TheEnvironmentWinsOverTheFileItNames) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char directory[] = "/tmp/corvane-settings-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string file = std::string(directory) + "/corvane.conf";
  std::FILE* out = std::fopen(file.c_str(), "w");
  ASSERT_NE(out, nullptr);
  std::fputs("CORVANE_FARM=from-file\nCORVANE_REGISTRY=/from/file\n", out);
  std::fclose(out);
  setenv("CORVANE_SETTINGS", file.c_str(), 1);
  setenv("CORVANE_FARM", "from-environment", 1);
  Settings settings = Settings::FromProcess();
  EXPECT_STREQ(settings.Get("CORVANE_FARM"), "from-environment");
  // This holds only while the environment the test runs in has no CORVANE_REGISTRY, which would
  // win over the file.
  EXPECT_STREQ(settings.Get("CORVANE_REGISTRY"), "/from/file");
  EXPECT_EQ(settings.All().at("CORVANE_REGISTRY"), "/from/file");
  EXPECT_EQ(settings.Directory(), directory);
  EXPECT_EQ(settings.Problem(), "");
  settings.Set("CORVANE_FARM", "set");
  EXPECT_STREQ(settings.Get("CORVANE_FARM"), "set");

  // A file asked for by name must exist, so its absence is a problem, unlike that of the default
  // file.
  setenv("CORVANE_SETTINGS", (std::string(directory) + "/missing.conf").c_str(), 1);
  testing::internal::CaptureStderr();
  const Settings missing = Settings::FromProcess();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("missing.conf cannot be read"),
            std::string::npos);
  EXPECT_NE(missing.Problem().find("missing.conf cannot be read"), std::string::npos);

  setenv("CORVANE_SETTINGS", "", 1);
  const Settings none = Settings::FromProcess();
  EXPECT_EQ(none.Problem(), "");
  EXPECT_EQ(none.File(), "");
  EXPECT_EQ(none.Directory(), "");
  // The earlier file set this name; a new object carries nothing over from it.
  EXPECT_EQ(none.Get("CORVANE_REGISTRY"), nullptr);

  // The environment belongs to the whole process, so tests that run later would see these names.
  unsetenv("CORVANE_SETTINGS");
  unsetenv("CORVANE_FARM");
  // The file goes first, since rmdir removes only an empty directory.
  std::remove(file.c_str());
  rmdir(directory);
}

}  // namespace
}  // namespace corvane
