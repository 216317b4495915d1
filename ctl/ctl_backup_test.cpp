// corvanectl backup and restore-backup through the real programs: a
// backup restored where nothing is gives the file, its history, the
// registry's value and the settings back byte for byte; restored where a
// configuration is, it is one new version and the history before it
// stays; anything but a whole backup is refused and changes nothing.
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "ctl/tar_archive.h"
#include "ctl/testing/ctl_test_support.h"

namespace corvane {
namespace testing_ctl {
namespace {

using testing_admin::WriteWholeFile;

constexpr char kStart[] = "{ MAIN:\n    (int)Disable=0\n} MAIN;\n{ REDIRLIST:\n} REDIRLIST;\n";

class CtlBackup : public CtlTest {
 protected:
  void SetUp() override {
    CtlTest::SetUp();
    config_ = UseConfig(kStart);
    settings_ = PathOf("corvane.conf");
    // A settings file that is named must be there: one that cannot be
    // read refuses every change.
    WriteWholeFile(settings_, "# no settings yet\n");
    history_ = PathOf(".redir.cfg.history");
  }

  std::vector<std::string> Env() const { return {"CORVANE_SETTINGS=" + settings_}; }

  void Run(const std::vector<std::string>& args, int status = 0) {
    const Ran ran = Ctl(args, Env());
    ASSERT_EQ(ran.status, status) << ran.out << ran.err;
    last_ = ran;
  }

  // Every stored byte a backup covers, by path.
  std::map<std::string, std::string> Stored() const {
    std::map<std::string, std::string> state;
    for (const std::string& path : {config_, settings_, RegistryValueFile()}) {
      if (testing_admin::FileExists(path)) state[path] = ReadWholeFile(path);
    }
    for (const std::string& name : testing_files::ScratchDir::EntriesOf(history_)) {
      state[history_ + "/" + name] = ReadWholeFile(history_ + "/" + name);
    }
    return state;
  }

