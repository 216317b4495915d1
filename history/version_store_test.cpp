/*
 * Runs the version store against a real file in a scratch directory and checks what it records,
 * reads back and refuses. Most tests follow one path: write the file, open a store on its path,
 * then save through PrepareSave, BeginSave, a file replacement and FinishSave, in that order. A
 * killed save is played by stopping partway and opening a second store on the same path, which
 * knows only what is on disk. The last test needs no files and checks how settings become limits.
 */
#include "history/version_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace corvane {
namespace {

class VersionStoreTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the X's in place, so the pattern must be a writable array. Each test gets its
  // own directory and so starts with no history.
  void SetUp() override {
    char pattern[] = "/tmp/corvane-history-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/redir.cfg";
  }
  void TearDown() override {
    // After a failed test the directory stays, history included, for inspection.
    if (!HasFailure()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  void Write(const std::string& content) {
    // A save makes a new file, as the configuration's save does.
    const std::string temp = path_ + ".new";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes it;
    // the rename below therefore moves a complete file.
    std::ofstream(temp, std::ios::binary) << content;
    ASSERT_EQ(std::rename(temp.c_str(), path_.c_str()), 0);
  }

  static std::string Text(const VersionContent& content) {
    return std::string(reinterpret_cast<const char*>(content.Data()), content.Size());
  }

  std::string ContentOf(const VersionStore& store, long long number) {
    VersionContent content;
    return store.ReadContent(number, &content) ? Text(content) : "(none)";
  }

  // One save through the store, as the tool makes it.
  long long Save(VersionStore* store, const std::string& content, const char* user) {
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this method must
    // return the version number.
    EXPECT_TRUE(store->PrepareSave());
    VersionInfo info;
    info.SetTexts(user, "192.0.2.1", "DoGeneral", "general options: log file changed");
    EXPECT_TRUE(store->BeginSave(info));
    Write(content);
    return store->FinishSave();
  }

  // The steps of a save up to its intent, as a save that is then killed.
  void BeginSaveByBob(VersionStore* store) {
    ASSERT_TRUE(store->PrepareSave());
    VersionInfo info;
    info.SetTexts("bob", "", "DoAddSite", "site x added");
    ASSERT_TRUE(store->BeginSave(info));
  }

  std::string dir_;
  std::string path_;
};

TEST_F(VersionStoreTest, TheFirstSaveKeepsTheFileBeforeItAsVersionZero) {
  Write("before\n");
  VersionStore store(path_.c_str(), HistoryLimits());
  // The save takes two numbers: PrepareSave keeps "before\n" as 0, then the save itself becomes 1.
  EXPECT_EQ(Save(&store, "after\n", "alice"), 1);
  EXPECT_EQ(store.Count(), 2);
  EXPECT_EQ(ContentOf(store, 0), "before\n");
  EXPECT_EQ(ContentOf(store, 1), "after\n");
  VersionInfo info;
  ASSERT_TRUE(store.Find(1, &info));
  EXPECT_STREQ(info.user, "alice");
  EXPECT_STREQ(info.action, "DoGeneral");
  EXPECT_EQ(store.Before(1), 0);
  EXPECT_EQ(store.Before(0), -1);
  EXPECT_EQ(store.Newest(), 1);
}

TEST_F(VersionStoreTest, TextsWithLineBreaksAndPercentSignsComeBackAsTheyWere) {
  Write("a\n");
  VersionStore store(path_.c_str(), HistoryLimits());
  // Metadata is stored as text lines, so a raw line break here could pass for a field of its own,
  // and "%41" would come back as "A" if it were decoded without its percent sign having been
  // escaped.
  const char* user = "eve\nnumber 99\n%41";
  Save(&store, "b\n", user);
  VersionInfo info;
  ASSERT_TRUE(store.Find(1, &info));
  EXPECT_STREQ(info.user, user);
  EXPECT_EQ(info.number, 1);
}

TEST_F(VersionStoreTest, AnIntentWithoutItsSaveIsVoid) {
  Write("one\n");
  VersionStore store(path_.c_str(), HistoryLimits());
  Save(&store, "two\n", "alice");
  // Killed after the intent, before the file was replaced.
  BeginSaveByBob(&store);
  VersionStore reader(path_.c_str(), HistoryLimits());
  EXPECT_EQ(reader.Newest(), 1);
  EXPECT_EQ(ContentOf(reader, 1), "two\n");
  VersionStore next(path_.c_str(), HistoryLimits());
  // Bob's intent had claimed number 2, but the file never changed, so the number is free again and
  // goes to Carol.
  EXPECT_EQ(Save(&next, "three\n", "carol"), 2);
  VersionInfo recorded;
  ASSERT_TRUE(next.Find(2, &recorded));
  EXPECT_STREQ(recorded.user, "carol");
}

TEST_F(VersionStoreTest, ASaveKilledBeforeItsVersionIsTheFileItselfAndIsWrittenOutNextTime) {
  Write("one\n");
  VersionStore store(path_.c_str(), HistoryLimits());
  Save(&store, "two\n", "alice");
  BeginSaveByBob(&store);
  Write("three\n");  // killed here: no FinishSave
  VersionStore reader(path_.c_str(), HistoryLimits());
  EXPECT_EQ(reader.Newest(), 2);
  EXPECT_EQ(ContentOf(reader, 2), "three\n");
  VersionInfo pending;
  ASSERT_TRUE(reader.Find(2, &pending));
  EXPECT_STREQ(pending.user, "bob");
  // The file is that version, not a change made outside the tool: a
  // reader's tag names it alone.
  EXPECT_TRUE(reader.NewestHoldsFile());
  // The next save writes it out under its own user, then records its own.
  VersionStore next(path_.c_str(), HistoryLimits());
  // PrepareSave first writes Bob's version 2 out, so Carol's save gets 3. From then on the file
  // holds "four\n", and version 2 can no longer be read from it.
  EXPECT_EQ(Save(&next, "four\n", "carol"), 3);
  EXPECT_EQ(ContentOf(next, 2), "three\n");
  EXPECT_EQ(ContentOf(next, 3), "four\n");
  ASSERT_TRUE(next.Find(2, &pending));
  EXPECT_STREQ(pending.user, "bob");
}

TEST_F(VersionStoreTest, ACopyWithTheSameContentIsNoNewVersion) {
  Write("one\n");
  VersionStore store(path_.c_str(), HistoryLimits());
  Save(&store, "two\n", "alice");
  Write("two\n");  // a new file, the same bytes
  // Had the copy counted as an outside change, it would have taken 2 and this save 3. The count
  // below is versions 0, 1 and 2.
  EXPECT_EQ(Save(&store, "three\n", "alice"), 2);
  EXPECT_EQ(store.Count(), 3);
}

// A change made outside the tool is kept at the next save, under the time
// the file was written then, not the time of that save.
TEST_F(VersionStoreTest, AnOutsideChangeIsKeptAtTheTimeTheFileWasWritten) {
  Write("one\n");
  VersionStore store(path_.c_str(), HistoryLimits());
  Save(&store, "two\n", "alice");
  Write("two, by hand\n");
  const long long edited = 1600000000;  // 2020-09-13
  struct timespec times[2] = {{edited, 0}, {edited, 0}};
  // Must follow Write, which makes a new file with the current time. The two entries are access
  // and modification time.
  ASSERT_EQ(utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
  EXPECT_EQ(Save(&store, "three\n", "alice"), 3);
  VersionInfo outside;
  ASSERT_TRUE(store.Find(2, &outside));
  EXPECT_STREQ(outside.action, VersionStore::kOutsideAction);
  EXPECT_EQ(outside.time, edited);
  EXPECT_EQ(ContentOf(store, 2), "two, by hand\n");
  VersionInfo saved;
  ASSERT_TRUE(store.Find(3, &saved));
  EXPECT_GT(saved.time, edited);
}

TEST_F(VersionStoreTest, ADamagedVersionIsNotRead) {
  Write("one\n");
  VersionStore store(path_.c_str(), HistoryLimits());
  Save(&store, "two\n", "alice");
  const std::string version = dir_ + "/.redir.cfg.history/0000000001.version";
  std::ifstream in(version, std::ios::binary);
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string bytes = whole.str();
  // Cutting three bytes off the end shortens the compressed content and leaves the metadata lines
  // at the front alone. The old bytes are already in memory when the file is truncated.
  std::ofstream(version, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() - 3);
  VersionContent content;
  EXPECT_FALSE(store.ReadContent(1, &content));
  EXPECT_FALSE(store.ReadContent(7, &content));
}

TEST(HistoryLimits, ComeFromTheEnvironmentWhenTheyAreWholeNumbers) {
  struct Case {
    const char* versions;
    const char* megabytes;
    int expectedVersions;
    long long expectedBytes;
  };
  const long long kDefaultBytes = HistoryLimits::kDefaultMegabytes * 1024 * 1024;
  // A null leaves the setting unset, while "" sets it to an empty text; both give the default.
  // "-3", "12abc" and the twenty-digit number, too large for a long long, are refused too, but "0"
  // is accepted: no versions, or 0 bytes.
  const Case cases[] = {
      {nullptr, nullptr, 100, kDefaultBytes}, {"5", "1", 5, 1024 * 1024},
      {"0", nullptr, 0, kDefaultBytes},       {"-3", "x", 100, kDefaultBytes},
      {"12abc", "", 100, kDefaultBytes},      {"99999999999999999999", "0", 100, 0},
  };
  for (const Case& c : cases) {
    Settings settings;
    if (c.versions) settings.Set("CORVANE_HISTORY_VERSIONS", c.versions);
    if (c.megabytes) settings.Set("CORVANE_HISTORY_MB", c.megabytes);
    // Refused values print a warning; capturing stderr keeps it out of the test output. Each
    // capture must be ended before the next case starts one.
    testing::internal::CaptureStderr();
    const HistoryLimits limits = HistoryLimits::From(settings);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(limits.versions, c.expectedVersions) << (c.versions ? c.versions : "unset");
    EXPECT_EQ(limits.bytes, c.expectedBytes) << (c.megabytes ? c.megabytes : "unset");
  }
}

}  // namespace
}  // namespace corvane
