// corvanectl's changes through the real program: each command changes the
// file as the same change through the API does and says which version
// records it; a refused change exits 1 with the tool's own message and
// leaves the file as it was; undo and restore bring versions back.
#include <functional>

#include "ctl/testing/ctl_test_support.h"

namespace corvane {
namespace testing_ctl {
namespace {

class CtlChange : public CtlTest {
 public:
  // For the checks of the steps below.
  using CtlTest::Api;
  using CtlTest::SiteOf;

  // The mirror `key` of `site` as the API gives it; null JSON when absent.
  rapidjson::Value Mirror(const rapidjson::Document& site, const std::string& key) {
    if (site.IsObject()) {
      for (const rapidjson::Value& mirror : site["mirrors"].GetArray()) {
        if (key == mirror["key"].GetString()) return rapidjson::Value(mirror, allocator_);
      }
    }
    return rapidjson::Value();
  }

  std::string config_;

 protected:
  void SetUp() override {
    CtlTest::SetUp();
    config_ = UseConfig(ReadWholeFile(CORVANE_DEMO_CONFIG));
  }

  rapidjson::MemoryPoolAllocator<> allocator_;
};

// One command after the other, as a script would make them: a site with
// two mirrors, changed, cut down and removed, then brought back.
TEST_F(CtlChange, EachCommandMakesItsChangeAsAVersion) {
  const struct {
    std::vector<std::string> args;
    const char* out;
    std::function<void(CtlChange&)> check;
  } kSteps[] = {
      {{"add-site", "new.test", "--port", "8080", "--disabled"},
       "Added site new.test|8080, recorded as version 1\n",
       [](CtlChange& t) {
         const rapidjson::Document site = t.SiteOf("new.test|8080");
         ASSERT_TRUE(site.IsObject());
         EXPECT_TRUE(site["disabled"].GetBool());
         EXPECT_EQ(site["port"].GetInt(), 8080);
       }},
      {{"add-mirror", "new.test|8080", "m1.new.test", "--weight", "99"},
       "Added mirror m1.new.test to site new.test|8080, recorded as version 2\n"
       "The weight 99 was saved as 10: a mirror's weight runs from 1 to 10.\n",
       [](CtlChange& t) {
         const rapidjson::Value mirror = t.Mirror(t.SiteOf("new.test|8080"), "m1.new.test");
         ASSERT_TRUE(mirror.IsObject());
         EXPECT_EQ(mirror["weight"].GetInt(), 10);
         EXPECT_FALSE(mirror["disabled"].GetBool());
       }},
      {{"add-mirror", "new.test|8080", "m2.new.test", "--port", "8081", "--disabled"},
       "Added mirror m2.new.test|8081 to site new.test|8080, recorded as version 3\n",
       [](CtlChange& t) {
         const rapidjson::Value mirror = t.Mirror(t.SiteOf("new.test|8080"), "m2.new.test|8081");
         ASSERT_TRUE(mirror.IsObject());
         EXPECT_TRUE(mirror["disabled"].GetBool());
       }},
      {{"change-mirror", "new.test|8080", "m2.new.test|8081", "--enabled", "--port=8082"},
       "Changed mirror m2.new.test|8081 of site new.test|8080, recorded as version 4\n",
       [](CtlChange& t) {
         const rapidjson::Document site = t.SiteOf("new.test|8080");
         EXPECT_TRUE(t.Mirror(site, "m2.new.test|8081").IsNull());
         const rapidjson::Value mirror = t.Mirror(site, "m2.new.test|8082");
         ASSERT_TRUE(mirror.IsObject());
         EXPECT_FALSE(mirror["disabled"].GetBool());
       }},
      {{"change-site", "new.test|8080", "--enabled", "--url", "renamed.test"},
       "Changed site new.test|8080, recorded as version 5\n",
       [](CtlChange& t) {
         EXPECT_TRUE(t.SiteOf("new.test|8080").IsNull());
         const rapidjson::Document site = t.SiteOf("renamed.test|8080");
         ASSERT_TRUE(site.IsObject());
         EXPECT_FALSE(site["disabled"].GetBool());
         EXPECT_EQ(site["mirrors"].Size(), 2u);
       }},
      {{"remove-mirror", "renamed.test|8080", "m1.new.test"},
       "Removed mirror m1.new.test from site renamed.test|8080, recorded as version 6\n"
       "Recorded as version 6: mirror m1.new.test of renamed.test|8080 removed.\n",
       [](CtlChange& t) {
         EXPECT_TRUE(t.Mirror(t.SiteOf("renamed.test|8080"), "m1.new.test").IsNull());
       }},
      {{"set-general", "--disabled", "--log-file", "/var/log/corvane/new.log"},
       "Saved the general options, recorded as version 7\n",
       [](CtlChange& t) {
         const rapidjson::Document general = t.Api("general");
         EXPECT_TRUE(general["disabled"].GetBool());
         EXPECT_STREQ(general["logFile"].GetString(), "/var/log/corvane/new.log");
         EXPECT_STREQ(general["allDisabledPage"].GetString(),
                      "/var/www/corvane/all-mirrors-down.html");
       }},
      {{"remove-site", "--", "renamed.test|8080"},
       "Removed site renamed.test|8080, recorded as version 8\n"
       "Recorded as version 8: site renamed.test|8080 removed with its 1 mirror.\n",
       [](CtlChange& t) { EXPECT_TRUE(t.SiteOf("renamed.test|8080").IsNull()); }},
      {{"undo"},
       "Undid version 8, recorded as version 9\n",
       [](CtlChange& t) {
         const rapidjson::Document site = t.SiteOf("renamed.test|8080");
         ASSERT_TRUE(site.IsObject());
         EXPECT_EQ(site["mirrors"].Size(), 1u);
       }},
      {{"restore", "0"},
       "Restored version 0, recorded as version 10\n"
       "Recorded as version 10: version 0 restored: general options: enabled, log file changed; "
       "site renamed.test|8080 removed with its 1 mirror.\n",
       [](CtlChange& t) {
         EXPECT_EQ(ReadWholeFile(t.config_), ReadWholeFile(CORVANE_DEMO_CONFIG));
       }},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.args[0]);
    const Ran ran = Ctl(step.args, {"SUDO_USER=frank"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, step.out);
    EXPECT_EQ(ran.err, "");
    step.check(*this);
  }
  const rapidjson::Document newest = Api("history", "limit=1");
  EXPECT_STREQ(newest["versions"][0]["user"].GetString(), "frank");
}

// With --json a change prints the API's answer: the object, the version.
TEST_F(CtlChange, JsonPrintsTheApisAnswerToTheChange) {
  const Ran ran = Ctl({"--json", "add-mirror", "shop.test", "m3.shop.test", "--weight", "4"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  rapidjson::Document answer;
  answer.Parse(ran.out.c_str());
  ASSERT_TRUE(answer.IsObject()) << ran.out;
  EXPECT_STREQ(answer["mirror"]["key"].GetString(), "m3.shop.test");
  EXPECT_EQ(answer["mirror"]["weight"].GetInt(), 4);
  EXPECT_EQ(answer["version"].GetInt(), 1);
}

// A refusal: exit status 1, the tool's own message on standard error,
// nothing on standard output, and the file byte for byte as it was.
TEST_F(CtlChange, ARefusedChangeExitsOneWithTheMessageAndChangesNothing) {
  const std::string before = ReadWholeFile(config_);
  const struct {
    std::vector<std::string> args;
    const char* message;
  } kCases[] = {
      {{"add-site", "x.test", "--port", "eighty"}, "The field port must be a whole number!"},
      {{"add-site", "x.test", "--port", "70000"}, "Integer number required in the Port field!"},
      {{"add-site", "shop.test"}, "Site with such URL and port already exists for redirection!"},
      {{"add-site", "x.test:8080"},
       "Colon is not accepted in the URL - put the port number in the Port field!"},
      {{"add-site", ""}, "Empty site URL is not accepted!"},
      {{"remove-site", "nowhere.test"},
       "Site with such URL and port does not exist for redirection!"},
      {{"add-mirror", "shop.test", "m1.shop.test", "--port", "8080"},
       "Redirection mirror with that URL and port already exists for that site!"},
      {{"add-mirror", "shop.test", "m9.shop.test", "--weight", "heavy"},
       "The field weight must be a whole number!"},
      {{"change-mirror", "shop.test", "m9.shop.test", "--disabled"},
       "Redirection mirror with that URL and port does not exist for that site!"},
      {{"set-general", "--log-file", "/var/log/a\nb.log"},
       "Line breaks are not accepted in the Log file field!"},
      {{"restore", "3"}, "Version 3 is not in the change history!"},
      {{"undo"}, "the history holds no version to undo"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    const Ran ran = Ctl(c.args);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, std::string("corvanectl: ") + c.message + "\n");
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ReadWholeFile(config_), before);
  }
}

// A comment line longer than the reader takes would be read by the filter
// as more lines than one: every change is refused, naming the line and the
// limit; a line at the limit is kept as it is.
TEST_F(CtlChange, ALineOverTheLimitIsNamedInTheRefusal) {
  const std::string demo = ReadWholeFile(CORVANE_DEMO_CONFIG);
  const std::string first = demo.substr(0, demo.find('\n') + 1);
  const std::string over = first + ";" + std::string(1021, 'c') + "\n" + demo.substr(first.size());
  testing_admin::WriteWholeFile(config_, over);
  const Ran refused = Ctl({"add-site", "x.test"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "corvanectl: The change is not saved, because the CFG file could not be read "
            "completely - line 2 was not read (more than the 1021 bytes a line may hold before "
            "its line end)!\n");
  EXPECT_EQ(ReadWholeFile(config_), over);
  const std::string at = first + ";" + std::string(1020, 'c') + "\n" + demo.substr(first.size());
  testing_admin::WriteWholeFile(config_, at);
  const Ran saved = Ctl({"add-site", "x.test"});
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(ReadWholeFile(config_).rfind(first + ";" + std::string(1020, 'c') + "\n", 0), 0u);
}

// With the history off there is nothing to undo, and it says so.
TEST_F(CtlChange, WithoutAHistoryUndoIsRefusedAndChangesStillGoThrough) {
  const std::vector<std::string> off = {"CORVANE_HISTORY_VERSIONS=0"};
  const Ran added = Ctl({"add-site", "plain.test"}, off);
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "Added site plain.test\n");
  const Ran undo = Ctl({"undo"}, off);
  EXPECT_EQ(undo.status, 1);
  EXPECT_NE(undo.err.find("history"), std::string::npos) << undo.err;
  EXPECT_TRUE(SiteOf("plain.test").IsObject());
}

}  // namespace
}  // namespace testing_ctl
}  // namespace corvane
