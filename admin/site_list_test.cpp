// The site list pages, the new site form, and adding and removing sites.
#include <string>

#include "edit/testing/admin_test_files.h"
#include "edit/testing/admin_test_harness.h"
#include "admin/testing/admin_test_pages.h"

namespace corvane {
namespace testing_admin {
namespace {

using SiteList = AdminTest;

TEST_F(SiteList, BothListsShowEverySiteWithTheFirstSlotSelected) {
  UseConfig(WithSites({"a.test", "b.test|8080", "c.test|81/shop"}));
  const std::vector<ListedSite> listed = {
      {"a.test", true}, {"b.test|8080", false}, {"c.test|81/shop", false}};
  EXPECT_EQ(Get("Action=EditSites"), Page(SiteListPage(ListKind::Edit, listed, true)));
  EXPECT_EQ(Get("Action=RemoveSite"), Page(SiteListPage(ListKind::Remove, listed, true)));
}

TEST_F(SiteList, ListsWithoutSites) {
  UseConfig(testing_files::General());
  EXPECT_EQ(Get("Action=EditSites"), Page(SiteListPage(ListKind::Edit, {}, false)));
  UseConfig(WithSites({}));
  EXPECT_EQ(Get("Action=RemoveSite"), Page(SiteListPage(ListKind::Remove, {}, false)));
  // A value list is a slot too: the button shows although no site is listed.
  UseConfig(testing_files::SiteList(testing_files::IntLine(1, "Version", 2)));
  EXPECT_EQ(Get("Action=EditSites"), Page(SiteListPage(ListKind::Edit, {}, true)));
}

TEST_F(SiteList, ListEscapesKeysFromTheFile) {
  UseConfig(WithSites({"a&b.test", "x\"y'z.test"}));
  EXPECT_EQ(Get("Action=EditSites"),
            Page(SiteListPage(ListKind::Edit,
                              {{"a&amp;b.test", true}, {"x&quot;y&#39;z.test", false}}, true)));
}

// The key takes the file's own form, the port in front of the path, which
// every other way of making a key writes too.
TEST_F(SiteList, AddSiteJoinsThePortInFrontOfThePath) {
  struct Case {
    const char* body;
    const char* key;
    const char* url;  // as the settings page shows it
    const char* port;
  } cases[] = {
      {"SiteURL=a.test&Port=80", "a.test", "a.test", "80"},
      {"SiteURL=a.test&Port=8080", "a.test|8080", "a.test", "8080"},
      {"SiteURL=a.test%2Fshop&Port=8080", "a.test|8080/shop", "a.test/shop", "8080"},
      {"SiteURL=a.test&Port=", "a.test", "a.test", "80"},              // an empty field is 80
      {"SiteURL=a.test&Port=08080", "a.test|8080", "a.test", "8080"},  // as a plain number
  };
  for (const Case& c : cases) {
    const std::string path = UseConfig(WithSites({}));
    EXPECT_EQ(Post("Action=DoAddSite", std::string(c.body) + "&submit=%3E%3E"),
              Page(SiteSettingsPage(PlainSite(c.key, c.url, c.port))))
        << c.body;
    EXPECT_EQ(ReadWholeFile(path), WithSites({c.key})) << c.body;
  }
}

TEST_F(SiteList, OnlyASiteInSlotOneIsSelected) {
  // A value list ahead of the sites takes slot 1: no option is preselected.
  UseConfig(testing_files::SiteList(testing_files::IntLine(1, "Version", 2) + SiteNode("a.test") +
                                    SiteNode("b.test")));
  EXPECT_EQ(Get("Action=EditSites"),
            Page(SiteListPage(ListKind::Edit, {{"a.test", false}, {"b.test", false}}, true)));
}

TEST_F(SiteList, RemovedSiteLeavesNoGapInTheFile) {
  // Every request reads the file afresh, and the file has no empty slots:
  // after a removal the next site is listed first and preselected, and a
  // site added later joins the end.
  const std::string path = UseConfig(WithSites({"a.test", "b.test", "c.test"}));
  // Version 0 keeps the file as it was before.
  EXPECT_EQ(Post("Action=DoRemoveSite", "SiteURL=a.test&B1=Remove"),
            Page("CFG file saved!" + RemovalNote(1, "site a.test removed")));
  EXPECT_EQ(ReadWholeFile(path), WithSites({"b.test", "c.test"}));
  EXPECT_EQ(Get("Action=EditSites"),
            Page(SiteListPage(ListKind::Edit, {{"b.test", true}, {"c.test", false}}, true)));
  EXPECT_EQ(Post("Action=DoAddSite", "SiteURL=d.test&Port=80"),
            Page(SiteSettingsPage(PlainSite("d.test", "d.test", "80"))));
  EXPECT_EQ(ReadWholeFile(path), WithSites({"b.test", "c.test", "d.test"}));
}

TEST_F(SiteList, RemovingEverySiteLeavesAnEmptyList) {
  const std::string path = UseConfig(WithSites({"a.test", "b.test", "c.test"}));
  EXPECT_EQ(Post("Action=DoRemoveSite", "SiteURL=b.test"),
            Page("CFG file saved!" + RemovalNote(1, "site b.test removed")));
  EXPECT_EQ(Post("Action=DoRemoveSite", "SiteURL=a.test"),
            Page("CFG file saved!" + RemovalNote(2, "site a.test removed")));
  EXPECT_EQ(Post("Action=DoRemoveSite", "SiteURL=c.test"),
            Page("CFG file saved!" + RemovalNote(3, "site c.test removed")));
  EXPECT_EQ(ReadWholeFile(path), WithSites({}));
  EXPECT_EQ(Get("Action=RemoveSite"), Page(SiteListPage(ListKind::Remove, {}, false)));
}

TEST_F(SiteList, RemovingAnUnknownSiteChangesNothingAndSaysSo) {
  // A file the tool did not write: a refused submit does not save it.
  const std::string original = "; by hand\n" + WithSites({"a.test"});
  const std::string path = UseConfig(original);
  EXPECT_EQ(Post("Action=DoRemoveSite", "SiteURL=zzz.test"),
            Page("Site with such URL and port does not exist for redirection!"));
  EXPECT_EQ(ReadWholeFile(path), original);
  // The name compares without regard to case.
  EXPECT_EQ(Post("Action=DoRemoveSite", "SiteURL=A.Test"),
            Page("CFG file saved!" + RemovalNote(1, "site a.test removed")));
  // The comment belongs to the general options after it, which stay.
  EXPECT_EQ(ReadWholeFile(path), "; by hand\n" + WithSites({}));
}

TEST_F(SiteList, RemovingTakesTheMirrorsAlong) {
  const std::string path = UseConfig(testing_files::SiteList(
      testing_files::Site("a.test", 0, testing_files::WeightOnlyMirror("m1.test|8080", 5)) +
      testing_files::Site("b.test", 1)));
  EXPECT_EQ(Post("Action=DoRemoveSite", "SiteURL=a.test"),
            Page("CFG file saved!" + RemovalNote(1, "site a.test removed with its 1 mirror")));
  EXPECT_EQ(ReadWholeFile(path), testing_files::SiteList(testing_files::Site("b.test", 1)));
}

TEST_F(SiteList, FailedSavesAreReportedAndLeaveTheFile) {
  const std::string original = WithSites({"a.test"});
  const std::string path = UseConfig(original);
  for (const char* action : {"DoAddSite", "DoRemoveSite"}) {
    Request request;
    request.query = std::string("Action=") + action;
    request.body = action[2] == 'A' ? "SiteURL=b.test&Port=80" : "SiteURL=a.test";
    request.fileSizeLimit = 0;
    EXPECT_EQ(Run(request), Page("Error saving CFG file.")) << action;
    EXPECT_EQ(ReadWholeFile(path), original) << action;
  }
}

TEST_F(SiteList, AddSiteWithoutSiteListCreatesIt) {
  const std::string general = testing_files::General(testing_files::IntLine(1, "Disable", 0));
  const std::string path = UseConfig(general);
  EXPECT_EQ(Post("Action=DoAddSite", "SiteURL=a.test&Port=80"),
            Page(SiteSettingsPage(PlainSite("a.test", "a.test", "80"))));
  EXPECT_EQ(ReadWholeFile(path), general + SiteListOf({"a.test"}));
  EXPECT_EQ(Get("Action=EditSites"), Page(SiteListPage(ListKind::Edit, {{"a.test", true}}, true)));
}

TEST_F(SiteList, AddSiteTakesTheLongestKeyTheFileHolds) {
  // 252 characters, "|" and two digits make the longest key there can be;
  // its host is four labels of the longest a label may be.
  const std::string label(62, 'u');
  const std::string longUrl = label + "." + label + "." + label + "." + label.substr(1) + ".u";
  ASSERT_EQ(longUrl.size(), 252u);
  const std::string path = UseConfig(WithSites({"a.test"}));
  const std::string key = longUrl + "|81";
  EXPECT_EQ(Post("Action=DoAddSite", "SiteURL=" + longUrl + "&Port=81"),
            Page(SiteSettingsPage(PlainSite(key, longUrl, "81"))));
  EXPECT_EQ(ReadWholeFile(path), WithSites({"a.test", key}));
}

TEST_F(SiteList, KeysWithPlusAndAmpersandWorkThroughTheForms) {
  const std::string path = UseConfig(WithSites({}));
  ShownSite site{"a%2Bb%26c.test", "a+b&amp;c.test", "a+b&amp;c.test", "80", false, {}};
  EXPECT_EQ(Post("Action=DoAddSite", "SiteURL=a%2Bb%26c.test&Port=80"),
            Page(SiteSettingsPage(site)));
  EXPECT_EQ(ReadWholeFile(path), WithSites({"a+b&c.test"}));
  EXPECT_EQ(Get("Action=RemoveSite"),
            Page(SiteListPage(ListKind::Remove, {{"a+b&amp;c.test", true}}, true)));
  // The browser sends the option's value back encoded in the body.
  EXPECT_EQ(Post("Action=DoRemoveSite", "SiteURL=a%2Bb%26c.test&B1=Remove"),
            Page("CFG file saved!" + RemovalNote(2, "site a+b&amp;c.test removed")));
  EXPECT_EQ(ReadWholeFile(path), WithSites({}));
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