  std::string config_;
  std::string settings_;
  std::string history_;
  Ran last_;
};

TEST_F(CtlBackup, RestoredWhereNothingIsItGivesEveryFileBackByteForByte) {
  Run({"add-site", "a.test"});
  Run({"add-site", "b.test", "--port", "8080"});
  WriteWholeFile(settings_, "CORVANE_HISTORY_VERSIONS=50\n");
  chmod(config_.c_str(), 0640);
  const std::string backup = PathOf("backup.tar");
  Run({"backup", backup});
  EXPECT_EQ(last_.out, "Backup written to " + backup + ": the configuration file " + config_ +
                           ", 3 files of its history, the registry's value, the settings file " +
                           settings_ + ".\n");
  struct stat info;
  ASSERT_EQ(stat(backup.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::map<std::string, std::string> before = Stored();
  ASSERT_EQ(before.size(), 6u);

  // A new machine: an empty registry, no file, no history, no settings.
  testing_admin::RemoveTree(registry_);
  testing_admin::RemoveTree(history_);
  unlink(config_.c_str());
  unlink((config_ + ".lock").c_str());
  unlink(settings_.c_str());
  Run({"restore-backup", backup});
  EXPECT_EQ(last_.out, "Restored from " + backup + ": the configuration file " + config_ +
                           " and 3 files of its history, and the registry's value names it.\n"
                           "The settings file " +
                           settings_ + " is back.\n");
  EXPECT_EQ(Stored(), before);
  ASSERT_EQ(stat(config_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // The tool reads it as it was: the same history.
  EXPECT_EQ(Api("history")["total"].GetInt(), 3);
  EXPECT_EQ(std::string(Api("history/2")["summary"].GetString()), "site b.test|8080 added");
}

TEST_F(CtlBackup, RestoredWhereAConfigurationIsItComesBackAsOneNewVersion) {
  Run({"add-site", "a.test"});
  WriteWholeFile(settings_, "X=1\n");
  const std::string backup = PathOf("backup.tar");
  Run({"backup", backup});
  const std::string backedUp = ReadWholeFile(config_);
  Run({"add-site", "later.test"});
  Run({"remove-site", "a.test"});
  WriteWholeFile(settings_, "X=2\n");
  const std::map<std::string, std::string> before = Stored();

  Run({"restore-backup", backup});
  EXPECT_NE(last_.out.find(config_ + " is in use: the backup's configuration comes back as a new "
                                     "version, its own history stays.\n"),
            std::string::npos)
      << last_.out;
  EXPECT_NE(last_.out.find("recorded as version 4"), std::string::npos) << last_.out;
  EXPECT_NE(
      last_.out.find("The settings file " + settings_ + " stays as it is; the backup's differs"),
      std::string::npos)
      << last_.out;
  EXPECT_EQ(ReadWholeFile(config_), backedUp);
  EXPECT_EQ(ReadWholeFile(settings_), "X=2\n");
  // Every version before it stays byte for byte; one more records it.
  const std::map<std::string, std::string> after = Stored();
  for (const auto& entry : before) {
    if (entry.first.find(".history/") != std::string::npos) {
      EXPECT_EQ(after.at(entry.first), entry.second) << entry.first;
    }
  }
  EXPECT_EQ(Api("history")["total"].GetInt(), 5);
  EXPECT_EQ(std::string(Api("history/4")["user"].GetString()), InvokingUserName());
}

TEST_F(CtlBackup, AnythingButAWholeBackupIsRefusedAndChangesNothing) {
  Run({"add-site", "a.test"});
  const std::string good = PathOf("good.tar");
  Run({"backup", good});
  const std::string whole = ReadWholeFile(good);
  std::string outside;
  ASSERT_TRUE(WriteTar({{"corvane-backup/manifest", "corvane-backup 1\n"},
                        {"corvane-backup/config", kStart},
                        {"corvane-backup/history/../../evil", "x"}},
                       &outside));
  std::string noManifest;
  ASSERT_TRUE(WriteTar({{"corvane-backup/config", kStart}}, &noManifest));
  std::string badSum = whole;
  badSum[10] = 'X';
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"not an archive", std::string(2048, 'x'), "a header's checksum does not match"},
      {"cut short", whole.substr(0, whole.size() - 1500), "a member is cut short: "},
      {"a damaged header", badSum, "a header's checksum does not match"},
      {"a name that leaves the history", outside,
       "it holds a member a backup does not have: corvane-backup/history/../../evil"},
      {"no manifest", noManifest, "it has no manifest of this tool's backup"},
  };
  const std::map<std::string, std::string> before = Stored();
  for (const Case& c : cases) {
    const std::string file = PathOf("bad.tar");
    WriteWholeFile(file, c.bytes);
    Run({"restore-backup", file}, 1);
    EXPECT_NE(last_.err.find(file + " is not a backup of this tool: " + c.reason),
              std::string::npos)
        << c.what << ": " << last_.err;
    EXPECT_NE(last_.err.find("; nothing was restored"), std::string::npos) << c.what;
    EXPECT_EQ(Stored(), before) << c.what;
    EXPECT_FALSE(testing_admin::FileExists(PathOf("evil"))) << c.what;
  }
  // Roles bind a backup as they bind the API: a user the roles file does
  // not name gets none, and only an administrator puts one back whole.
  const std::string roles = PathOf("roles");
  WriteWholeFile(roles, "admin chief\nviewer reader\n");
  const Ran stranger =
      Ctl({"backup", PathOf("stranger.tar")}, {"CORVANE_ROLES=" + roles, "SUDO_USER=stranger"});
  EXPECT_EQ(stranger.status, 1) << stranger.err;
  EXPECT_FALSE(testing_admin::FileExists(PathOf("stranger.tar")));
  const Ran reader =
      Ctl({"backup", PathOf("reader.tar")}, {"CORVANE_ROLES=" + roles, "SUDO_USER=reader"});
  EXPECT_EQ(reader.status, 0) << reader.err;
  testing_admin::RemoveTree(registry_);
  testing_admin::RemoveTree(history_);
  unlink(config_.c_str());
  const Ran restore = Ctl({"restore-backup", good}, {"CORVANE_ROLES=" + roles, "SUDO_USER=reader"});
  EXPECT_EQ(restore.status, 1);
  EXPECT_EQ(restore.err,
            "corvanectl: putting a whole backup back sets the registry's value and the whole "
            "file, an administrator's change; your role is viewer; nothing was restored\n");
  EXPECT_FALSE(testing_admin::FileExists(config_));
  EXPECT_FALSE(testing_admin::FileExists(RegistryValueFile()));
  // Without a configuration named there is nothing to back up.
  testing_admin::RemoveTree(registry_);
  Run({"backup", PathOf("none.tar")}, 1);
  EXPECT_EQ(last_.err,
            "corvanectl: the registry names no configuration file, so there is nothing to back "
            "up (--config PATH names one)\n");
  EXPECT_FALSE(testing_admin::FileExists(PathOf("none.tar")));
}

}  // namespace
}  // namespace testing_ctl
}  // namespace corvane
