// corvanectl export and apply through the real program: an export applied
// changes nothing; an edited one is one version that leaves the file the
// same changes through the pages leave; the dry run shows what the version
// then shows; a refusal changes nothing.
#include <string>
#include <vector>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "api/testing/api_test_client.h"
#include "config/testing/config_files.h"
#include "ctl/testing/ctl_test_support.h"

namespace corvane {
namespace testing_ctl {
namespace {

using testing_admin::WriteWholeFile;

class CtlApply : public CtlTest {
 protected:
  void SetUp() override {
    CtlTest::SetUp();
    config_ = UseConfig(ReadWholeFile(CORVANE_DEMO_CONFIG));
  }

  int Versions() {
    const rapidjson::Document history = Api("history");
    return history.IsObject() && history.HasMember("total") ? history["total"].GetInt() : 0;
  }

  // The export, parsed.
  rapidjson::Document Exported() {
    const Ran ran = Ctl({"export"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    rapidjson::Document json;
    json.Parse(ran.out.c_str());
    EXPECT_TRUE(json.IsObject()) << ran.out;
    return json;
  }

  // `json` written to a file of the scratch directory; its path.
  std::string Written(const rapidjson::Value& json, const std::string& name = "desired.json") {
    rapidjson::StringBuffer text;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(text);
    json.Accept(writer);
    const std::string path = PathOf(name);
    WriteWholeFile(path, text.GetString());
    return path;
  }

  // The export with the changes the pages make in PageChanges, in the
  // same order as apply makes them.
  rapidjson::Document Edited() {
    rapidjson::Document json = Exported();
    auto& a = json.GetAllocator();
    json["general"]["logFile"].SetString("/var/log/corvane/other.log", a);
    rapidjson::Value& shop = json["sites"][0];
    EXPECT_STREQ(shop["key"].GetString(), "shop.test");
    shop["disabled"].SetBool(true);
    rapidjson::Value& mirrors = shop["mirrors"];
    mirrors.Erase(mirrors.Begin());
    mirrors[0]["weight"].SetInt(4);
    rapidjson::Value added(rapidjson::kObjectType);
    added.AddMember("url", "m3.shop.test", a).AddMember("weight", 2, a);
    mirrors.PushBack(added, a);
    // docs.test|8080/manual is left out: --prune removes it.
    json["sites"].Erase(json["sites"].Begin() + 1);
    rapidjson::Value site(rapidjson::kObjectType);
    rapidjson::Value siteMirrors(rapidjson::kArrayType);
    rapidjson::Value mirror(rapidjson::kObjectType);
    mirror.AddMember("url", "m1.new.test", a);
    siteMirrors.PushBack(mirror, a);
    site.AddMember("url", "new.test", a).AddMember("port", 8443, a);
    site.AddMember("mirrors", siteMirrors, a);
    json["sites"].PushBack(site, a);
    return json;
  }

  // The changes of Edited, one by one through the pages.
  void PageChanges() {
    Post("Action=DoGeneral",
         "LogFile=%2Fvar%2Flog%2Fcorvane%2Fother.log&E_AllDisabled_File=%2Fvar%2Fwww%2Fcorvane%2F"
         "all-mirrors-down.html&B1=Submit");
    Post("Action=DoSiteSettings",
         "SiteURL=shop.test&MirrorURL=m3.shop.test&MirrorPort=80&Weight=2&Add=Add");
    Post("Action=DoSiteSettings&MirrorURL=m1.shop.test%7C8080",
         "SiteURL=shop.test&MirrorURL=m1.shop.test&MirrorPort=8080&Weight=5&Remove=Remove");
    Post("Action=DoSiteSettings&MirrorURL=m2.shop.test",
         "SiteURL=shop.test&MirrorURL=m2.shop.test&MirrorPort=80&Weight=4&Set=Set");
    Post("Action=DoSiteSettings&SiteURL=shop.test",
         "SiteURL=shop.test&Port=80&Disable=ON&MainSubmit=Submit");
    Post("Action=DoAddSite", "SiteURL=new.test&Port=8443&submit=%3E%3E");
    Post("Action=DoSiteSettings",
         "SiteURL=new.test%7C8443&MirrorURL=m1.new.test&MirrorPort=80&Weight=1&Add=Add");
    Post("Action=DoRemoveSite", "SiteURL=docs.test%7C8080%2Fmanual");
  }

  std::string config_;
};

// The demo, and a file with a host in another script, a key in Latin-1,
// weights out of the pages' range and switches other than 0 and 1.
TEST_F(CtlApply, AnExportAppliedChangesNothing) {
  const std::string odd =
      testing_admin::kConfig + testing_files::SiteList(testing_files::Site(
                                   "odd.test", 2, testing_files::Mirror("m.odd.test", 7, 0, 0)));
  for (const std::string& content : {ReadWholeFile(CORVANE_DEMO_CONFIG), odd}) {
    const std::string path = UseConfig(content, "other.cfg");
    const std::string file = Written(Exported());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"apply", "-f", file},
          std::vector<std::string>{"apply", "--file", file, "--prune"},
          std::vector<std::string>{"apply", "-f", file, "--dry-run"}}) {
      const Ran ran = Ctl(args);
      EXPECT_EQ(ran.status, 0) << ran.err;
      EXPECT_EQ(ran.out, "nothing to change\n");
      EXPECT_EQ(ran.err, "");
    }
    EXPECT_EQ(ReadWholeFile(path), content);
    EXPECT_EQ(Versions(), 0);
    // The export is the API's configuration.
    EXPECT_EQ(Exported(), Api("config"));
  }
}

TEST_F(CtlApply, ThePrunedApplyOfAnEditedExportLeavesTheFileThePagesLeave) {
  const std::string original = ReadWholeFile(config_);
  const std::string file = Written(Edited());
  PageChanges();
  const std::string byPages = ReadWholeFile(config_);
  ASSERT_NE(byPages, original);
  WriteWholeFile(config_, original);
  const Ran ran = Ctl({"apply", "-f", file, "--prune"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ReadWholeFile(config_), byPages);
  // Without --prune the site the file leaves out stays.
  WriteWholeFile(config_, original);
  ASSERT_EQ(Ctl({"apply", "-f", file}).status, 0);
  EXPECT_TRUE(SiteOf("docs.test|8080/manual").IsObject());
  EXPECT_TRUE(SiteOf("new.test|8443").IsObject());
}

TEST_F(CtlApply, TheDryRunShowsWhatTheVersionThenShowsAndApplyingTwiceIsOneVersion) {
  const std::string original = ReadWholeFile(config_);
  const std::string file = Written(Edited());
  const Ran dry = Ctl({"apply", "-f", file, "--prune", "--dry-run"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(ReadWholeFile(config_), original);
  EXPECT_EQ(Versions(), 0);
  const std::string tail =
      "\nWould make 8 changes: general options set, 1 site added, 1 site changed, 1 site "
      "removed, 2 mirrors added, 1 mirror changed, 1 mirror removed (dry run: nothing was "
      "changed)\n";
  ASSERT_GT(dry.out.size(), tail.size());
  EXPECT_EQ(dry.out.substr(dry.out.size() - tail.size()), tail);
  const std::string table = dry.out.substr(0, dry.out.size() - tail.size());
  EXPECT_EQ(table.rfind("CHANGE", 0), 0u) << dry.out;

  const Ran made = Ctl({"apply", "-f", file, "--prune"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out.substr(0, table.size()), table);
  EXPECT_NE(made.out.find("\nMade 8 changes: "), std::string::npos) << made.out;
  EXPECT_NE(made.out.find(", recorded as version 1\n"), std::string::npos) << made.out;
  EXPECT_EQ(Versions(), 2);
  // The version shows the rows the dry run showed.
  const Ran version = Ctl({"show-version", "1"});
  ASSERT_EQ(version.status, 0) << version.err;
  ASSERT_GT(version.out.size(), table.size());
  EXPECT_EQ(version.out.substr(version.out.size() - table.size()), table);

  const std::string after = ReadWholeFile(config_);
  const Ran again = Ctl({"apply", "-f", file, "--prune"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "nothing to change\n");
  EXPECT_EQ(ReadWholeFile(config_), after);
  EXPECT_EQ(Versions(), 2);
}

TEST_F(CtlApply, JsonPrintsTheBatchAnswer) {
  const Ran ran = Ctl({"--json", "apply", "-f", Written(Edited())});
  ASSERT_EQ(ran.status, 0) << ran.err;
  rapidjson::Document answer;
  answer.Parse(ran.out.c_str());
  ASSERT_TRUE(answer.IsObject()) << ran.out;
  EXPECT_EQ(answer["version"].GetInt(), 1);
  EXPECT_TRUE(answer["batch"]["changes"].IsArray());
  EXPECT_FALSE(answer["batch"]["dryRun"].GetBool());
}

// A refused apply: exit status 1, the reason on standard error, and the
// file as it was; a command line without a file is a usage error.
TEST_F(CtlApply, ARefusedApplyExitsOneAndChangesNothing) {
  const std::string before = ReadWholeFile(config_);
  rapidjson::Document taken = Edited();
  // The new site's mirror on a port no mirror can have: the last operation.
  taken["sites"][1]["mirrors"][0].AddMember("port", 0, taken.GetAllocator());
  rapidjson::Document unknown = Exported();
  unknown["sites"][0].AddMember("colour", "red", unknown.GetAllocator());
  WriteWholeFile(PathOf("broken.json"), "{\"sites\": [");
  // Read otherwise by other tools: jq and Python take the last.
  WriteWholeFile(PathOf("twice.json"), "{\"general\": {\"disabled\": true, \"disabled\": false}}");
  WriteWholeFile(PathOf("twice-site.json"),
                 "{\"sites\": [{\"url\": \"a.test\", \"mirrors\": [{\"url\": \"m.test\", "
                 "\"weight\": 2, \"weight\": 9}]}]}");
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {"a refused operation",
       {"apply", "-f", Written(taken, "taken.json")},
       1,
       "corvanectl: Integer number required in the Port field!\n"},
      {"a field apply does not know",
       {"apply", "-f", Written(unknown, "unknown.json")},
       1,
       "corvanectl: " + PathOf("unknown.json") +
           ": there is no field colour in sites[0]; nothing was changed\n"},
      {"no JSON",
       {"apply", "-f", PathOf("broken.json")},
       1,
       "corvanectl: " + PathOf("broken.json") +
           " is not JSON (Invalid value. at byte 11); nothing was changed\n"},
      {"a field given twice",
       {"apply", "-f", PathOf("twice.json")},
       1,
       "corvanectl: " + PathOf("twice.json") +
           " gives the field disabled twice; nothing was changed\n"},
      {"a mirror's field given twice",
       {"apply", "-f", PathOf("twice-site.json")},
       1,
       "corvanectl: " + PathOf("twice-site.json") +
           " gives the field weight twice; nothing was changed\n"},
      {"no file",
       {"apply", "-f", PathOf("none.json")},
       1,
       "corvanectl: " + PathOf("none.json") + " cannot be read\n"},
      {"no -f", {"apply", "--prune"}, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Ran ran = Ctl(c.args);
    EXPECT_EQ(ran.status, c.status) << ran.err;
    if (!c.err.empty()) {
      EXPECT_EQ(ran.err, c.err);
    }
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ReadWholeFile(config_), before);
    EXPECT_EQ(Versions(), 0);
  }
}

// A site renamed to another letter case of its own key is changed, and a
// new site with a path and a port gets the file's own key form.
TEST_F(CtlApply, ARenameInLetterCaseChangesTheSite) {
  rapidjson::Document json = Exported();
  auto& a = json.GetAllocator();
  ASSERT_STREQ(json["sites"][0]["url"].GetString(), "shop.test");
  json["sites"][0]["url"].SetString("Shop.Test", a);
  json["sites"][0].RemoveMember("key");
  rapidjson::Value added(rapidjson::kObjectType);
  added.AddMember("url", "new.test/app", a);
  added.AddMember("port", 8080, a);
  rapidjson::Value mirrors(rapidjson::kArrayType);
  rapidjson::Value mirror(rapidjson::kObjectType);
  mirror.AddMember("url", "m.new.test", a);
  mirrors.PushBack(mirror, a);
  added.AddMember("mirrors", mirrors, a);
  json["sites"].PushBack(added, a);
  const Ran ran = Ctl({"apply", "-f", Written(json)});
  EXPECT_EQ(ran.status, 0) << ran.err;
  const std::string file = ReadWholeFile(config_);
  EXPECT_NE(file.find("{ Shop.Test:"), std::string::npos) << file;
  EXPECT_EQ(file.find("{ shop.test:"), std::string::npos) << file;
  EXPECT_NE(file.find("{ new.test|8080/app:\n"), std::string::npos) << file;
  EXPECT_NE(file.find("{ m.new.test:"), std::string::npos) << file;
  EXPECT_EQ(Ctl({"apply", "-f", Written(json)}).out, "nothing to change\n");
}

}  // namespace
}  // namespace testing_ctl
}  // namespace corvane
