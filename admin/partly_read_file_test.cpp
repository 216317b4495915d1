// Hostile and damaged configuration files through the real program: every
// page shows what could be read under a warning, no submit saves the tree
// (the file stays byte for byte), and the registry path can still be
// pointed at another file. What is no regular file does not load at all.
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "admin/testing/admin_test_pages.h"
#include "admin/testing/hostile_test_support.h"

namespace corvane {
namespace testing_admin {
namespace {

const std::string kWarningText =
    "<p><b>The CFG file could not be read completely - it is shown as far as it could be read, "
    "and changes are not saved until the file is repaired.</b>";

// The warning above every page of a file read in part, naming `lines`.
std::string Warning(const std::string& lines) { return kWarningText + lines + "</p>\n"; }
constexpr char kNotSaved[] =
    "The change is not saved, because the CFG file could not be read completely!";

std::string Demo() { return ReadWholeFile(CORVANE_DEMO_CONFIG); }

// The demo file with its first `from` replaced by `to`.
std::string DemoWith(const std::string& from, const std::string& to) {
  std::string text = Demo();
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string Repeat(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

struct DamagedFile {
  const char* what;
  std::string content;
  std::string lines;  // the lines not read, as the pages name them
};

std::vector<DamagedFile> DamagedFiles() {
  std::mt19937 random(915);
  std::string garbage;
  for (int i = 0; i < 200000; ++i) garbage += static_cast<char>(random() & 0xFF);
  return {
      {"the site list without its end line", DemoWith("} REDIRLIST;\n", ""),
       " Lines not read: line 6 (a section without its end line)."},
      {"an end line naming another node", DemoWith("} MAIN;\n", "} MAINS;\n"),
       " Lines not read: line 5 (not understood), line 1 (a section without its end line)."},
      {"an end line too many", Demo() + "} REDIRLIST;\n",
       " Lines not read: line 34 (not understood)."},
      {"tens of thousands of nesting levels",
       Demo() + Repeat("{ n:\n", 30000) + Repeat("} n;\n", 30000),
       " Lines not read: line 134 (sections nested too deep)."},
      {"a line of megabytes",
       DemoWith("{ REDIRLIST:\n", std::string(3 << 20, 'x') + "\n{ REDIRLIST:\n"),
       " Lines not read: line 6 (not understood)."},
      {"a value line of megabytes",
       DemoWith("(int)Disable=0\n", "(string)Disable=" + std::string(3 << 20, 'x') + "\n"),
       " Lines not read: line 2 (not understood)."},
      {"binary garbage", garbage,
       " Lines not read: line 1 (not understood), line 2 (not understood), line 3 (not understood) "
       "and 1160 more."},
      {"garbage after a whole file", Demo() + garbage,
       " Lines not read: line 34 (not understood), line 35 (not understood), line 36 (not "
       "understood) and 1160 more."},
      {"a zero byte in a line",
       DemoWith("(int)Disable=0\n", std::string("(int)Disable=0\0x\n", 17)),
       " Lines not read: line 2 (a zero byte)."},
      // The filter would read what follows the limit as lines of their own.
      {"a comment line over the limit",
       DemoWith("(int)Disable=0\n", "(int)Disable=0\n;" + std::string(1021, 'c') + "\n"),
       " Lines not read: line 3 (more than the 1021 bytes a line may hold before its line end)."},
      {"a last line over the limit, without a line feed",
       Demo() + ";" + std::string(1100, 'c') + "(int)Disable=1",
       " Lines not read: line 34 (more than the 1021 bytes a line may hold before its line end)."},
      {"an unreadable line", DemoWith("} MAIN;\n", "} MAIN;\nredirect everything\n"),
       " Lines not read: line 6 (not understood)."},
  };
}

class PartlyReadFile : public HostileTest {
 protected:
  RawRequest Page(const std::string& action, const std::string& body = "") {
    RawRequest request;
    request.query = action.empty() ? "" : "Action=" + action;
    request.body = body;
    return request;
  }
};

TEST_F(PartlyReadFile, PagesWarnAndSubmitsLeaveTheFile) {
  const struct {
    const char* action;
    const char* body;
  } submits[] = {
      {"DoGeneral", "LogFile=x&E_AllDisabled_File=y"},
      {"DoAddSite", "SiteURL=new.test&Port=80"},
      {"DoRemoveSite", "SiteURL=shop.test"},
      {"DoSiteSettings", "MirrorURL=m.test&MirrorPort=80&Weight=1&SiteURL=shop.test&Add=Add"},
  };
  bool first = true;
  for (const DamagedFile& file : DamagedFiles()) {
    const std::string path = UseConfig(file.content);
    // Every page of the first file; the general options page of the others.
    for (const char* page : {"General", "EditSites", "AddSite", "RemoveSite", "SiteSettings"}) {
      if (!first && std::string(page) != "General") continue;
      const std::string content = Content(Page(page, "SiteURL=shop.test"), file.what);
      const std::string warning = Warning(file.lines);
      EXPECT_EQ(content.compare(0, warning.size(), warning), 0) << file.what << ", " << page;
      EXPECT_GT(content.size(), warning.size()) << file.what << ", " << page;
    }
    first = false;
    EXPECT_EQ(Content(Page(""), file.what), Warning(file.lines) + RegistryPage(path)) << file.what;
    for (const auto& submit : submits) {
      EXPECT_EQ(Content(Page(submit.action, submit.body), file.what),
                Warning(file.lines) + kNotSaved + file.lines)
          << file.what << ", " << submit.action;
    }
    EXPECT_TRUE(ReadWholeFile(path) == file.content) << file.what << ": the file changed";
  }
}

TEST_F(PartlyReadFile, WhatCouldBeReadIsShown) {
  // MAIN is read whole before the garbage line; the sites come after it.
  UseConfig(DemoWith("} MAIN;\n", "} MAIN;\n\x01\x02garbage\n"));
  const std::string content = Content(Page("General"), "general");
  EXPECT_EQ(content, Warning(" Lines not read: line 6 (not understood).") +
                         GeneralPage(false, "/var/log/corvane/redirect.log",
                                     "/var/www/corvane/all-mirrors-down.html"));
  EXPECT_NE(Content(Page("EditSites"), "sites").find("<option value=\"shop.test\" selected>"),
            std::string::npos);
}

TEST_F(PartlyReadFile, TheRegistryPathCanStillBeChanged) {
  const std::string damaged = UseConfig(DemoWith("} REDIRLIST;\n", ""));
  const std::string good = PathOf("good.cfg");
  WriteWholeFile(good, Demo());
  // The answer is about the new file, which reads whole: no warning.
  EXPECT_EQ(Content(Page("DoConfig", "Config=" + good), "DoConfig"),
            "Configuration saved successfuly!");
  EXPECT_EQ(RegistryValue(), good + std::string(1, '\0'));
  EXPECT_EQ(ReadWholeFile(damaged), DemoWith("} REDIRLIST;\n", ""));
  // The next request reads the good file: no warning, and changes are saved.
  EXPECT_EQ(Content(Page("DoGeneral", "LogFile=x"), "DoGeneral"), "CFG file saved!");
  EXPECT_TRUE(ReadsWhole(good));
}

TEST_F(PartlyReadFile, WholeFilesShowNoWarning) {
  const std::string path = UseConfig(Demo());
  for (const char* page : {"", "General", "EditSites", "AddSite", "RemoveSite", "SiteSettings"}) {
    const std::string content = Content(Page(page, "SiteURL=shop.test"), page);
    EXPECT_EQ(content.find("could not be read completely"), std::string::npos) << page;
  }
  EXPECT_TRUE(ReadsWhole(path));
  EXPECT_TRUE(ReadsWhole(CORVANE_DEMO_CONFIG));
}

// A directory, a dangling link and a pipe are no configuration file: they
// are reported as not loadable, nothing waits on the pipe, and nothing is
// put in their place.
TEST_F(PartlyReadFile, WhatIsNoRegularFileIsNotLoadable) {
  ASSERT_EQ(mkdir(PathOf("dir.cfg").c_str(), 0700), 0);
  ASSERT_EQ(symlink("missing.cfg", PathOf("dangling.cfg").c_str()), 0);
  ASSERT_EQ(mkfifo(PathOf("fifo.cfg").c_str(), 0600), 0);
  for (const char* name : {"dir.cfg", "dangling.cfg", "fifo.cfg"}) {
    SetRegistryPath(PathOf(name));
    EXPECT_EQ(Content(Page("General"), name), ErrorFragment(2)) << name;
    EXPECT_EQ(Content(Page("DoGeneral", "LogFile=x"), name), ErrorFragment(2)) << name;
    EXPECT_EQ(Content(Page("DoAddSite", "SiteURL=new.test&Port=80"), name), ErrorFragment(2))
        << name;
  }
  struct stat info;
  ASSERT_EQ(lstat(PathOf("dir.cfg").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  ASSERT_EQ(lstat(PathOf("dangling.cfg").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_FALSE(FileExists(PathOf("missing.cfg")));
  ASSERT_EQ(lstat(PathOf("fifo.cfg").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
