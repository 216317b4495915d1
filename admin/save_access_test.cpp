// A save never changes who may read the configuration file: the filter
// reads it through its owner, group and permission bits. A save that
// cannot keep them, that the file's own bits forbid, or that would cut the
// file off its other names is refused with its cause, and the file stays
// as it was. Runs the real program, as the web server's user where it
// matters (root is needed to set that up).
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "edit/testing/admin_test_harness.h"
#include "config/testing/config_files.h"

namespace corvane {
namespace testing_admin {
namespace {

constexpr char kServerUser[] = "www-data";
// A group the server's user is not in, as the filter's group would be.
constexpr char kFilterGroup[] = "adm";

const std::string kOriginal =
    testing_files::General(testing_files::StringLine(1, "Log", "/var/log/old.log"));

struct Owner {
  uid_t uid;
  gid_t gid;
  mode_t mode;
};

Owner OwnerOf(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return {static_cast<uid_t>(-1), static_cast<gid_t>(-1), 0};
  return {info.st_uid, info.st_gid, info.st_mode & 07777};
}

bool operator==(const Owner& a, const Owner& b) {
  return a.uid == b.uid && a.gid == b.gid && a.mode == b.mode;
}

class SaveAccess : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    const passwd* user = getpwnam(kServerUser);
    const group* filter = getgrnam(kFilterGroup);
    if (!CanRunAsOtherUser() || user == nullptr || filter == nullptr) {
      GTEST_SKIP() << "needs root, setpriv, the user " << kServerUser << " and the group "
                   << kFilterGroup;
    }
    for (char** member = filter->gr_mem; *member != nullptr; ++member) {
      if (std::string(*member) == kServerUser) GTEST_SKIP() << kServerUser << " is in the group";
    }
    uid_ = user->pw_uid;
    userGid_ = user->pw_gid;
    filterGid_ = filter->gr_gid;
    OpenScratchTo(kServerUser);
  }

  // A directory of the scratch directory that the server's user owns, with
  // `mode`, and the configuration file in it owned by `uid`:`gid` with
  // 0640, named in the registry. Answers the file's path.
  std::string FileIn(const std::string& dir, mode_t dirMode, gid_t dirGid, uid_t uid, gid_t gid,
                     mode_t mode = 0640) {
    const std::string directory = PathOf(dir);
    EXPECT_EQ(mkdir(directory.c_str(), 0755), 0);
    EXPECT_EQ(chown(directory.c_str(), uid_, dirGid), 0);
    EXPECT_EQ(chmod(directory.c_str(), dirMode), 0);
    const std::string path = directory + "/redir.cfg";
    WriteWholeFile(path, kOriginal);
    EXPECT_EQ(chown(path.c_str(), uid, gid), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    SetRegistryPath(path);
    return path;
  }

  // Posts a change of the general options, as `user` (empty: as the test).
  std::string PostChange(const std::string& user) {
    Request request;
    request.query = "Action=DoGeneral";
    request.body = "LogFile=%2Fvar%2Flog%2Fnew.log";
    request.user = user;
    return Run(request);
  }

  uid_t uid_ = 0;
  gid_t userGid_ = 0;
  gid_t filterGid_ = 0;
};

TEST_F(SaveAccess, ASaveKeepsOwnerGroupAndMode) {
  // As root, and as the server's user in a set-group-ID directory of the
  // filter's group, which gives the new file that group.
  const struct {
    const char* what;
    const char* user;
    mode_t dirMode;
  } kCases[] = {{"as root", "", 0755}, {"set-group-ID directory", kServerUser, 02775}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string path = FileIn(std::string("d-") + (c.user[0] ? "user" : "root"), c.dirMode,
                                    filterGid_, uid_, filterGid_);
    const Owner before = OwnerOf(path);
    EXPECT_EQ(PostChange(c.user), Page("CFG file saved!"));
    EXPECT_NE(ReadWholeFile(path).find("/var/log/new.log"), std::string::npos);
    EXPECT_TRUE(OwnerOf(path) == before) << std::oct << OwnerOf(path).mode;
  }
}

TEST_F(SaveAccess, ASaveThatCannotKeepTheFilesAccessIsRefused) {
  const std::string user = kServerUser;
  const struct {
    const char* what;
    bool asServer;
    int ownerIs;  // 0: the server's user, 1: root
    bool filterGroup;
    mode_t mode;
    std::string message;
  } kCases[] = {
      {"a group the program's user is not in", true, 0, true, 0640,
       "Error saving CFG file: it belongs to the group adm, which this program (user www-data) "
       "cannot give the new file - make the file's directory set-group-ID with that group, or "
       "add www-data to the group. The file is unchanged."},
      {"another owner", true, 1, false, 0664,
       "Error saving CFG file: it belongs to the user root, and this program (user www-data) "
       "cannot give the new file that owner - make www-data the owner of the file. The file is "
       "unchanged."},
      {"a file nobody may write", false, 0, true, 0444, "Error saving CFG file."},
      {"a file its owner may not write", true, 0, false, 0440, "Error saving CFG file."},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string path =
        FileIn("r" + std::to_string(n++), 0755, userGid_, c.ownerIs == 0 ? uid_ : 0,
               c.filterGroup ? filterGid_ : userGid_, c.mode);
    const Owner before = OwnerOf(path);
    EXPECT_EQ(PostChange(c.asServer ? user : ""), Page(c.message));
    EXPECT_EQ(ReadWholeFile(path), kOriginal);
    EXPECT_TRUE(OwnerOf(path) == before);
  }
}

TEST_F(SaveAccess, AFileWithOtherNamesIsNotSplitFromThem) {
  const std::string path = FileIn("linked", 0755, userGid_, uid_, userGid_);
  const std::string other = PathOf("linked/other-name.cfg");
  ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
  EXPECT_EQ(PostChange(kServerUser),
            Page("Error saving CFG file: it has other names (hard links), which a save would "
                 "leave with the old content - remove the other links. The file is unchanged."));
  EXPECT_EQ(ReadWholeFile(path), kOriginal);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_nlink, 2u);
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
