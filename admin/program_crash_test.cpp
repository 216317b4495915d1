// The real program killed at random moments of a submit: the configuration
// file is always the file before that submit or the file after it, and the
// next submit neither waits for the killed one's lock nor stumbles over
// what it left behind.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "edit/testing/admin_test_harness.h"
#include "config/testing/config_files.h"
#include "history/version_store.h"

namespace corvane {
namespace testing_admin {
namespace {

constexpr int kKills = 100;

// `config`, a site list, with the site `key` added at its end.
std::string WithSite(const std::string& config, const std::string& key) {
  const std::string end = "} REDIRLIST;\n";
  return config.substr(0, config.size() - end.size()) + testing_files::Site(key) + end;
}

double SecondsNow() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

class ProgramCrash : public AdminTest {
 protected:
  // Starts the program for a submit adding the site `key`, its output
  // thrown away; answers its process id.
  pid_t StartAddSite(const std::string& key) {
    const std::string body = "SiteURL=" + key + "&Port=80&submit=%3E%3E";
    std::vector<std::string> env = {"CORVANE_REGISTRY=" + registry_,
                                    "CORVANE_ALLOWED_HOSTS=admin.test",
                                    std::string("SCRIPT_NAME=") + kScriptName,
                                    "QUERY_STRING=Action=DoAddSite",
                                    "REQUEST_METHOD=POST",
                                    "CONTENT_LENGTH=" + std::to_string(body.size())};
    env = HermeticEnvironment(env);
    std::vector<char*> envp;
    for (std::string& item : env) envp.push_back(&item[0]);
    envp.push_back(nullptr);
    int input[2];
    if (pipe(input) != 0) return -1;
    // The body is small: it fits the pipe before the program reads it.
    if (write(input[1], body.data(), body.size()) != static_cast<ssize_t>(body.size())) return -1;
    close(input[1]);
    pid_t child = fork();
    if (child == 0) {
      dup2(input[0], 0);
      close(input[0]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      char* argv[] = {const_cast<char*>(program_.c_str()), nullptr};
      execve(program_.c_str(), argv, envp.data());
      _exit(127);
    }
    close(input[0]);
    return child;
  }

  std::set<std::string> Entries() const {
    std::set<std::string> names;
    if (DIR* dir = opendir(dir_.c_str())) {
      while (const dirent* entry = readdir(dir)) names.insert(entry->d_name);
      closedir(dir);
    }
    names.erase(".");
    names.erase("..");
    return names;
  }

  // The temporary files of killed saves beside the file.
  std::set<std::string> Leftovers() const {
    std::set<std::string> names;
    for (const std::string& name : Entries()) {
      if (name.rfind(".redir.cfg.corvane-save-", 0) == 0) names.insert(name);
    }
    return names;
  }
};

TEST_F(ProgramCrash, AKilledSubmitLeavesTheFileBeforeOrAfterIt) {
  std::string config = testing_files::SiteList();
  const std::string path = UseConfig(config);

  // One whole submit, to spread the kill points over the time one takes.
  double started = SecondsNow();
  pid_t first = StartAddSite("first.test");
  ASSERT_GT(first, 0);
  int status = 0;
  ASSERT_EQ(waitpid(first, &status, 0), first);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const double runSeconds = SecondsNow() - started;
  config = WithSite(config, "first.test");
  ASSERT_EQ(ReadWholeFile(path), config);

  std::mt19937 random(1215);
  std::uniform_int_distribution<long> delay(0, static_cast<long>(runSeconds * 1e6));
  int added = 0;
  int midSave = 0;
  std::set<std::string> leftovers;
  for (int i = 0; i < kKills; ++i) {
    const std::string key = "site" + std::to_string(i) + ".test";
    pid_t child = StartAddSite(key);
    ASSERT_GT(child, 0);
    usleep(static_cast<useconds_t>(delay(random)));
    kill(child, SIGKILL);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A new leftover: this submit was killed in the middle of its save.
    const std::set<std::string> now = Leftovers();
    for (const std::string& name : now) midSave += leftovers.count(name) == 0 ? 1 : 0;
    leftovers = now;
    const std::string bytes = ReadWholeFile(path);
    // Whatever moment the kill hit, the newest version is the file.
    VersionStore history(path.c_str(), HistoryLimits());
    VersionContent newest;
    ASSERT_TRUE(history.ReadContent(history.Newest(), &newest)) << "after kill " << i;
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(newest.Data()), newest.Size()), bytes)
        << "after kill " << i;
    if (bytes != config) {
      ASSERT_EQ(bytes, WithSite(config, key)) << "after kill " << i;
      config = bytes;
      ++added;
    }
  }
  std::printf("%d submits of %.1f ms killed: %d in the middle of their save, %d after it\n", kKills,
              runSeconds * 1e3, midSave, added);
  // Kills in the middle of a save are rare where start-up takes long (the
  // in-process crash test makes sure of them); kills after it are not.
  EXPECT_GT(added, 0);

  // The next submit goes through and leaves nothing but the file, its lock
  // and its history.
  pid_t last = StartAddSite("last.test");
  ASSERT_GT(last, 0);
  ASSERT_EQ(waitpid(last, &status, 0), last);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadWholeFile(path), WithSite(config, "last.test"));
  VersionStore history(path.c_str(), HistoryLimits());
  VersionInfo newest;
  ASSERT_TRUE(history.Find(history.Newest(), &newest));
  EXPECT_STREQ(newest.summary, "site last.test added");
  VersionContent content;
  ASSERT_TRUE(history.ReadContent(newest.number, &content));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(content.Data()), content.Size()),
            WithSite(config, "last.test"));
  // No intent is left over, and the limit holds.
  EXPECT_FALSE(FileExists(PathOf(".redir.cfg.history/pending")));
  EXPECT_LE(history.Count(), HistoryLimits::kDefaultVersions);
  EXPECT_EQ(Entries(), (std::set<std::string>{".redir.cfg.history", "redir.cfg", "redir.cfg.lock",
                                              "registry"}));
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
