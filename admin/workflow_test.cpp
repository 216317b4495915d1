// Whole administrator sessions, request by request, from a new
// installation to the file the filter reads.
#include <string>

#include "edit/testing/admin_test_harness.h"
#include "admin/testing/admin_test_pages.h"
#include "config/testing/example_file.h"
#include "config/testing/config_files.h"

namespace corvane {
namespace testing_admin {
namespace {

using Workflow = AdminTest;

// The bytes the first test must end with. The shared example is the reference, so a change to the
// file's layout has to be made there too.
constexpr const char* kFilterExample = testing_files::kExampleFile;

TEST_F(Workflow, SubmitsProduceTheFilterExampleByteForByte) {
  const std::string path = PathOf("redir.cfg");
  // The path goes to the registry first, because the posts after it name no file and depend on
  // what is stored there.
  EXPECT_EQ(Post("Action=DoConfig", "Config=" + path + "&B1=Submit"),
            Page("Configuration saved successfuly!"));
  // %3A and %5C decode to a colon and a backslash, so the log file is c:\logs\redir.log. No
  // Disable field is sent, which leaves redirection on.
  EXPECT_EQ(Post("Action=DoGeneral",
                 "LogFile=c%3A%5Clogs%5Credir.log&E_AllDisabled_File=c%3A%5Cweb%5Cdown.htm"
                 "&B1=Submit"),
            Page("CFG file saved!"));
  // Port 80 is left out of a site's key, so key and URL are both shop.test here; the mirror below,
  // on port 8080, gets the key m1.test|8080.
  EXPECT_EQ(Post("Action=DoAddSite", "SiteURL=shop.test&Port=80&submit=%3E%3E"),
            Page(SiteSettingsPage(PlainSite("shop.test", "shop.test", "80"))));
  EXPECT_EQ(Post("Action=DoSiteSettings",
                 "MirrorURL=m1.test&MirrorPort=8080&Weight=5&SiteURL=shop.test&Add=Add"),
            Page(SiteSettingsPage(PlainSite("shop.test", "shop.test", "80", false,
                                            {{"m1.test|8080", "m1.test", "8080", 5, false}}))));
  // The raw bytes are compared, not a parsed tree, so a difference in spacing, order or line ends
  // fails as well.
  EXPECT_EQ(ReadWholeFile(path), kFilterExample);
}

// One long session in which each step builds on the file the steps before it left. The numbers in
// the removal notes count saves, so a save added or dropped on the way shifts the later ones.
TEST_F(Workflow, WholeAdministratorSession) {
  const std::string path = PathOf("filter/redir.cfg");
  // The configuration lies in a subdirectory that must exist before a save can write there. ASSERT
  // ends the test at once, as no later step could pass without it.
  ASSERT_EQ(mkdir(PathOf("filter").c_str(), 0755), 0);

  // A new installation: nothing in the registry.
  EXPECT_EQ(Get(""), Page(RegistryPage("")));
  // With no path stored, a page that needs the configuration answers error 1 instead of an empty
  // form.
  EXPECT_EQ(Get("Action=General"), Page(ErrorFragment(1)));
  EXPECT_EQ(Post("Action=DoConfig", "Config=" + path + "&B1=Submit"),
            Page("Configuration saved successfuly!"));
  EXPECT_EQ(Get(""), Page(RegistryPage(path)));
  // Storing the path is enough for the pages to work: the site list is empty and the general
  // options below show their defaults.
  EXPECT_EQ(Get("Action=EditSites"), Page(SiteListPage(ListKind::Edit, {}, false)));

  // General options.
  EXPECT_EQ(Get("Action=General"), Page(GeneralPage(false, "", "")));
  EXPECT_EQ(
      Post("Action=DoGeneral",
           "Disable=ON&LogFile=%2Fvar%2Flog%2Fredir.log&E_AllDisabled_File=%2Fsrv%2Fdown.htm"),
      Page("CFG file saved!"));
  // A cleared checkbox is simply missing from a submitted form, so the same post without Disable
  // must switch the option back off. The page read next shows false.
  EXPECT_EQ(Post("Action=DoGeneral",
                 "LogFile=%2Fvar%2Flog%2Fredir.log&E_AllDisabled_File=%2Fsrv%2Fdown.htm"),
            Page("CFG file saved!"));
  EXPECT_EQ(Get("Action=General"), Page(GeneralPage(false, "/var/log/redir.log", "/srv/down.htm")));

  // Two sites.
  EXPECT_EQ(Get("Action=AddSite"), Page(AddSitePage()));
  EXPECT_EQ(Post("Action=DoAddSite", "SiteURL=shop.test&Port=80"),
            Page(SiteSettingsPage(PlainSite("shop.test", "shop.test", "80"))));
  EXPECT_EQ(Post("Action=DoAddSite", "SiteURL=news.test&Port=8080"),
            Page(SiteSettingsPage(PlainSite("news.test|8080", "news.test", "8080"))));
  // Same URL and port as the first site, hence the same key. The refusal must leave the list at
  // two sites, which the next request checks.
  EXPECT_EQ(Post("Action=DoAddSite", "SiteURL=shop.test&Port=80"),
            Page("Site with such URL and port already exists for redirection!"));
  EXPECT_EQ(
      Get("Action=EditSites"),
      Page(SiteListPage(ListKind::Edit, {{"shop.test", true}, {"news.test|8080", false}}, true)));

  // Mirrors of shop.test: add three, change one, remove one.
  EXPECT_EQ(Post("Action=SiteSettings", "SiteURL=shop.test&B1=Edit"),
            Page(SiteSettingsPage(PlainSite("shop.test", "shop.test", "80"))));
  // The three bodies cover a port other than 80, a disabled mirror on port 80, and a URL with a
  // path.
  const char* additions[] = {
      "MirrorURL=m1.test&MirrorPort=8080&Weight=5&SiteURL=shop.test&Add=Add",
      "MirrorURL=m2.test&MirrorPort=80&Weight=3&Disable=ON&SiteURL=shop.test&Add=Add",
      "MirrorURL=m3.test%2Fcache&MirrorPort=81&Weight=1&SiteURL=shop.test&Add=Add",
  };
  // The answers are not looked at here; the settings page requested below shows all three mirrors
  // at once.
  for (const char* body : additions) Post("Action=DoSiteSettings", body);
  const ShownMirror m1{"m1.test|8080", "m1.test", "8080", 5, false};
  const ShownMirror m2{"m2.test", "m2.test", "80", 3, true};
  // The path moves behind the port in a key: m3.test/cache on port 81 becomes m3.test|81/cache.
  const ShownMirror m3{"m3.test|81/cache", "m3.test/cache", "81", 1, false};
  EXPECT_EQ(Post("Action=SiteSettings", "SiteURL=shop.test"),
            Page(SiteSettingsPage(PlainSite("shop.test", "shop.test", "80", false, {m1, m2, m3}))));
  const ShownMirror m2Changed{"m2.test|8081", "m2.test", "8081", 7, false};
  // The query names the mirror by its old key while the body carries the new values. The new port
  // changes the key to m2.test|8081, the missing Disable enables the mirror, and it keeps its
  // place between the other two.
  EXPECT_EQ(Post("Action=DoSiteSettings&MirrorURL=m2.test",
                 "MirrorURL=m2.test&MirrorPort=8081&Weight=7&SiteURL=shop.test&Set=Set"),
            Page(SiteSettingsPage(
                PlainSite("shop.test", "shop.test", "80", false, {m1, m2Changed, m3}))));
  EXPECT_EQ(
      Post("Action=DoSiteSettings&MirrorURL=m1.test%7C8080",
           "MirrorURL=m1.test&MirrorPort=8080&Weight=5&SiteURL=shop.test&Remove=Remove"),
      Page(SiteSettingsPage(PlainSite("shop.test", "shop.test", "80", false, {m2Changed, m3})) +
           RemovalNote(10, "mirror m1.test|8080 of shop.test removed", "SiteURL=shop.test")));

  // Rename the site and disable it: the mirrors go along.
  EXPECT_EQ(Post("Action=DoSiteSettings&SiteURL=shop.test",
                 "SiteURL=shop.test%2Fstore&Port=8000&Disable=ON&MainSubmit=Submit"),
            Page(SiteSettingsPage(PlainSite("shop.test|8000/store", "shop.test/store", "8000", true,
                                            {m2Changed, m3}))));

  // A mirror for the second site, then the second site goes.
  Post("Action=DoSiteSettings",
       "MirrorURL=n1.test&MirrorPort=80&Weight=2&SiteURL=news.test%7C8080&Add=Add");
  EXPECT_EQ(Get("Action=RemoveSite"),
            Page(SiteListPage(ListKind::Remove,
                              {{"shop.test|8000/store", true}, {"news.test|8080", false}}, true)));
  // The note said 10 at the mirror's removal; the rename, the new mirror and this removal are
  // three more saves, which makes 13.
  EXPECT_EQ(
      Post("Action=DoRemoveSite", "SiteURL=news.test%7C8080&B1=Remove"),
      Page("CFG file saved!" + RemovalNote(13, "site news.test|8080 removed with its 1 mirror")));
  EXPECT_EQ(Get("Action=EditSites"),
            Page(SiteListPage(ListKind::Edit, {{"shop.test|8000/store", true}}, true)));

  // What is left on disk: the renamed site, disabled, with its two remaining mirrors at weights 7
  // and 1. Nothing of m1.test or news.test may remain.
  EXPECT_EQ(ReadWholeFile(path),
            testing_files::GeneralWith(0, "/var/log/redir.log", "/srv/down.htm") +
                testing_files::SiteList(
                    testing_files::Site("shop.test|8000/store", 1,
                                        testing_files::Mirror("m2.test|8081", 0, 7, 1) +
                                            testing_files::Mirror("m3.test|81/cache", 0, 1, 1))));
  // The stored value includes its terminating zero byte. It is added as a one-character string
  // because appending the literal "\0" would add nothing.
  EXPECT_EQ(RegistryValue(), path + std::string(1, '\0'));
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
