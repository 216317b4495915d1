// The application as a whole: the frame around every response, the error
// fragments when the configuration is missing or unreadable, and which
// actions report a status message.
#include <string>

#include "edit/testing/admin_test_harness.h"
#include "config/testing/config_files.h"
#include "admin/testing/admin_test_pages.h"

namespace corvane {
namespace testing_admin {
namespace {

using Frame = AdminTest;

const std::string kSmallConfig = testing_files::General(testing_files::IntLine(1, "Disable", 0)) +
                                 testing_files::SiteList(testing_files::Site("a.test"));

TEST_F(Frame, NoActionShowsTheRegistryPageWithoutError) {
  // No registry value at all: the start page is still there to set it.
  EXPECT_EQ(Get(""), Page(RegistryPage("")));
  Request noQuery;
  noQuery.queryIsSet = false;
  EXPECT_EQ(Run(noQuery), Page(RegistryPage("")));
}

TEST_F(Frame, EveryActionShowsErrorOneWithoutRegistryValue) {
  // Pages and actions alike write the fragment and nothing else.
  for (const char* action : {"General", "SiteSettings", "EditSites", "AddSite", "RemoveSite",
                             "DoGeneral", "DoSiteSettings", "DoAddSite", "DoRemoveSite"}) {
    EXPECT_EQ(Post(std::string("Action=") + action, "SiteURL=a.test&Port=80&MainSubmit=Submit"),
              Page(ErrorFragment(1)))
        << action;
  }
}

TEST_F(Frame, EveryActionShowsErrorTwoWhenTheFileCannotBeLoaded) {
  SetRegistryPath(PathOf("missing.cfg"));
  for (const char* action : {"General", "SiteSettings", "EditSites", "AddSite", "RemoveSite",
                             "DoGeneral", "DoSiteSettings", "DoAddSite", "DoRemoveSite"}) {
    EXPECT_EQ(Post(std::string("Action=") + action, "SiteURL=a.test&LogFile=x"),
              Page(ErrorFragment(2)))
        << action;
  }
  EXPECT_FALSE(FileExists(PathOf("missing.cfg")));
  // The start page shows the stored path, without an error.
  EXPECT_EQ(Get(""), Page(RegistryPage(PathOf("missing.cfg"))));
}

TEST_F(Frame, UnknownActionsShowTheRegistryPage) {
  const std::string path = UseConfig(kSmallConfig);
  for (const char* query : {"Action=Help", "Action=general", "Action=General2", "Action="}) {
    EXPECT_EQ(Get(query), Page(RegistryPage(path))) << query;
  }
  // An unknown action is not a real one: no error fragment even unloaded.
  SetRegistryPath(PathOf("missing.cfg"));
  EXPECT_EQ(Get("Action=Help"), Page(RegistryPage(PathOf("missing.cfg"))));
}

TEST_F(Frame, ActionIsTakenFromTheQueryOnly) {
  const std::string path = UseConfig(kSmallConfig);
  EXPECT_EQ(Post("", "Action=DoGeneral&LogFile=x"), Page(RegistryPage(path)));
  EXPECT_EQ(ReadWholeFile(path), kSmallConfig);
}

TEST_F(Frame, PagesWithALoadedConfiguration) {
  UseConfig(kSmallConfig);
  EXPECT_EQ(Get("Action=General"), Page(GeneralPage(false, "", "")));
  EXPECT_EQ(Get("Action=AddSite"), Page(AddSitePage()));
  EXPECT_EQ(Get("Action=EditSites"), Page(SiteListPage(ListKind::Edit, {{"a.test", true}}, true)));
  EXPECT_EQ(Get("Action=RemoveSite"),
            Page(SiteListPage(ListKind::Remove, {{"a.test", true}}, true)));
  EXPECT_EQ(Post("Action=SiteSettings", "SiteURL=a.test&B1=Edit"),
            Page(SiteSettingsPage(PlainSite("a.test", "a.test", "80"))));
}

TEST_F(Frame, ImageRequestIsOnlyTheImage) {
  UseConfig(kSmallConfig);
  const std::string response = Get("_$Image$Int$_=103&Action=General");
  ASSERT_FALSE(response.empty());
  EXPECT_EQ(response.find("<html>"), std::string::npos);
  EXPECT_EQ(response.find("General options:"), std::string::npos);
  EXPECT_EQ(response.compare(0, 24, "Content-Type: image/gif\n"), 0) << response.substr(0, 40);
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
