/*
 * Tests the configuration lock against real files in scratch directories: where the lock file
 * sits, who may hold it together, what a refused caller is told, and which leftovers an exclusive
 * holder removes. Contention is made in two ways, by two lock objects in one process and by a
 * forked holder that can exit or be killed. Tests that expect a refusal use the fixture with the
 * short wait, while those that wait for another process keep the normal limit.
 */
#include "edit/config_lock.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "edit/messages.h"
#include "archive/testing/test_files.h"
#include "base/text_functions.h"

namespace corvane {
namespace {

using testing_files::FileExists;
using testing_files::ScratchDir;
using testing_files::WriteWholeFile;
using State = ConfigLock::State;

// Keeps the tests from waiting the full limit for a lock they hold.
class ConfigLockWithShortWait : public ::testing::Test {
 protected:
  void SetUp() override { ConfigLock::SetWaitLimitForTesting(50); }
  // The limit is shared by the whole process, so it must be reset or later tests would run with 50
  // ms too.
  void TearDown() override { ConfigLock::SetWaitLimitForTesting(-1); }
};

// Frees the heap text and turns null into "(null)", so that a failure can be compared like any
// other path.
std::string LockPath(const std::string& config) {
  char* path = ConfigLock::LockPathFor(config.c_str());
  std::string text = path != nullptr ? path : "(null)";
  ReleaseText(path);
  return text;
}

TEST(ConfigLockPath, SitsBesideTheFileThePathNames) {
  ScratchDir dir;
  EXPECT_EQ(LockPath(dir.File("a.cfg")), dir.File("a.cfg.lock"));
  EXPECT_EQ(LockPath("a.cfg"), "a.cfg.lock");
  ASSERT_EQ(mkdir(dir.File("real").c_str(), 0755), 0);
  ASSERT_EQ(symlink("real/a.cfg", dir.File("link.cfg").c_str()), 0);
  // Through a link, even one whose file does not exist yet.
  EXPECT_EQ(LockPath(dir.File("link.cfg")), dir.File("real/a.cfg.lock"));
  // A link to itself never leads to a file, so there is no place to put a lock beside.
  ASSERT_EQ(symlink("loop.cfg", dir.File("loop.cfg").c_str()), 0);
  EXPECT_EQ(LockPath(dir.File("loop.cfg")), "(null)");
  EXPECT_EQ(LockPath(""), "(null)");
  // Called directly, since a std::string cannot be made from null.
  EXPECT_EQ(ConfigLock::LockPathFor(nullptr), nullptr);
}

TEST_F(ConfigLockWithShortWait, SharedLocksGoTogetherAndAnExclusiveOneGoesAlone) {
  ScratchDir dir;
  const std::string config = dir.File("a.cfg");
  struct Case {
    bool firstExclusive;
    bool secondExclusive;
    State second;
  };
  const Case cases[] = {
      {false, false, State::kHeld},
      {false, true, State::kBusy},
      {true, false, State::kBusy},
      {true, true, State::kBusy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.firstExclusive) + " then " + std::to_string(c.secondExclusive));
    // flock ties a lock to the open file, not to the process. Each object opens the lock file for
    // itself, so the two compete here as two requests would.
    ConfigLock first;
    ConfigLock second;
    ASSERT_EQ(first.Acquire(config.c_str(), c.firstExclusive), 1);
    EXPECT_EQ(first.HoldsExclusive(), c.firstExclusive);
    // Acquire answers 1 or 0, which compares equal to the bool: only shared after shared expects
    // 1.
    EXPECT_EQ(second.Acquire(config.c_str(), c.secondExclusive), c.second == State::kHeld);
    EXPECT_EQ(second.GetState(), c.second);
    // Once the first lets go, the second gets it.
    first.Release();
    // In the first case the second object still holds its lock; Acquire lets go of that before it
    // locks again.
    EXPECT_EQ(second.Acquire(config.c_str(), c.secondExclusive), 1);
    EXPECT_EQ(second.HoldsExclusive(), c.secondExclusive);
  }
}

TEST_F(ConfigLockWithShortWait, TheLockFileStaysAfterRelease) {
  ScratchDir dir;
  const std::string config = dir.File("a.cfg");
  {
    ConfigLock lock;
    ASSERT_EQ(lock.Acquire(config.c_str(), true), 1);
    EXPECT_TRUE(FileExists(dir.File("a.cfg.lock")));
  }
  // The configuration file itself is not in the list: locking neither needs nor creates it.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.cfg.lock"});
  // The destructor let go: the lock can be had again.
  ConfigLock again;
  EXPECT_EQ(again.Acquire(config.c_str(), true), 1);
}

TEST_F(ConfigLockWithShortWait, ALockFileThatCannotBeOpenedLeavesTheLockUnavailable) {
  ScratchDir dir;
  const std::string config = dir.File("a.cfg");
  // A link to itself can be neither opened nor created.
  ASSERT_EQ(symlink("a.cfg.lock", dir.File("a.cfg.lock").c_str()), 0);
  // The read-only second try at opening fails on the loop as well, so shared and exclusive end
  // alike.
  for (bool exclusive : {false, true}) {
    ConfigLock lock;
    EXPECT_EQ(lock.Acquire(config.c_str(), exclusive), 0);
    EXPECT_EQ(lock.GetState(), State::kUnavailable);
    EXPECT_STREQ(lock.RefusalOfChange(), kMsgConfigNotLockable);
  }
  // A missing lock file can be created, but not the directory it belongs in.
  ConfigLock missingDirectory;
  EXPECT_EQ(missingDirectory.Acquire(dir.File("none/a.cfg").c_str(), true), 0);
  EXPECT_EQ(missingDirectory.GetState(), State::kUnavailable);
}

TEST_F(ConfigLockWithShortWait, OnlyTheExclusiveHolderMayChangeTheFile) {
  ScratchDir dir;
  const std::string config = dir.File("a.cfg");
  ConfigLock notTried;
  // Only a busy lock has a message of its own; not tried, held shared and unavailable share the
  // other one.
  EXPECT_STREQ(notTried.RefusalOfChange(), kMsgConfigNotLockable);
  ConfigLock shared;
  ASSERT_EQ(shared.Acquire(config.c_str(), false), 1);
  EXPECT_STREQ(shared.RefusalOfChange(), kMsgConfigNotLockable);
  ConfigLock busy;
  // The shared holder above is enough to keep an exclusive request out for the whole 50 ms.
  EXPECT_EQ(busy.Acquire(config.c_str(), true), 0);
  EXPECT_STREQ(busy.RefusalOfChange(), kMsgConfigBusy);
  shared.Release();
  ConfigLock exclusive;
  ASSERT_EQ(exclusive.Acquire(config.c_str(), true), 1);
  EXPECT_EQ(exclusive.RefusalOfChange(), nullptr);
}

// Forks a process that takes the exclusive lock of `config`, then holds it
// for `holdMicroseconds` and exits (or, when negative, until it is killed);
// answers its id once it holds the lock, or -1.
pid_t StartExclusiveHolder(const std::string& config, int holdMicroseconds) {
  // The pipe carries one byte from the child, '1' once the lock is held, so the caller need not
  // guess with a sleep when the holder is ready.
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    ConfigLock held;
    char byte = held.Acquire(config.c_str(), true) ? '1' : '0';
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    // A negative hold sleeps here until a signal comes; SIGKILL ends the process without returning
    // from pause.
    if (holdMicroseconds < 0) pause();
    usleep(static_cast<useconds_t>(holdMicroseconds));
    _exit(0);  // the kernel drops the lock with the process
  }
  // With the parent's writing end closed, read meets the end of the pipe when the child dies
  // without a word, instead of blocking forever.
  close(ready[1]);
  char byte = 0;
  const bool holds = child > 0 && read(ready[0], &byte, 1) == 1 && byte == '1';
  close(ready[0]);
  return holds ? child : -1;
}

