// The application object within one run: a removal leaves an empty slot
// that the next addition takes, so the new entry is listed, preselected
// and saved in the removed one's place. (Each request of the program reads
// the file afresh, where there are no empty slots; this is what one
// application object does when it handles several actions.)
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "admin/admin_application.h"
#include "edit/testing/admin_test_files.h"
#include "edit/testing/admin_test_harness.h"
#include "admin/testing/admin_test_pages.h"
#include "config/placeholders.h"
#include "request/output.h"
#include "request/request_param.h"

namespace corvane {
namespace testing_admin {
namespace {

using InProcess = InProcessAdminTest;

// A parameter list as the program entry builds it from a request.
class Params {
 public:
  // Every pair becomes a RequestParam of its own with one value. A name given twice is not merged
  // into one parameter with two values.
  Params(std::initializer_list<std::pair<const char*, const char*>> items) {
    for (const auto& item : items) {
      RequestParam* param = new RequestParam(item.first);
      param->Add(new RequestValue(item.second));
      list_.Add(param);
    }
  }
  // The reference is good as long as this Params object lives, so the tests keep each one in a
  // named variable across the call that uses it.
  RequestParamList& List() { return list_; }

 private:
  RequestParamList list_;
};

// The slots go from a, b, c to empty, b, c and then to d, b, c. An addition at the end would give
// b, c, d and fail both the page and the file check.
TEST_F(InProcess, RemovedSiteSlotIsTakenByTheNextSite) {
  const std::string path = UseConfig(SiteListOf({"a.test", "b.test", "c.test"}));
  // The configuration is loaded on construction, so UseConfig has to come before this line.
  AdminApplication application(InProcessSettings());
  ASSERT_TRUE(application.IsLoaded());

  Params removal{{"SiteURL", "a.test"}};
  application.DoRemoveSite(removal.List());
  EXPECT_STREQ(application.StatusMessage(), "CFG file saved!");
  application.ShowEditSitesPage();
  // With the first slot empty no option is preselected: the preselection does not move on to
  // b.test. It returns once d.test fills that slot.
  EXPECT_EQ(TakePage(), SiteListPage(ListKind::Edit, {{"b.test", false}, {"c.test", false}}, true));

  Params addition{{"SiteURL", "d.test"}, {"Port", "80"}};
  application.DoAddSite(addition.List());
  // DoAddSite writes the settings page of the new site itself; no Show call is needed. Taking it
  // here keeps it out of the next page.
  EXPECT_EQ(TakePage(), SiteSettingsPage(PlainSite("d.test", "d.test", "80")));
  application.ShowRemoveSitePage();
  EXPECT_EQ(TakePage(),
            SiteListPage(ListKind::Remove, {{"d.test", true}, {"b.test", false}, {"c.test", false}},
                         true));
  EXPECT_EQ(ReadWholeFile(path), SiteListOf({"d.test", "b.test", "c.test"}));
}

TEST_F(InProcess, EmptiedListStillShowsTheButton) {
  UseConfig(SiteListOf({"a.test", "b.test"}));
  AdminApplication application(InProcessSettings());
  // Both removals go through one object, which leaves two empty slots and not a list without
  // slots.
  for (const char* key : {"a.test", "b.test"}) {
    Params removal{{"SiteURL", key}};
    application.DoRemoveSite(removal.List());
  }
  application.ShowEditSitesPage();
  EXPECT_EQ(TakePage(), SiteListPage(ListKind::Edit, {}, true));
}

TEST_F(InProcess, RemovedMirrorSlotIsTakenByTheNextMirror) {
  const std::string path = UseConfig(testing_files::SiteList(
      testing_files::Site("a.test", 0,
                          testing_files::WeightOnlyMirror("m1.test", 1) +
                              testing_files::WeightOnlyMirror("m2.test", 2))));
  AdminApplication application(InProcessSettings());
  Params removeForm{{"SiteURL", "a.test"}, {"Remove", "Remove"}};
  // The query names the mirror to remove, the form its site and the button.
  Params removeQuery{{"Action", "DoSiteSettings"}, {"MirrorURL", "m1.test"}};
  application.DoSiteSettings(removeForm.List(), removeQuery.List());
  // Drops the page written by the removal, so that the TakePage below sees just the one from the
  // addition.
  TakeOutput();
  Params addForm{{"MirrorURL", "m3.test"},
                 {"MirrorPort", "8080"},
                 {"Weight", "3"},
                 {"SiteURL", "a.test"},
                 {"Add", "Add"}};
  Params addQuery{{"Action", "DoSiteSettings"}};
  application.DoSiteSettings(addForm.List(), addQuery.List());
  EXPECT_EQ(TakePage(), SiteSettingsPage(PlainSite("a.test", "a.test", "80", false,
                                                   {{"m3.test|8080", "m3.test", "8080", 3, false},
                                                    {"m2.test", "m2.test", "80", 2, false}})));
  // The new mirror stands first, under a key that joins URL and port. m2.test is written back in
  // the weight-only form it had, so saving does not fill in settings for entries that were not
  // touched.
  EXPECT_EQ(ReadWholeFile(path), testing_files::SiteList(testing_files::Site(
                                     "a.test", 0,
                                     testing_files::Mirror("m3.test|8080", 0, 3, 1) +
                                         testing_files::WeightOnlyMirror("m2.test", 2))));
}

TEST_F(InProcess, ConfigLoadedLaterIsLoadedForTheRestOfTheRun) {
  AdminApplication application(InProcessSettings());
  EXPECT_FALSE(application.IsLoaded());
  // Code 1 means that no path is registered; a registered path without a file gives 2, as in the
  // next test.
  EXPECT_EQ(application.ErrorCode(), 1);
  const std::string path = PathOf("new.cfg");
  // Params takes plain pointers, so path is a named string that outlives the DoConfig call.
  Params form{{"Config", path.c_str()}};
  application.DoConfig(form.List());
  // The spelling is the program's own and has to match it letter for letter.
  EXPECT_STREQ(application.StatusMessage(), "Configuration saved successfuly!");
  EXPECT_TRUE(application.IsLoaded());
  EXPECT_EQ(application.ErrorCode(), 0);
  application.ShowGeneralPage();
  EXPECT_EQ(TakePage(), GeneralPage(false, "", ""));
}

TEST_F(InProcess, SubmitActionsRefuseToWorkUnloaded) {
  SetRegistryPath(PathOf("missing.cfg"));
  AdminApplication application(InProcessSettings());
  EXPECT_EQ(application.ErrorCode(), 2);
  // One form holds fields for all four actions, so a refusal cannot be put down to a missing
  // field.
  Params form{{"SiteURL", "a.test"}, {"Port", "80"}, {"LogFile", "x"}, {"MainSubmit", "Submit"}};
  Params query{{"SiteURL", "a.test"}};
  application.DoGeneral(form.List());
  EXPECT_STREQ(application.StatusMessage(), "Init failure!");
  application.DoAddSite(form.List());
  EXPECT_STREQ(application.StatusMessage(), "Init failure!");
  application.DoRemoveSite(form.List());
  EXPECT_STREQ(application.StatusMessage(), "Init failure!");
  application.DoSiteSettings(form.List(), query.List());
  EXPECT_STREQ(application.StatusMessage(), "Init failure!");
  // The message is not written: the error fragment stands in its place.
  application.WriteStatusMessage();
  EXPECT_EQ(TakePage(), "");
  // A refused submit must not create the missing file either; of the actions tested here, that is
  // left to DoConfig.
  EXPECT_FALSE(FileExists(PathOf("missing.cfg")));
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
