// A save killed at any moment: the configuration file is always the whole
// old tree or the whole new one, byte for byte, and what the killed saves
// leave behind neither stops the next save nor outlives the next submit.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "edit/config_lock.h"
#include "archive/testing/test_files.h"
#include "config/placeholders.h"
#include "config/section.h"

namespace corvane {
namespace {

using testing_files::ReadWholeFile;
using testing_files::ScratchDir;
using testing_files::WriteWholeFile;

constexpr int kKills = 150;

// A configuration of the filter's shape with `sites` sites of two mirrors
// each; `variant` changes every value, so two variants differ throughout.
void FillTree(Section& root, int sites, int variant) {
  Section* main = root.FindOrCreateSection("MAIN");
  main->SetInt("Disable", variant);
  main->SetString("Log", variant ? "/var/log/new.log" : "/var/log/old.log");
  Section* list = root.FindOrCreateSection("REDIRLIST");
  for (int s = 0; s < sites; ++s) {
    std::string key = "site" + std::to_string(s) + ".test";
    Section* site = list->FindOrCreateSection(key.c_str());
    site->SetInt("Disable", variant);
    for (int m = 0; m < 2; ++m) {
      std::string mirrorKey = "m" + std::to_string(m) + "." + key + "|8080";
      Section* mirror = site->FindOrCreateSection(mirrorKey.c_str());
      mirror->SetInt("Disable", 0);
      mirror->SetInt("Weight", s * 2 + m + variant * 1000);
      mirror->SetInt("Responding", 1);
    }
  }
}

double SecondsNow() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// How long a save takes as the killed children make it: in a fresh fork,
// whose first writes fault in copies of the parent's pages, which can take
// several times a save of the parent (under a sanitizer, on a busy
// machine). The longest of a few, so that the kills reach past a rename.
double ForkedSaveSeconds(Section& tree) {
  double longest = 0;
  for (int i = 0; i < 3; ++i) {
    const double started = SecondsNow();
    const pid_t child = fork();
    if (child < 0) return 0;
    if (child == 0) _exit(tree.Save() == 1 ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    longest = std::max(longest, SecondsNow() - started);
  }
  return longest;
}

// Files beside the configuration other than itself and its lock file.
std::vector<std::string> Leftovers(const ScratchDir& dir) {
  std::vector<std::string> names = dir.Entries();
  names.erase(
      std::remove_if(names.begin(), names.end(),
                     [](const std::string& n) { return n == "a.cfg" || n == "a.cfg.lock"; }),
      names.end());
  return names;
}

TEST(ConfigCrash, ASaveKilledAnywhereLeavesTheOldOrTheNewFileWhole) {
  BuildConfigPlaceholders();
  ScratchDir dir;
  const std::string path = dir.File("a.cfg");
  Section oldTree(kBoundToFile, path.c_str(), 1);
  Section newTree(kBoundToFile, path.c_str(), 1);
  FillTree(oldTree, 400, 0);
  FillTree(newTree, 400, 1);
  ASSERT_EQ(newTree.Save(), 1);
  const std::string newBytes = ReadWholeFile(path);
  double started = SecondsNow();
  ASSERT_EQ(oldTree.Save(), 1);
  const double saveSeconds = std::max(SecondsNow() - started, ForkedSaveSeconds(oldTree));
  const std::string oldBytes = ReadWholeFile(path);
  ASSERT_NE(oldBytes, newBytes);

  // Kill points spread over about two saves of the child, from the
  // moment it starts.
  std::mt19937 random(20261215);
  std::uniform_int_distribution<long> delay(0, static_cast<long>(saveSeconds * 2e6) + 100);
  int changed = 0;
  int unchanged = 0;
  bool fileIsNew = false;
  for (int i = 0; i < kKills; ++i) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Saves as a submit does, first the tree the file does not hold, then
      // the two in turn.
      for (bool saveNew = !fileIsNew;; saveNew = !saveNew) (saveNew ? newTree : oldTree).Save();
    }
    usleep(static_cast<useconds_t>(delay(random)));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string bytes = ReadWholeFile(path);
    if (bytes != newBytes) {
      ASSERT_EQ(bytes, oldBytes) << "after kill " << i;
    }
    ++((bytes == newBytes) != fileIsNew ? changed : unchanged);
    fileIsNew = bytes == newBytes;
  }
  // Kills must have come before, during and after saves, or the test
  // proves little: a kill during a save leaves its temporary file over.
  const std::vector<std::string> leftovers = Leftovers(dir);
  EXPECT_GT(leftovers.size(), 0u);
  EXPECT_GT(changed, 0);
  EXPECT_GT(unchanged, 0);
  std::printf(
      "%d kills within saves of %.1f ms: %d changed the file, %d left it, "
      "%zu temporary files left over\n",
      kKills, saveSeconds * 1e3, changed, unchanged, leftovers.size());

  // The leftovers do not stop the next save, and the file reads back.
  Section& next = fileIsNew ? oldTree : newTree;
  ASSERT_EQ(next.Save(), 1);
  const std::string& nextBytes = fileIsNew ? oldBytes : newBytes;
  EXPECT_EQ(ReadWholeFile(path), nextBytes);
  // Read into a tree and written again, it gives the same bytes.
  WriteWholeFile(dir.File("check.cfg"), nextBytes);
  Section reread(kBoundToFile, dir.File("check.cfg").c_str(), 1);
  ASSERT_EQ(reread.Load(), 1);
  ASSERT_EQ(reread.Save(), 1);
  EXPECT_EQ(ReadWholeFile(dir.File("check.cfg")), nextBytes);
  // The next submit, holding the lock alone, clears them away.
  ConfigLock lock;
  ASSERT_EQ(lock.Acquire(path.c_str(), true), 1);
  EXPECT_EQ(Leftovers(dir), std::vector<std::string>{"check.cfg"});
}

}  // namespace
}  // namespace corvane
