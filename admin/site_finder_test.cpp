// Long site lists: the search above the two list pages, through the program,
// and the text match it uses.
#include <cstdio>
#include <string>
#include <vector>

#include "edit/testing/admin_test_files.h"
#include "edit/testing/admin_test_harness.h"
#include "admin/testing/admin_test_pages.h"
#include "edit/site_finder.h"

namespace corvane {
namespace testing_admin {
namespace {

TEST(ContainsNoCase, FoldsOnlyAsciiLetters) {
  struct Case {
    const char* text;
    const char* part;
    bool contained;
  } cases[] = {
      {"www.Site1.test", "site1", true},
      {"www.site1.test", "SITE1.TEST", true},
      {"a.test|8080", "|80", true},
      {"a.test", "", true},
      {"a.test", nullptr, true},
      {nullptr, "", true},
      {nullptr, "a", false},
      {"a.test", "a.test.", false},
      {"aab", "ab", true},
      {"ab", "ba", false},
      {"caf\xC3\xA9.test", "\xC3\xA9", true},
      {"caf\xC3\xA9.test", "\xC3\x89", false},
      {"a[b].test", "[B]", true},
      {"a@b", "`", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ContainsNoCase(c.text, c.part), c.contained)
        << (c.text ? c.text : "(null)") << " / " << (c.part ? c.part : "(null)");
  }
}

using SiteSearch = AdminTest;

// Site n of a generated list: every fifth on port 8080.
std::string KeyOf(int n) {
  char key[32];
  std::snprintf(key, sizeof key, "s%03d.test%s", n, n % 5 == 0 ? "|8080" : "");
  return key;
}

std::string WithSites(int count) {
  std::vector<std::string> keys;
  for (int n = 1; n <= count; ++n) keys.push_back(KeyOf(n));
  return SiteListOf(keys);
}

// The listed sites among 1..count whose number passes `keep`; the first
// listed is preselected.
template <typename Keep>
std::vector<ListedSite> Listed(int count, Keep keep, int limit = 200) {
  std::vector<ListedSite> listed;
  for (int n = 1; n <= count && static_cast<int>(listed.size()) < limit; ++n) {
    if (keep(n)) listed.push_back({KeyOf(n), listed.empty()});
  }
  return listed;
}

std::vector<ListedSite> AllOf(int count) {
  return Listed(
      count, [](int) { return true; }, count);
}

// A searched list page: the search form with `shownFind` (as escaped in the
// page) and `note` above the list, without the accessibility markup that the
// harness takes out of every page (the field's label).
std::string SearchedPage(ListKind kind, const std::string& shownFind, const std::string& note,
                         const std::vector<ListedSite>& listed) {
  const std::string heading = "<p><b>List of sites to be redirected:</b></p>\n";
  std::string list = SiteListPage(kind, listed, true);
  return heading +
         "<form method=\"GET\" action=\"/scripts/admin.exe\">\n"
         "  <p><input type=\"hidden\" name=\"Action\" value=\"" +
         (kind == ListKind::Edit ? "EditSites" : "RemoveSite") +
         "\">\n"
         "  Find a site: <input type=\"text\" name=\"Find\" size=\"25\" value=\"" +
         shownFind +
         "\">\n"
         "  <input type=\"submit\" value=\"Find\"></p>\n"
         "</form>\n" +
         note + list.substr(heading.size());
}

TEST_F(SiteSearch, ListOf201SitesShowsTheSearchAnd200Sites) {
  UseConfig(WithSites(201));
  const std::string more = "<p>1 more site matches: refine the search to list it.</p>\n";
  EXPECT_EQ(Get("Action=EditSites"), Page(SearchedPage(ListKind::Edit, "", more, AllOf(200))));
  EXPECT_EQ(Get("Action=RemoveSite"), Page(SearchedPage(ListKind::Remove, "", more, AllOf(200))));
  // Two hundred sites match "test": the list is full, and nothing is left.
  EXPECT_EQ(
      Get("Action=EditSites&Find=s2"),
      Page(SearchedPage(ListKind::Edit, "s2", "", Listed(201, [](int n) { return n >= 200; }))));
}

TEST_F(SiteSearch, ListOf200SitesIsTheUnsearchedPage) {
  UseConfig(WithSites(200));
  for (const char* query : {"Action=EditSites", "Action=EditSites&Find=s001"}) {
    EXPECT_EQ(Get(query), Page(SiteListPage(ListKind::Edit, AllOf(200), true))) << query;
  }
  EXPECT_EQ(Get("Action=RemoveSite&Find=zzz"),
            Page(SiteListPage(ListKind::Remove, AllOf(200), true)));
}

TEST_F(SiteSearch, FindListsExactlyTheMatchesInFileOrder) {
  UseConfig(WithSites(450));
  struct Case {
    const char* query;
    std::string shownFind;
    std::string note;
    std::vector<ListedSite> listed;
  } cases[] = {
      // Part of a key, in any letter case.
      {"Action=EditSites&Find=S04", "S04", "",
       Listed(450, [](int n) { return n / 10 == 4 || (n >= 40 && n < 50); })},
      // The port is part of the key.
      {"Action=RemoveSite&Find=5.test%7C8080", "5.test|8080", "",
       Listed(450, [](int n) { return n % 10 == 5; })},
      {"Action=EditSites&Find=.TEST", ".TEST",
       "<p>250 more sites match: refine the search to list them.</p>\n",
       Listed(450, [](int) { return true; })},
      {"Action=EditSites&Find=s44", "s44", "", Listed(450, [](int n) { return n / 10 == 44; })},
      // No match; what was typed comes back escaped.
      {"Action=EditSites&Find=%3C%22a%26b%27%3E",
       "&lt;&quot;a&amp;b&#39;&gt;",
       "<p>No site matches.</p>\n",
       {}},
  };
  for (const Case& c : cases) {
    const ListKind kind = std::string(c.query).find("Remove") != std::string::npos
                              ? ListKind::Remove
                              : ListKind::Edit;
    EXPECT_EQ(Get(c.query), Page(SearchedPage(kind, c.shownFind, c.note, c.listed))) << c.query;
  }
}

// What the list shows can be found: an international name by the Unicode
// form shown beside it, in part and with its ASCII letters in either case.
TEST_F(SiteSearch, AnInternationalNameIsFoundByTheFormTheListShows) {
  std::vector<std::string> keys;
  for (int n = 1; n <= 201; ++n) keys.push_back(KeyOf(n));
  keys.push_back("xn--mnchen-3ya.test");
  UseConfig(SiteListOf(keys));
  for (const char* find : {"m%C3%BCnchen", "M%C3%BCNCH", "xn--MNCHEN", "%C3%BCnchen.test"}) {
    SCOPED_TRACE(find);
    const std::string page = Get(std::string("Action=EditSites&Find=") + find);
    EXPECT_EQ(page.find("No site matches"), std::string::npos);
    EXPECT_NE(page.find("<option value=\"xn--mnchen-3ya.test\""), std::string::npos);
    EXPECT_EQ(page.find("<option value=\"s001.test\""), std::string::npos);
  }
}

TEST_F(SiteSearch, FoundSiteOpensAndIsRemovedAsFromTheFullList) {
  const std::string path = UseConfig(WithSites(300));
  // The page lists s250.test|8080 alone; its option value goes back as the
  // browser sends it.
  EXPECT_EQ(Get("Action=EditSites&Find=s250"),
            Page(SearchedPage(ListKind::Edit, "s250", "", {{"s250.test|8080", true}})));
  EXPECT_EQ(Post("Action=SiteSettings", "SiteURL=s250.test%7C8080&B1=Edit"),
            Page(SiteSettingsPage(PlainSite("s250.test|8080", "s250.test", "8080"))));
  EXPECT_EQ(Get("Action=RemoveSite&Find=s250"),
            Page(SearchedPage(ListKind::Remove, "s250", "", {{"s250.test|8080", true}})));
  EXPECT_EQ(Post("Action=DoRemoveSite", "SiteURL=s250.test%7C8080&B1=Remove"),
            Page("CFG file saved!" + RemovalNote(1, "site s250.test|8080 removed", 0)));
  std::string expected = WithSites(300);
  const std::string node = SiteNode("s250.test|8080");
  expected.erase(expected.find(node), node.size());
  EXPECT_EQ(ReadWholeFile(path), expected);
  EXPECT_EQ(Get("Action=RemoveSite&Find=s250"),
            Page(SearchedPage(ListKind::Remove, "s250", "<p>No site matches.</p>\n", {})));
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
