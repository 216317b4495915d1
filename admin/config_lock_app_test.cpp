// The configuration lock as the application uses it: which requests take it
// how, how long they keep it, and what a submit does without it.
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "admin/actions.h"
#include "admin/admin_application.h"
#include "edit/testing/admin_test_files.h"
#include "edit/testing/admin_test_harness.h"
#include "admin/testing/admin_test_pages.h"
#include "edit/config_lock.h"
#include "config/placeholders.h"
#include "request/output.h"
#include "request/request_param.h"

namespace corvane {
namespace testing_admin {
namespace {

const std::string kTwoSites = SiteListOf({"a.test", "b.test"});

using Fields = std::vector<std::pair<const char*, const char*>>;

class LockedApplication : public InProcessAdminTest {
 protected:
  using State = ConfigLock::State;

  void SetUp() override {
    InProcessAdminTest::SetUp();
    ConfigLock::SetWaitLimitForTesting(50);
  }
  void TearDown() override {
    ConfigLock::SetWaitLimitForTesting(-1);
    unsetenv("QUERY_STRING");
    InProcessAdminTest::TearDown();
  }

  // Runs one action of `application` and answers what it wrote.
  static std::string Handle(AdminApplication& application, int code, const Fields& fields) {
    RequestParamList form;
    for (const auto& field : fields) {
      RequestParam* param = new RequestParam(field.first);
      param->Add(new RequestValue(field.second));
      form.Add(param);
    }
    RequestParamList query;
    RequestParamList cookies;
    application.HandleAction(code, form, query, cookies);
    return TakePage();
  }

