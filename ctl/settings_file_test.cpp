// One settings file for every way in: the pages, the JSON API and
// corvanectl read the farm and the roles from it alike, and a farm setting
// that is wrong refuses a change through each of them, the file unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctl/commands.h"
#include "ctl/testing/ctl_test_support.h"
#include "edit/testing/admin_test_files.h"

namespace corvane {
namespace testing_ctl {
namespace {

using testing_admin::Request;

const char kStart[] =
    "{ MAIN:\n    (int)Disable=0\n} MAIN;\n{ REDIRLIST:\n    { a.test:\n        (int)Disable=0\n"
    "    } a.test;\n} REDIRLIST;\n";

class SettingsFile : public CtlTest {
 protected:
  // Writes the settings file `text` at `name` in the scratch directory;
  // answers the environment line that names it.
  std::string Settings(const std::string& text, const std::string& name = "corvane.conf") {
    testing_admin::WriteWholeFile(PathOf(name), text);
    return "CORVANE_SETTINGS=" + PathOf(name);
  }

  // A page's submit adding `site`, as `user` (empty: nobody signed in).
  std::string PageAdds(const std::string& site, const std::string& settings,
                       const std::string& user = "") {
    Request request;
    request.query = "Action=DoAddSite";
    request.body = "SiteURL=" + site + "&Port=80";
    request.env = {settings};
    if (!user.empty()) request.env.push_back("REMOTE_USER=" + user);
    return RunAsWritten(request);
  }

