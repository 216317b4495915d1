// corvanectl's reads, its command line and its help, run as a script runs
// it: the --json answers are the API's own, the tables show what the API
// says, a command line that does not fit is a usage error that calls
// nothing, and --config works without any registry.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "ctl/command_line.h"
#include "ctl/testing/ctl_test_support.h"
#include "config/testing/config_files.h"

namespace corvane {
namespace testing_ctl {
namespace {

class CtlRead : public CtlTest {
 protected:
  void SetUp() override {
    CtlTest::SetUp();
    config_ = UseConfig(ReadWholeFile(CORVANE_DEMO_CONFIG));
    // One version in the history, so that the history has something to show.
    const Ran ran = Ctl({"set-general", "--log-file", "/var/log/corvane/other.log"});
    ASSERT_EQ(ran.status, 0) << ran.err;
  }
  std::string config_;
};

bool SameJson(const std::string& text, const rapidjson::Value& expected) {
  rapidjson::Document got;
  got.Parse(text.c_str());
  return !got.HasParseError() && got == expected;
}

TEST_F(CtlRead, JsonIsTheApisAnswerAndTheTableShowsIt) {
  const struct {
    std::vector<std::string> args;
    const char* path;
    const char* query;
    std::vector<const char*> shown;  // in the human output
  } kCases[] = {
      {{"list-sites", "--limit", "100"},
       "sites",
       "limit=100",
       {"SITE", "shop.test ", "docs.test|8080/manual  8080  enabled  2 (1 disabled)",
        "2 of 2 sites"}},
      {{"show-site", "shop.test"},
       "site",
       "site=shop.test",
       {"site   shop.test\n", "m1.shop.test|8080  m1.shop.test  8080  5       enabled  yes"}},
      {{"show-general"}, "general", "", {"log file           /var/log/corvane/other.log"}},
      {{"show-config"},
       "config",
       "",
       {"filter  ", "site   docs.test|8080/manual", "backup.docs.test/manual  80    10"}},
      {{"history"},
       "history",
       "",
       {"VERSION", "general options: log file changed", "2 versions in all"}},
      {{"show-version", "1"}, "history/1", "", {"before   0", "valueChanged  general"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args[0]);
    const rapidjson::Document expected = Api(c.path, c.query);
    std::vector<std::string> json = c.args;
    json.insert(json.begin(), "--json");
    const Ran asJson = Ctl(json);
    EXPECT_EQ(asJson.status, 0) << asJson.err;
    EXPECT_TRUE(SameJson(asJson.out, expected)) << asJson.out;
    const Ran shown = Ctl(c.args);
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.err, "");
    for (const char* text : c.shown)
      EXPECT_NE(shown.out.find(text), std::string::npos) << text << "\n" << shown.out;
  }
}

// Without --limit every site is listed, pages of the API joined; --find,
// --offset and --limit are the API's.
TEST_F(CtlRead, ListSitesJoinsEveryPageAndTakesThePartAskedFor) {
  std::string many = ReadWholeFile(config_);
  std::string sites;
  // Sites without a value: the least a site can be.
  for (int i = 0; i < 2500; ++i) {
    sites += testing_files::SectionText(1, "s" + std::to_string(i) + ".test", "");
  }
  many.insert(many.find("{ REDIRLIST:\n") + 13, sites);
  testing_admin::WriteWholeFile(config_, many);

  const Ran all = Ctl({"--json", "list-sites"});
  ASSERT_EQ(all.status, 0) << all.err;
  rapidjson::Document page;
  page.Parse(all.out.c_str());
  ASSERT_TRUE(page.IsObject()) << all.out.substr(0, 200);
  EXPECT_EQ(page["sites"].Size(), 2502u);
  EXPECT_EQ(page["total"].GetInt(), 2502);
  EXPECT_STREQ(page["sites"][2501]["key"].GetString(), "docs.test|8080/manual");

  const Ran part = Ctl({"--json", "list-sites", "--find", "S24", "--offset", "5", "--limit", "3"});
  ASSERT_EQ(part.status, 0) << part.err;
  page.Parse(part.out.c_str());
  EXPECT_TRUE(SameJson(part.out, Api("sites", "find=S24&offset=5&limit=3"))) << part.out;
  EXPECT_EQ(page["total"].GetInt(), 111);  // s24, s240-s249, s2400-s2499

  const Ran shown = Ctl({"list-sites", "--find", "s1234"});
  EXPECT_EQ(shown.out,
            "SITE        PORT  STATE    MIRRORS\n"
            "s1234.test  80    enabled  0\n"
            "1 of 1 sites\n");
}

// The API judges the values: a limit it does not take is its refusal.
TEST_F(CtlRead, AReadTheApiRefusesExitsOneWithItsMessage) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } kCases[] = {
      {{"show-site", "nowhere.test"},
       "corvanectl: Site with such URL and port does not exist for redirection!\n"},
      {{"list-sites", "--offset", "1000000001"},
       "corvanectl: offset must be a whole number from 0 to 1000000000!\n"},
      {{"history", "--limit", "101"}, "corvanectl: limit must be a whole number from 1 to 100!\n"},
      {{"show-version", "77"}, "corvanectl: Version 77 is not in the change history!\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args[0]);
    const Ran ran = Ctl(c.args);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, c.message);
    EXPECT_EQ(ran.out, "");
    // With --json the problem itself is on standard output, for a script.
    std::vector<std::string> json = c.args;
    json.push_back("--json");
    const Ran asJson = Ctl(json);
    rapidjson::Document problem;
    problem.Parse(asJson.out.c_str());
    EXPECT_TRUE(problem.IsObject() && problem.HasMember("status")) << asJson.out;
  }
}

// A command line that does not fit calls nothing: the program named here
// does not exist, and the answer is still the usage error.
TEST_F(CtlRead, AMisfitCommandLineExitsTwoAndCallsNothing) {
  const std::string before = ReadWholeFile(config_);
  const struct {
    std::vector<std::string> args;
    const char* message;
  } kCases[] = {
      {{}, "a command is missing"},
      {{"add-sites", "x.test"}, "there is no command add-sites"},
      {{"add-site"}, "add-site takes URL: corvanectl add-site URL [--port PORT] [--disabled]"},
      {{"add-site", "a.test", "b.test"}, "add-site takes URL"},
      {{"show-general", "extra"}, "show-general takes no arguments"},
      {{"add-site", "a.test", "--weight", "2"}, "add-site takes no --weight"},
      {{"add-site", "a.test", "--colour", "red"}, "unknown option --colour"},
      {{"add-site", "a.test", "-p", "80"}, "unknown option -p"},
      {{"add-site", "a.test", "--port"}, "--port needs a value: --port PORT"},
      {{"add-site", "a.test", "--port", "1", "--port", "2"}, "--port is given twice"},
      {{"change-site", "a.test", "--disabled", "--enabled"}, "--disabled and --enabled contradict"},
      {{"change-site", "a.test"}, "change-site needs at least one option"},
      {{"set-general"}, "set-general needs at least one option"},
      {{"--json=yes", "show-general"}, "--json takes no value"},
      {{"--wait", "soon", "show-general"}, "--wait takes a number of seconds"},
      {{"--config=", "show-general"}, "--config needs a path"},
      {{"restore", "v3"}, "N is a version number"},
      {{"show-version", "-1"}, "unknown option -1"},
      {{"list-sites", "--limit", "0"}, "--limit takes a whole number from 1 on"},
      {{"history", "--limit", "0"}, "--limit takes a whole number from 1 on"},
      {{"list-sites", "--limit", "many"}, "--limit takes a whole number from 1 on"},
      {{"history", "--offset", "x"}, "--offset takes a whole number"},
      {{"list-sites", "--offset=-1"}, "--offset takes a whole number"},
      // A command of two words takes its own arguments after both.
      {{"farm", "publish", "now"}, "farm publish takes no arguments"},
      {{"farm", "forget"}, "farm forget takes HOST: corvanectl farm forget HOST"},
      {{"farm", "forget", "h1", "h2"}, "farm forget takes HOST"},
      {{"farm", "bogus"}, "farm takes no arguments"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    const Ran ran = Ctl(c.args, {"CORVANE_ADMIN_PROGRAM=/nonexistent/corvane-admin"});
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err.rfind(std::string("corvanectl: ") + c.message, 0), 0u) << ran.err;
    EXPECT_NE(ran.err.find("Try corvanectl --help.\n"), std::string::npos) << ran.err;
  }
  EXPECT_EQ(ReadWholeFile(config_), before);
}

// The help reads like a manual page, for the tool and for each command;
// the manual page itself documents every command of the table.
TEST_F(CtlRead, TheToolAndEveryCommandHaveTheirHelp) {
  const Ran tool = Ctl({"--help"});
  EXPECT_EQ(tool.status, 0);
  for (const char* heading : {"NAME\n", "SYNOPSIS\n", "DESCRIPTION\n", "COMMANDS\n", "OPTIONS\n",
                              "EXIT STATUS\n", "ENVIRONMENT\n", "EXAMPLES\n"}) {
    EXPECT_NE(tool.out.find(heading), std::string::npos) << heading;
  }
  const std::string manual = ReadWholeFile(CORVANE_MAN_PAGE);
  ASSERT_NE(manual, "");
  for (const CommandSpec& command : Commands()) {
    SCOPED_TRACE(command.name);
    EXPECT_NE(tool.out.find(std::string("    ") + command.name), std::string::npos);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{command.name, "--help"}, {"-h", command.name}}) {
      const Ran help = Ctl(args, {"CORVANE_ADMIN_PROGRAM=/nonexistent/corvane-admin"});
      EXPECT_EQ(help.status, 0) << help.err;
      EXPECT_EQ(help.out.rfind(std::string("NAME\n    corvanectl ") + command.name + " - ", 0), 0u)
          << help.out;
      EXPECT_NE(help.out.find("EXAMPLE\n    corvanectl "), std::string::npos);
    }
    EXPECT_NE(manual.find(std::string(".B ") + command.name), std::string::npos)
        << "the manual page lacks the command";
  }
}

