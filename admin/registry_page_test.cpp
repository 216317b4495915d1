// The start page and its action: showing and storing the configuration
// file's path, and binding the tool to that file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "edit/testing/admin_test_harness.h"
#include "config/testing/config_files.h"
#include "admin/testing/admin_test_pages.h"

namespace corvane {
namespace testing_admin {
namespace {

using RegistryPageTest = AdminTest;

const std::string kNewFile = testing_files::General() + testing_files::SiteList();

// A file the tool did not write: the comment and the unknown list show
// whether it was rewritten.
constexpr char kForeignFile[] =
    "; written by hand\n"
    "{ MAIN:\n"
    "    (int)Disable=1\n"
    "    (int)FilterOwn=7\n"
    "} MAIN;\n";

std::string ConfigBody(const std::string& path) { return "Config=" + path + "&B1=Submit"; }

// The names in `directory`, sorted, one a line (hidden ones included).
std::string ListDirectory(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::string list;
  for (const std::string& name : names) list += name + "\n";
  return list;
}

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
  EXPECT_EQ(Post("Action=DoConfig", ConfigBody(other)), Page("Configuration saved successfuly!"));
  EXPECT_EQ(RegistryValue(), other + std::string(1, '\0'));
  EXPECT_EQ(ReadWholeFile(other), kForeignFile);
  // The next request works on the new file.
  EXPECT_EQ(Get("Action=General"), Page(GeneralPage(true, "", "")));
}

TEST_F(RegistryPageTest, MissingFileIsCreatedWithTheTwoSections) {
  UseConfig(kNewFile);
  const std::string created = PathOf("new.cfg");
  EXPECT_EQ(Post("Action=DoConfig", ConfigBody(created)), Page("Configuration saved successfuly!"));
  EXPECT_EQ(ReadWholeFile(created), kNewFile);
  EXPECT_EQ(RegistryValue(), created + std::string(1, '\0'));
}

// What DoConfig says when the path is stored but its file cannot be used.
std::string Unusable(const std::string& path) {
  return "The path is stored, but the CFG file \"" + path +
         "\" can neither be read nor created - check that its directory exists and that this "
         "program may write there.";
}

TEST_F(RegistryPageTest, NewInstallationSaysTheConfigurationIsReady) {
  // Nothing in the registry yet: the path is stored, the file created, and
  // the response says so instead of the error of the start.
  const std::string created = PathOf("first.cfg");
  EXPECT_EQ(Post("Action=DoConfig", ConfigBody(created)), Page("Configuration saved successfuly!"));
  EXPECT_EQ(RegistryValue(), created + std::string(1, '\0'));
  EXPECT_EQ(ReadWholeFile(created), kNewFile);
  EXPECT_EQ(Get("Action=General"), Page(GeneralPage(false, "", "")));
}

TEST_F(RegistryPageTest, AfterAnUnloadableFileANewOneIsReady) {
  SetRegistryPath(PathOf("missing.cfg"));
  const std::string created = PathOf("second.cfg");
  EXPECT_EQ(Post("Action=DoConfig", ConfigBody(created)), Page("Configuration saved successfuly!"));
  EXPECT_EQ(ReadWholeFile(created), kNewFile);
  EXPECT_EQ(Get("Action=EditSites"), Page(SiteListPage(ListKind::Edit, {}, false)));
}

TEST_F(RegistryPageTest, APathWhoseFileCannotBeMadeIsStoredAndSaidSo) {
  UseConfig(kNewFile);
  ASSERT_EQ(mkdir(PathOf("dir.cfg").c_str(), 0755), 0);
  const struct {
    const char* what;
    std::string path;
  } kCases[] = {
      {"empty path", ""},
      {"missing directory", PathOf("no-such-dir/redir.cfg")},
      {"a directory", PathOf("dir.cfg")},
      {"markup in the path", PathOf("no-such-dir/<b>&.cfg")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string shown = c.path;
    for (std::size_t at = shown.find_first_of("<>&"); at != std::string::npos;
         at = shown.find_first_of("<>&", at + 1)) {
      const std::string entity = shown[at] == '<' ? "&lt;" : shown[at] == '>' ? "&gt;" : "&amp;";
      shown.replace(at, 1, entity);
    }
    std::string body = "Config=";
    for (char ch : c.path) body += ch == '&' ? std::string("%26") : std::string(1, ch);
    EXPECT_EQ(Post("Action=DoConfig", body + "&B1=Submit"), Page(Unusable(shown)));
    EXPECT_EQ(RegistryValue(), c.path + std::string(1, '\0'));
    EXPECT_EQ(Get("Action=General"), Page(ErrorFragment(2)));
  }
  EXPECT_FALSE(FileExists(PathOf("no-such-dir")));
}

TEST_F(RegistryPageTest, ADanglingLinkGetsItsTargetCreated) {
  UseConfig(kNewFile);
  const std::string link = PathOf("link.cfg");
  const std::string target = PathOf("target.cfg");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(Post("Action=DoConfig", ConfigBody(link)), Page("Configuration saved successfuly!"));
  EXPECT_EQ(RegistryValue(), link + std::string(1, '\0'));
  EXPECT_EQ(ReadWholeFile(target), kNewFile);
  struct stat info;
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(Get("Action=General"), Page(GeneralPage(false, "", "")));
}

TEST_F(RegistryPageTest, AnUnwritableDirectoryIsSaidSoToAPlainUser) {
  if (!CanRunAsOtherUser()) GTEST_SKIP() << "needs root and setpriv to run as www-data";
  UseConfig(kNewFile);
  OpenScratchTo("www-data");
  ASSERT_EQ(mkdir(PathOf("locked").c_str(), 0755), 0);
  const std::string path = PathOf("locked/redir.cfg");
  Request request;
  request.query = "Action=DoConfig";
  request.body = ConfigBody(path);
  request.user = "www-data";
  EXPECT_EQ(Run(request), Page(Unusable(path)));
  EXPECT_EQ(RegistryValue(), path + std::string(1, '\0'));
  EXPECT_FALSE(FileExists(path));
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

// A path the registry does not take is one the tool would not find again:
// nothing is made for it, neither the file nor its lock nor its history,
// and the tool stays with the file it has.
TEST_F(RegistryPageTest, ARefusedPathCreatesNothing) {
  enum class Block { kKeyIsAFile, kRegistryCannotGrow, kRegistryRootsOwn };
  const struct {
    const char* what;
    Block block;
  } cases[] = {
      {"a regular file where the key's directory would be", Block::kKeyIsAFile},
      {"the registry cannot grow a byte", Block::kRegistryCannotGrow},
      {"the registry root's, the tool run as www-data", Block::kRegistryRootsOwn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    const std::string path = UseConfig(kNewFile);
    // The new file's directory is the tool's to write, so that whatever is
    // made there shows.
    const std::string target = PathOf("target");
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    Request request;
    request.query = "Action=DoConfig";
    request.body = ConfigBody(target + "/new.cfg");
    switch (c.block) {
      case Block::kKeyIsAFile: {
        const std::string keyDir = registry_ + "/HKEY_LOCAL_MACHINE/Software/Vantoq soft";
        RemoveTree(keyDir + "/Corvane");
        WriteWholeFile(keyDir + "/Corvane", "not a directory");
        break;
      }
      case Block::kRegistryCannotGrow: request.fileSizeLimit = 0; break;
      case Block::kRegistryRootsOwn:
        if (!CanRunAsOtherUser()) continue;
        ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
        GiveTree(target, "www-data");
        request.user = "www-data";
        break;
    }
    const std::string page = Run(request);
    EXPECT_NE(page.find("Can't save configuration - registry problem"), std::string::npos) << page;
    EXPECT_EQ(ListDirectory(target), "") << "made at the refused path";
    EXPECT_EQ(ReadWholeFile(path), kNewFile);
    if (c.block != Block::kKeyIsAFile) {
      EXPECT_EQ(RegistryValue(), path + std::string(1, '\0'));
      // The tool still works on the file it had.
      EXPECT_EQ(Get("Action=General"), Page(GeneralPage(false, "", "")));
    }
  }
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
