// The start page and its action: showing and storing the configuration
// file's path, and binding the tool to that file.
#include <unistd.h>

#include <string>

#include "admin/admin_test_harness.h"
#include "admin/admin_test_pages.h"

namespace corvane {
namespace testing_admin {
namespace {

using RegistryPageTest = AdminTest;

constexpr char kNewFile[] =
    "{ MAIN:\n"
    "} MAIN;\n"
    "{ REDIRLIST:\n"
    "} REDIRLIST;\n";

// A file the tool did not write: the comment and the unknown list show
// whether it was rewritten.
constexpr char kForeignFile[] =
    "; written by hand\n"
    "{ MAIN:\n"
    "    (int)Disable=1\n"
    "    (int)FilterOwn=7\n"
    "} MAIN;\n";

std::string ConfigBody(const std::string& path) { return "Config=" + path + "&B1=Submit"; }

TEST_F(RegistryPageTest, ShowsTheStoredPathHtmlEscaped) {
  const std::string path = UseConfig(kNewFile, "a&b<\"c\">'d'.cfg");
  const std::string shown = dir_ + "/a&amp;b&lt;&quot;c&quot;&gt;&#39;d&#39;.cfg";
  EXPECT_EQ(Get(""), Page(RegistryPage(shown)));
}

TEST_F(RegistryPageTest, ShowsAnEmptyStoredPath) {
  SetRegistryPath("");
  EXPECT_EQ(Get(""), Page(RegistryPage("")));
}

TEST_F(RegistryPageTest, ExistingFileIsStoredAndNotRewritten) {
  UseConfig(kNewFile);
  const std::string other = PathOf("other.cfg");
  WriteWholeFile(other, kForeignFile);
  EXPECT_EQ(Post("Action=DoConfig", ConfigBody(other)),
            Page("Configuration saved successfuly!"));
  EXPECT_EQ(RegistryValue(), other + std::string(1, '\0'));
  EXPECT_EQ(ReadWholeFile(other), kForeignFile);
  // The next request works on the new file.
  EXPECT_EQ(Get("Action=General"), Page(GeneralPage(true, "", "")));
}

TEST_F(RegistryPageTest, MissingFileIsCreatedWithTheTwoSections) {
  UseConfig(kNewFile);
  const std::string created = PathOf("new.cfg");
  EXPECT_EQ(Post("Action=DoConfig", ConfigBody(created)),
            Page("Configuration saved successfuly!"));
  EXPECT_EQ(ReadWholeFile(created), kNewFile);
  EXPECT_EQ(RegistryValue(), created + std::string(1, '\0'));
}

TEST_F(RegistryPageTest, NewInstallationShowsErrorOneButStoresThePath) {
  // Nothing in the registry yet: the response is the error fragment alone,
  // yet the registry and the file are set up for the next request.
  const std::string created = PathOf("first.cfg");
  EXPECT_EQ(Post("Action=DoConfig", ConfigBody(created)), Page(ErrorFragment(1)));
  EXPECT_EQ(RegistryValue(), created + std::string(1, '\0'));
  EXPECT_EQ(ReadWholeFile(created), kNewFile);
  EXPECT_EQ(Get("Action=General"), Page(GeneralPage(false, "", "")));
}

TEST_F(RegistryPageTest, UnloadableFileShowsErrorTwoButStoresThePath) {
  SetRegistryPath(PathOf("missing.cfg"));
  const std::string created = PathOf("second.cfg");
  EXPECT_EQ(Post("Action=DoConfig", ConfigBody(created)), Page(ErrorFragment(2)));
  EXPECT_EQ(ReadWholeFile(created), kNewFile);
  EXPECT_EQ(Get("Action=EditSites"), Page(SiteListPage(ListKind::Edit, {}, false)));
}

TEST_F(RegistryPageTest, EmptyPathIsStoredAndFailsTheNextStart) {
  UseConfig(kNewFile);
  EXPECT_EQ(Post("Action=DoConfig", "Config=&B1=Submit"),
            Page("Configuration saved successfuly!"));
  EXPECT_EQ(RegistryValue(), std::string(1, '\0'));
  EXPECT_EQ(Get("Action=General"), Page(ErrorFragment(2)));
}

TEST_F(RegistryPageTest, PathInAMissingDirectoryIsStoredButNotCreated) {
  UseConfig(kNewFile);
  const std::string nowhere = PathOf("no-such-dir/redir.cfg");
  EXPECT_EQ(Post("Action=DoConfig", ConfigBody(nowhere)),
            Page("Configuration saved successfuly!"));
  EXPECT_FALSE(FileExists(nowhere));
  EXPECT_EQ(Get("Action=General"), Page(ErrorFragment(2)));
}

TEST_F(RegistryPageTest, RegistryWriteFailureIsReported) {
  // The registry cannot grow a single byte; the file named exists already.
  const std::string path = UseConfig(kNewFile);
  const std::string other = PathOf("other.cfg");
  WriteWholeFile(other, kForeignFile);
  Request request;
  request.query = "Action=DoConfig";
  request.body = ConfigBody(other);
  request.fileSizeLimit = 0;
  EXPECT_EQ(Run(request), Page("Can't save configuration - registry problem"));
  EXPECT_EQ(RegistryValue(), path + std::string(1, '\0'));
  EXPECT_EQ(ReadWholeFile(other), kForeignFile);
}

TEST_F(RegistryPageTest, RegistryThatCannotBeCreatedIsReportedAndTheFileStillMade) {
  // A regular file where the registry's directories would have to be.
  const std::string path = UseConfig(kNewFile);
  const std::string keyDir = registry_ + "/HKEY_LOCAL_MACHINE/Software/Vantoq soft";
  ASSERT_EQ(std::system(("rm -rf '" + keyDir + "/Corvane'").c_str()), 0);
  WriteWholeFile(keyDir + "/Corvane", "not a directory");
  // Without a readable value the start fails with error 1; the action still
  // rebinds the tree and creates the missing file.
  const std::string created = PathOf("new.cfg");
  EXPECT_EQ(Post("Action=DoConfig", ConfigBody(created)), Page(ErrorFragment(1)));
  EXPECT_EQ(ReadWholeFile(created), kNewFile);
}

TEST_F(RegistryPageTest, SomethingAtThePathIsNeverReplaced) {
  // A link to a file that is not there cannot be loaded, but it is not "no
  // file": the tool must not write a fresh configuration through it.
  UseConfig(kNewFile);
  const std::string link = PathOf("link.cfg");
  const std::string target = PathOf("target.cfg");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(Post("Action=DoConfig", ConfigBody(link)), Page("Configuration saved successfuly!"));
  EXPECT_EQ(RegistryValue(), link + std::string(1, '\0'));
  EXPECT_FALSE(FileExists(target));
  EXPECT_EQ(Get("Action=General"), Page(ErrorFragment(2)));
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