  // Whether some other request could take the lock of `path` now.
  static State LockStateFor(const std::string& path, bool exclusive) {
    ConfigLock other;
    other.Acquire(path.c_str(), exclusive);
    return other.GetState();
  }
};

// The submits that change the file, each with fields that would change it.
const struct {
  int code;
  Fields fields;
} kChanges[] = {
    {kActionDoGeneral, {{"LogFile", "/var/log/x.log"}}},
    {kActionDoAddSite, {{"SiteURL", "c.test"}, {"Port", "80"}}},
    {kActionDoRemoveSite, {{"SiteURL", "a.test"}}},
    {kActionDoSiteSettings, {{"SiteURL", "a.test"}, {"Port", "81"}, {"MainSubmit", "Submit"}}},
};

// Alone from the load until the change is saved and recorded; the command
// after saving then runs without it, so nobody waits for that. A refused
// submit keeps it until the application ends.
TEST_F(LockedApplication, ASubmitHoldsTheLockAloneUntilItsChangeIsSaved) {
  const std::string path = UseConfig(kTwoSites);
  setenv("QUERY_STRING", "Action=DoAddSite", 1);
  {
    AdminApplication application(InProcessSettings());
    ASSERT_TRUE(application.IsLoaded());
    EXPECT_EQ(LockStateFor(path, false), State::kBusy);
    Handle(application, kActionDoAddSite, {{"SiteURL", "c.test"}, {"Port", "80"}});
    EXPECT_EQ(LockStateFor(path, true), State::kHeld);
  }
  {
    AdminApplication application(InProcessSettings());
    Handle(application, kActionDoAddSite, {{"SiteURL", "c.test"}, {"Port", "80"}});
    EXPECT_EQ(LockStateFor(path, false), State::kBusy);
  }
  EXPECT_EQ(LockStateFor(path, true), State::kHeld);
  EXPECT_TRUE(FileExists(path + ".lock"));
}

TEST_F(LockedApplication, PagesShareTheLockAndKeepSubmitsOut) {
  const std::string path = UseConfig(kTwoSites);
  for (const char* query : {"Action=EditSites", "", "_$Image$Int$_=103"}) {
    SCOPED_TRACE(query);
    setenv("QUERY_STRING", query, 1);
    AdminApplication application(InProcessSettings());
    EXPECT_EQ(LockStateFor(path, false), State::kHeld);
    EXPECT_EQ(LockStateFor(path, true), State::kBusy);
  }
}

TEST_F(LockedApplication, ASubmitWhileAnotherRequestChangesTheFileChangesNothing) {
  const std::string path = UseConfig(kTwoSites);
  ConfigLock otherRequest;
  ASSERT_EQ(otherRequest.Acquire(path.c_str(), true), 1);
  setenv("QUERY_STRING", "Action=DoGeneral", 1);
  AdminApplication application(InProcessSettings());
  ASSERT_TRUE(application.IsLoaded());  // a save never leaves half a file to read
  for (const auto& change : kChanges) {
    EXPECT_EQ(Handle(application, change.code, change.fields),
              "The CFG file is being changed by another request - try again in a moment!")
        << change.code;
  }
  EXPECT_EQ(ReadWholeFile(path), kTwoSites);
  // The registry path is no part of the file: DoConfig goes ahead.
  EXPECT_EQ(Handle(application, kActionDoConfig, {{"Config", path.c_str()}}),
            "Configuration saved successfuly!");
  EXPECT_EQ(ReadWholeFile(path), kTwoSites);
}

TEST_F(LockedApplication, PagesReadWhileAnotherRequestChangesTheFile) {
  const std::string path = UseConfig(kTwoSites);
  ConfigLock otherRequest;
  ASSERT_EQ(otherRequest.Acquire(path.c_str(), true), 1);
  setenv("QUERY_STRING", "Action=EditSites", 1);
  AdminApplication application(InProcessSettings());
  ASSERT_TRUE(application.IsLoaded());
  EXPECT_EQ(Handle(application, kActionEditSites, {}),
            SiteListPage(ListKind::Edit, {{"a.test", true}, {"b.test", false}}, true));
}

TEST_F(LockedApplication, WithoutALockFilePagesWorkAndSubmitsAreRefused) {
  const std::string path = UseConfig(kTwoSites);
  // A link to itself: the lock file can be neither opened nor created.
  ASSERT_EQ(symlink("redir.cfg.lock", (path + ".lock").c_str()), 0);
  for (const char* query : {"Action=DoAddSite", "Action=EditSites"}) {
    SCOPED_TRACE(query);
    setenv("QUERY_STRING", query, 1);
    AdminApplication application(InProcessSettings());
    ASSERT_TRUE(application.IsLoaded());
    EXPECT_EQ(Handle(application, kActionEditSites, {}),
              SiteListPage(ListKind::Edit, {{"a.test", true}, {"b.test", false}}, true));
    for (const auto& change : kChanges) {
      EXPECT_EQ(Handle(application, change.code, change.fields),
                "Can't lock the CFG file - the lock file beside it can't be created!")
          << change.code;
    }
  }
  EXPECT_EQ(ReadWholeFile(path), kTwoSites);
}

TEST_F(LockedApplication, ASubmitWithTheLockChangesTheFile) {
  const std::string path = UseConfig(kTwoSites);
  setenv("QUERY_STRING", "Action=DoRemoveSite", 1);
  AdminApplication application(InProcessSettings());
  EXPECT_EQ(Handle(application, kActionDoRemoveSite, {{"SiteURL", "a.test"}}),
            "CFG file saved!" + RemovalNote(1, "site a.test removed"));
  EXPECT_EQ(ReadWholeFile(path), SiteListOf({"b.test"}));
}

TEST_F(LockedApplication, AnUnloadedConfigurationShowsItsErrorNotTheLock) {
  SetRegistryPath(PathOf("none/redir.cfg"));
  setenv("QUERY_STRING", "Action=DoAddSite", 1);
  AdminApplication application(InProcessSettings());
  EXPECT_EQ(application.ErrorCode(), 2);
  EXPECT_EQ(Handle(application, kActionDoAddSite, {{"SiteURL", "c.test"}, {"Port", "80"}}),
            ErrorFragment(2));
}

// The real program.
using ConfigLockProgram = AdminTest;

// It waits the whole limit, as an administrator's submit would.
TEST_F(ConfigLockProgram, ASubmitThatCannotHaveTheLockSaysSoAndChangesNothing) {
  const std::string path = UseConfig(kTwoSites);
  ConfigLock otherRequest;
  ASSERT_EQ(otherRequest.Acquire(path.c_str(), true), 1);
  EXPECT_EQ(Post("Action=DoAddSite", "SiteURL=c.test&Port=80&submit=%3E%3E"),
            Page("The CFG file is being changed by another request - try again in a moment!"));
  EXPECT_EQ(ReadWholeFile(path), kTwoSites);
}

// A submit clears leftovers of killed saves, a page leaves them; neither
// touches other files.
TEST_F(ConfigLockProgram, ASubmitClearsAwayTemporaryFilesOfKilledSaves) {
  const std::string path = UseConfig(kTwoSites);
  const std::string leftover = PathOf(".redir.cfg.corvane-save-Zq81xW");
  const std::string own = PathOf(".redir.cfg.backup");
  WriteWholeFile(leftover, "{ REDIRLIST:\n    { a.te");
  WriteWholeFile(own, kTwoSites);
  Get("Action=EditSites");
  EXPECT_TRUE(FileExists(leftover));
  std::string response = Post("Action=DoRemoveSite", "SiteURL=b.test");
  EXPECT_NE(response.find("CFG file saved!"), std::string::npos) << response;
  EXPECT_FALSE(FileExists(leftover));
  EXPECT_TRUE(FileExists(own));
  EXPECT_TRUE(FileExists(path + ".lock"));
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