  // The API's answer to adding `site`.
  std::string ApiAdds(const std::string& site, const std::string& settings) {
    Request request;
    request.method = "POST";
    request.body = "{\"url\":\"" + site + "\",\"port\":80}";
    request.env = {settings, "PATH_INFO=/api/v1/sites", "CONTENT_TYPE=application/json",
                   "HTTP_IF_MATCH=*"};
    return RunAsWritten(request);
  }
};

// Each wrong farm setting, named in the settings file alone, is refused
// through the pages, the API and corvanectl, naming it; the file and its
// history stay as they were. An endpoint that cannot be reached is refused
// as the farm's store that cannot be reached.
TEST_F(SettingsFile, AWrongFarmSettingIsRefusedByEveryWayInAndNothingChanges) {
  const struct {
    const char* settings;
    const char* named;  // in every refusal
    const char* code;   // the API's
  } kCases[] = {
      {"CORVANE_FARM=web/1\nCORVANE_ETCD_ENDPOINTS=http://127.0.0.1:1\n", "web/1", "bad-settings"},
      {"CORVANE_FARM=..\nCORVANE_ETCD_ENDPOINTS=http://127.0.0.1:1\n", "is not a farm name",
       "bad-settings"},
      {"CORVANE_FARM=x y\nCORVANE_ETCD_ENDPOINTS=http://127.0.0.1:1\n", "x y", "bad-settings"},
      {"CORVANE_FARM=web\nCORVANE_ETCD_ENDPOINTS=\n", "names no endpoint", "bad-settings"},
      {"CORVANE_FARM=web\n", "CORVANE_ETCD_ENDPOINTS is not", "bad-settings"},
      {"CORVANE_FARM=web\nCORVANE_ETCD_ENDPOINTS=http://127.0.0.1:1\n", "cannot be reached",
       "farm-unreachable"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.settings);
    const std::string config = UseConfig(kStart);
    const std::string settings = Settings(c.settings);

    const std::string page = PageAdds("b.test", settings);
    EXPECT_NE(page.find(c.named), std::string::npos) << page;
    EXPECT_EQ(ReadWholeFile(config), kStart);

    const std::string api = ApiAdds("b.test", settings);
    EXPECT_NE(api.find("Status: 503"), std::string::npos) << api;
    EXPECT_NE(api.find(std::string("\"code\":\"") + c.code + "\""), std::string::npos) << api;
    EXPECT_NE(api.find(c.named), std::string::npos) << api;
    EXPECT_EQ(ReadWholeFile(config), kStart);

    const Ran ran = Ctl({"add-site", "b.test", "--port", "80"}, {settings});
    EXPECT_EQ(ran.status, kExitRefused) << ran.out << ran.err;
    EXPECT_NE((ran.out + ran.err).find(c.named), std::string::npos) << ran.out << ran.err;
    EXPECT_EQ(ReadWholeFile(config), kStart);
    // Reads still answer; the farm's view says what is wrong.
    Request list;
    list.query = "Action=EditSites";
    list.env = {settings};
    const std::string sites = RunAsWritten(list);
    EXPECT_EQ(sites.find("Status:"), std::string::npos) << sites.substr(0, 200);
    EXPECT_NE(sites.find("a.test"), std::string::npos);
    if (std::string(c.code) == "bad-settings") {
      Request farm;
      farm.env = {settings, "PATH_INFO=/api/v1/farm"};
      const std::string view = RunAsWritten(farm);
      EXPECT_NE(view.find("Status: 503"), std::string::npos) << view;
      EXPECT_NE(view.find(c.named), std::string::npos) << view;
    }
    // No change was recorded (a version 0 may record the file as it was).
    EXPECT_FALSE(testing_admin::FileExists(PathOf(".redir.cfg.history/0000000001.version")));
  }
}

// The Farm page quotes a wrong setting as it was written: as text, never
// as markup, with the message's own words as they are.
TEST_F(SettingsFile, TheFarmPageShowsAWrongSettingAsText) {
  UseConfig(kStart);
  Request farm;
  farm.query = "Action=Farm";
  farm.env = {
      Settings("CORVANE_FARM=<i>web</i>&amp;\nCORVANE_ETCD_ENDPOINTS=http://127.0.0.1:1\n")};
  const std::string page = RunAsWritten(farm);
  EXPECT_NE(page.find("&lt;i&gt;web&lt;/i&gt;&amp;amp;"), std::string::npos) << page;
  EXPECT_EQ(page.find("<i>web"), std::string::npos) << page;
  EXPECT_NE(page.find("<p>The farm cannot be shown, and every change is refused: "),
            std::string::npos)
      << page;
}

// The roles file beside the settings file binds the web's users and
// corvanectl's callers alike, with nothing set in any server's environment.
TEST_F(SettingsFile, TheWebAndCorvanectlApplyTheSameRolesFromIt) {
  const std::string config = UseConfig(kStart);
  testing_admin::MakeDirectories(PathOf("etc"));
  testing_admin::WriteWholeFile(PathOf("etc/roles"), "viewer vera\nadmin adam\n");
  const std::string settings = Settings("# roles beside me\n", "etc/corvane.conf");

  EXPECT_NE(PageAdds("b.test", settings, "vera").find("Status: 403"), std::string::npos);
  const Ran vera = Ctl({"add-site", "b.test", "--port", "80"}, {settings, "SUDO_USER=vera"});
  EXPECT_EQ(vera.status, kExitRefused) << vera.out << vera.err;
  EXPECT_NE(vera.err.find("vera"), std::string::npos) << vera.err;
  EXPECT_EQ(ReadWholeFile(config), kStart);

  const std::string byPage = PageAdds("b.test", settings, "adam");
  EXPECT_NE(byPage.find("b.test"), std::string::npos) << byPage;
  const Ran adam = Ctl({"add-site", "c.test", "--port", "80"}, {settings, "SUDO_USER=adam"});
  EXPECT_EQ(adam.status, kExitDone) << adam.out << adam.err;
  const std::string now = ReadWholeFile(config);
  EXPECT_NE(now.find("{ b.test:"), std::string::npos) << now;
  EXPECT_NE(now.find("{ c.test:"), std::string::npos) << now;
}

}  // namespace
}  // namespace testing_ctl
}  // namespace corvane