// The holder keeps the lock for 200 ms, far below the default limit of 5000 ms, so the waiter has
// to get it by polling.
TEST(ConfigLock, WaitsForAHolderThatLetsGoWithinTheLimit) {
  ScratchDir dir;
  const std::string config = dir.File("a.cfg");
  const pid_t child = StartExclusiveHolder(config, 200 * 1000);
  ASSERT_GT(child, 0);
  ConfigLock waiter;
  EXPECT_EQ(waiter.Acquire(config.c_str(), true), 1);
  int status = 0;
  waitpid(child, &status, 0);
  // Status 0 shows that the holder ran to its planned end, and was not cut short by a failed write
  // (2) or a signal.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ConfigLock, AKilledHolderBlocksNobody) {
  ScratchDir dir;
  const std::string config = dir.File("a.cfg");
  const pid_t child = StartExclusiveHolder(config, -1);
  ASSERT_GT(child, 0);
  kill(child, SIGKILL);
  // Once the child is reaped its descriptors are closed, so the lock is surely free before the
  // next try.
  waitpid(child, nullptr, 0);
  ConfigLock next;
  EXPECT_EQ(next.Acquire(config.c_str(), true), 1);
}

TEST_F(ConfigLockWithShortWait, TheExclusiveHolderClearsOnlyLeftoversOfKilledSaves) {
  ScratchDir dir;
  const std::string config = dir.File("a.cfg");
  WriteWholeFile(config, "x");
  // The pattern is a dot, the file's name, ".corvane-save-" and exactly six letters or digits.
  // Each name in `others` breaks it in one place.
  const std::vector<std::string> leftovers = {".a.cfg.corvane-save-AbC123",
                                              ".a.cfg.corvane-save-000000"};
  const std::vector<std::string> others = {
      ".a.cfg.backup1",               // someone's own file
      ".a.cfg.corvane-save-AbC12",    // too short for the pattern
      ".a.cfg.corvane-save-AbC1234",  // too long
      ".a.cfg.corvane-save-AbC_12",   // not a letter or digit
      ".b.cfg.corvane-save-AbC123",   // another file's
      "a.cfg.corvane-save-AbC123",    // not hidden
  };
  for (const std::string& name : leftovers) WriteWholeFile(dir.File(name), "half");
  for (const std::string& name : others) WriteWholeFile(dir.File(name), "mine");
  // This directory and the link below fit the pattern by name, but are not regular files and must
  // survive.
  ASSERT_EQ(mkdir(dir.File(".a.cfg.corvane-save-Dir123").c_str(), 0755), 0);
  ASSERT_EQ(symlink("a.cfg", dir.File(".a.cfg.corvane-save-Lnk123").c_str()), 0);
  {
    // A shared holder may not clear anything. The block's end releases it, or the exclusive lock
    // below would be refused.
    ConfigLock shared;
    ASSERT_EQ(shared.Acquire(config.c_str(), false), 1);
    for (const std::string& name : leftovers) EXPECT_TRUE(FileExists(dir.File(name))) << name;
  }
  ConfigLock exclusive;
  ASSERT_EQ(exclusive.Acquire(config.c_str(), true), 1);
  for (const std::string& name : leftovers) EXPECT_FALSE(FileExists(dir.File(name))) << name;
  for (const std::string& name : others) EXPECT_TRUE(FileExists(dir.File(name))) << name;
  EXPECT_TRUE(FileExists(dir.File(".a.cfg.corvane-save-Dir123")));
  EXPECT_TRUE(FileExists(dir.File(".a.cfg.corvane-save-Lnk123")));
  EXPECT_TRUE(FileExists(config));
}

}  // namespace
}  // namespace corvane