// --config names the file: no registry is needed, a relative path is the
// working directory's, and the registry it made for the program is gone.
TEST_F(CtlRead, ConfigNamesTheFileWithoutARegistry) {
  testing_admin::RemoveTree(registry_);
  const Ran none = Ctl({"show-general"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "corvanectl: the registry value " + RegistryValueFile() +
                          " does not exist (there is no " + registry_ +
                          "); the registry names the configuration file (set it on the start "
                          "page, or give --config)\n");

  const Ran absolute = Ctl({"--config", config_, "set-general", "--disabled"});
  EXPECT_EQ(absolute.status, 0) << absolute.err;
  EXPECT_NE(ReadWholeFile(config_).find("(int)Disable=1\n    (string)Log="), std::string::npos);
  const Ran relative = Ctl({"show-general", "--json", "--config=redir.cfg"}, {}, dir_);
  EXPECT_EQ(relative.status, 0) << relative.err;
  EXPECT_NE(relative.out.find("\"disabled\":true"), std::string::npos) << relative.out;
  const Ran missing = Ctl({"--config", PathOf("missing.cfg"), "show-general"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "corvanectl: the configuration file " + PathOf("missing.cfg") + " does not exist\n");
  EXPECT_TRUE(testing_files::ScratchDir::EntriesOf(tmp_).empty());
  EXPECT_FALSE(testing_admin::FileExists(registry_));
}

// A user who may not read the registry or the file is told which path it
// is and which permission is missing, not only that nothing could be read.
TEST_F(CtlRead, AnUnreadableRegistryOrFileIsNamedWithThePermissionMissing) {
  if (!CanRunAsOtherUser()) GTEST_SKIP() << "needs root to run corvanectl as another user";
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(tmp_.c_str(), 01777), 0);
  const std::string setpriv = testing_admin::kSetpriv;
  const std::string ctl = ctl_;
  const std::string closed = PathOf("closed.cfg");
  testing_admin::WriteWholeFile(closed, ReadWholeFile(config_));
  ASSERT_EQ(chmod(closed.c_str(), 0600), 0);
  ASSERT_EQ(chmod(config_.c_str(), 0644), 0);
  const struct {
    const char* what;
    std::string registryMode;  // "700": the registry closed to others
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"the registry closed",
       "700",
       {"show-general"},
       "corvanectl: cannot read the registry value " + RegistryValueFile() +
           ": nobody lacks search (x) permission on the directory " + registry_ +
           " (root:root, mode 700); the registry names the configuration file (set it on the "
           "start page, or give --config)\n"},
      {"the file closed, named by --config",
       "755",
       {"--config", closed, "show-general"},
       "corvanectl: cannot read the configuration file " + closed +
           ": nobody lacks read (r) permission on it (root:root, mode 600)\n"},
      {"the file closed, named by the registry",
       "755",
       {"list-sites"},
       "corvanectl: cannot read the configuration file " + closed +
           ": nobody lacks read (r) permission on it (root:root, mode 600)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetRegistryPath(c.args[0] == "list-sites" ? closed : config_);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(registry_)) {
      ASSERT_EQ(chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644), 0);
    }
    ASSERT_EQ(chmod(registry_.c_str(), std::stoi(c.registryMode, nullptr, 8)), 0);
    std::vector<std::string> args = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", ctl};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ctl_ = setpriv;
    const Ran ran = Ctl(args);
    ctl_ = ctl;
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, c.message);
  }
  ASSERT_EQ(chmod(registry_.c_str(), 0755), 0);
}

// Texts from the file reach a terminal with their control characters
// replaced; --json keeps them, escaped as JSON escapes them.
TEST_F(CtlRead, ControlCharactersFromTheFileNeverReachTheTerminal) {
  std::string content = ReadWholeFile(config_);
  const std::string hostile = "/var/log/\x1b]0;owned\x07\x1b[2J.log";
  content.replace(content.find("/var/log/corvane/other.log"), 26, hostile);
  testing_admin::WriteWholeFile(config_, content);
  const Ran shown = Ctl({"show-general"});
  EXPECT_EQ(shown.out.find('\x1b'), std::string::npos);
  EXPECT_NE(shown.out.find("/var/log/?]0;owned??[2J.log"), std::string::npos) << shown.out;
  const Ran json = Ctl({"--json", "show-general"});
  EXPECT_NE(json.out.find("\\u001B]0;owned\\u0007\\u001B[2J.log"), std::string::npos) << json.out;
}

}  // namespace
}  // namespace testing_ctl
}  // namespace corvane
