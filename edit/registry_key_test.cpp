/*
 * Drives RegistryKey through its public calls and compares the answers with the files and
 * directories found on disk. The fixture makes a fresh temporary registry and puts its path in
 * gRegistry; Store and Read each open their own short-lived key there, so a value passes between
 * them only through the file system. FileBytes, PutFile, Exists and Entries go round the class, to
 * check what it wrote or to plant content it did not write. Because a key borrows the registry's
 * path, a test that moves gRegistry does so before it constructs a key.
 */
#include "edit/registry_key.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "archive/testing/test_files.h"
#include "base/text_functions.h"

namespace corvane {
namespace {

const char kKeyPath[] = "Software\\Vantoq soft\\Corvane";
const char kValue[] = "Configuration file";

// The registry directory the test's keys are opened in.
std::string gRegistry;

// Each test gets its own registry directory.
class RegistryKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/corvane-registry-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    gRegistry = root_;
    keyDir_ = root_ + "/HKEY_LOCAL_MACHINE/Software/Vantoq soft/Corvane";
  }
  void TearDown() override {
    gRegistry.clear();
    testing_files::RemoveTree(root_);
  }

  static std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  static void PutFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
  }
  static std::set<std::string> Entries(const std::string& dir) {
    std::set<std::string> names;
    // A directory that cannot be opened gives the same empty set as one without entries, so an
    // empty answer alone does not prove that the directory exists.
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
          names.insert(e->d_name);
      }
      closedir(d);
    }
    return names;
  }
  // Stores `text` under the key, through a key opened for writing.
  static int Store(const char* name, const char* text) {
    RegistryKey key(gRegistry.c_str());
    if (!key.Open(1, RegistryRoot::kLocalMachine, kKeyPath)) return 0;
    // The result is SetStringValue's own, so 0 from Store means that either the open or the store
    // failed.
    return key.SetStringValue(name, text);
  }
  // The value read through a key opened for reading; "(null)" when none.
  static std::string Read(const char* name) {
    RegistryKey key(gRegistry.c_str());
    // The result of the open can be ignored: on a key that is not open ReadValue answers null,
    // which ends as "(null)" just like a missing value.
    key.OpenForRead(RegistryRoot::kLocalMachine, kKeyPath);
    char* data = key.ReadValue(name);
    const std::string text = data != nullptr ? std::string(data) : "(null)";
    ReleaseText(data);
    return text;
  }

  std::string root_;
  std::string keyDir_;
};

TEST_F(RegistryKeyTest, OpenForReadOfMissingKeyCreatesNothing) {
  RegistryKey key(gRegistry.c_str());
  EXPECT_EQ(key.OpenForRead(RegistryRoot::kLocalMachine, kKeyPath), 0);
  EXPECT_FALSE(key.IsOpen());
  EXPECT_EQ(key.ReadValue(kValue), nullptr);
  EXPECT_EQ(key.Open(0, RegistryRoot::kLocalMachine, kKeyPath), 0);
  // Checks the top of the registry, so even the directory of the root key must not have been made
  // by the two failed opens.
  EXPECT_TRUE(Entries(root_).empty());
  EXPECT_EQ(key.Close(), 0);
}

TEST_F(RegistryKeyTest, OpenForWritingCreatesEveryLevel) {
  RegistryKey key(gRegistry.c_str());
  EXPECT_NE(key.Open(1, RegistryRoot::kLocalMachine, kKeyPath), 0);
  EXPECT_TRUE(key.IsOpen());
  EXPECT_EQ(std::string(key.Directory()), keyDir_);
  struct stat info;
  ASSERT_EQ(stat(keyDir_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(key.Close(), 1);
  EXPECT_FALSE(key.IsOpen());
}

TEST_F(RegistryKeyTest, RegistryDirectoryItselfIsCreated) {
  const std::string deeper = root_ + "/not/yet";
  // Set before the key is constructed, since the key keeps only a pointer to this text. The new
  // place lies under root_, so TearDown removes it too.
  gRegistry = deeper;
  RegistryKey key(gRegistry.c_str());
  EXPECT_NE(key.Open(1, RegistryRoot::kLocalMachine, kKeyPath), 0);
  EXPECT_TRUE(Exists(deeper + "/HKEY_LOCAL_MACHINE/Software/Vantoq soft/Corvane"));
}

TEST_F(RegistryKeyTest, ValueAbsentPresentAndEmpty) {
  // Another value is stored first so that the key exists; the "(null)" that follows then comes
  // from the missing value and not from a failed open.
  ASSERT_EQ(Store("Other", "x"), 1);
  EXPECT_EQ(Read(kValue), "(null)");
  ASSERT_EQ(Store(kValue, "/etc/corvane/redirect.cfg"), 1);
  EXPECT_EQ(Read(kValue), "/etc/corvane/redirect.cfg");
  ASSERT_EQ(Store(kValue, ""), 1);
  EXPECT_EQ(Read(kValue), "");
  // An empty string is one zero byte on disk, which keeps its size at 1 and so apart from the 0
  // that stands for no value.
  EXPECT_EQ(FileBytes(keyDir_ + "/" + kValue), std::string(1, '\0'));
  ASSERT_EQ(Store(kValue, nullptr), 1);
  EXPECT_EQ(Read(kValue), "");
}

TEST_F(RegistryKeyTest, StoredStringKeepsItsTerminatingZero) {
  ASSERT_EQ(Store(kValue, "abc"), 1);
  // The length is given because the constructor would otherwise stop at the zero byte and compare
  // only three characters.
  EXPECT_EQ(FileBytes(keyDir_ + "/" + kValue), std::string("abc\0", 4));
  RegistryKey key(gRegistry.c_str());
  ASSERT_NE(key.OpenForRead(RegistryRoot::kLocalMachine, kKeyPath), 0);
  EXPECT_EQ(key.QueryValueSize(kValue), 4u);
  // The filler shows how far a copy reaches: "abc" and its zero take bytes 0 to 3, so byte 4 must
  // still be "z" after the successful call.
  char buffer[8] = "zzzzzzz";
  EXPECT_EQ(key.QueryValue(kValue, buffer, 3), 0u);  // too small
  EXPECT_EQ(key.QueryValue(kValue, buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 5), std::string("abc\0z", 5));
}

TEST_F(RegistryKeyTest, ValueFilesWrittenByHand) {
  // Storing any value creates the key's directory, without which PutFile could not place its
  // files.
  ASSERT_EQ(Store("seed", "x"), 1);
  const struct {
    std::string bytes;
    unsigned size;
    std::string text;
  } cases[] = {
      {"abc", 4, "abc"},  // no zero byte: content plus one
      {"", 1, ""},
      {"abc\n", 5, "abc\n"},
      {std::string("ab\0cd", 5), 5, "ab"},  // as stored
  };
  for (const auto& c : cases) {
    PutFile(keyDir_ + "/" + kValue, c.bytes);
    RegistryKey key(gRegistry.c_str());
    ASSERT_NE(key.OpenForRead(RegistryRoot::kLocalMachine, kKeyPath), 0);
    // The size counts a zero byte only where one had to be added: "abc" gives 3 + 1 = 4, while
    // "ab\0cd" already holds one and stays at 5.
    EXPECT_EQ(key.QueryValueSize(kValue), c.size);
    EXPECT_EQ(Read(kValue), c.text);
  }
}

TEST_F(RegistryKeyTest, WriteRefusedWhenAPathLevelIsAFile) {
  ASSERT_EQ(mkdir((root_ + "/HKEY_LOCAL_MACHINE").c_str(), 0755), 0);
  // A plain file stands where the second level must be a directory, so the open fails after the
  // root's level was found.
  PutFile(root_ + "/HKEY_LOCAL_MACHINE/Software", "not a key");
  RegistryKey key(gRegistry.c_str());
  EXPECT_EQ(key.Open(1, RegistryRoot::kLocalMachine, kKeyPath), 0);
  EXPECT_FALSE(key.IsOpen());
  EXPECT_EQ(key.SetStringValue(kValue, "x"), 0);
  EXPECT_EQ(Store(kValue, "x"), 0);
}

TEST_F(RegistryKeyTest, WriteRefusedWhenTheRegistryIsAFile) {
  const std::string file = root_ + "/file";
  PutFile(file, "x");
  gRegistry = file;
  EXPECT_EQ(Store(kValue, "x"), 0);
}

TEST_F(RegistryKeyTest, ReadOnlyKeyRefusesToStore) {
  ASSERT_EQ(Store(kValue, "old"), 1);
  RegistryKey key(gRegistry.c_str());
  ASSERT_NE(key.OpenForRead(RegistryRoot::kLocalMachine, kKeyPath), 0);
  EXPECT_EQ(key.SetStringValue(kValue, "new"), 0);
  EXPECT_EQ(Read(kValue), "old");
  RegistryKey closed(gRegistry.c_str());
  EXPECT_EQ(closed.SetStringValue(kValue, "new"), 0);
  EXPECT_EQ(closed.QueryValueSize(kValue), 0u);
}

TEST_F(RegistryKeyTest, StoreReplacesWholeAndLeavesNoTemporaryFile) {
  // The first text is the longer one, so a store that overwrote the file in place without
  // shortening it would leave a tail behind the 6 bytes expected below.
  ASSERT_EQ(Store(kValue, "a much longer first text"), 1);
  ASSERT_EQ(Store(kValue, "short"), 1);
  EXPECT_EQ(FileBytes(keyDir_ + "/" + kValue), std::string("short\0", 6));
  EXPECT_EQ(Entries(keyDir_), std::set<std::string>{kValue});
}

TEST_F(RegistryKeyTest, NamesThatWouldLeaveTheRegistryAreRefused) {
  RegistryKey key(gRegistry.c_str());
  ASSERT_NE(key.Open(1, RegistryRoot::kLocalMachine, kKeyPath), 0);
  // The null needs its cast: a bare nullptr has a type of its own, and the element type of the
  // braced list could then not be deduced.
  for (const char* name :
       {"..", ".", "a/b", "../x", ".hidden", "", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(key.SetStringValue(name, "x"), 0) << (name ? name : "(null)");
    EXPECT_EQ(key.ReadValue(name), nullptr) << (name ? name : "(null)");
  }
  // Taken literally, the first path would climb from HKEY_LOCAL_MACHINE/Software two levels up and
  // make "x" beside the root. The last would stay inside the registry and is refused all the same.
  for (const char* path : {"Software\\..\\..\\x", "..", "Software\\.", "a/b\\c", "x\\..\\y"}) {
    RegistryKey other(gRegistry.c_str());
    EXPECT_EQ(other.Open(1, RegistryRoot::kLocalMachine, path), 0) << path;
    EXPECT_EQ(other.OpenForRead(RegistryRoot::kLocalMachine, path), 0) << path;
  }
  EXPECT_EQ(Entries(root_), std::set<std::string>{"HKEY_LOCAL_MACHINE"});
  // No "x" or "a" may appear here, so a path with a bad element must be refused before its first
  // levels are created.
  EXPECT_EQ(Entries(root_ + "/HKEY_LOCAL_MACHINE"), std::set<std::string>{"Software"});
}

TEST_F(RegistryKeyTest, EmptyPathElementsAreSkipped) {
  ASSERT_EQ(Store(kValue, "v"), 1);
  RegistryKey key(gRegistry.c_str());
  // A leading, a doubled and a trailing separator each make an empty element; the directory must
  // come out the same as for kKeyPath.
  ASSERT_NE(key.OpenForRead(RegistryRoot::kLocalMachine, "\\Software\\\\Vantoq soft\\Corvane\\"),
            0);
  EXPECT_EQ(std::string(key.Directory()), keyDir_);
}

TEST_F(RegistryKeyTest, ADirectoryIsASubkeyNotAValue) {
  ASSERT_EQ(Store("seed", "x"), 1);
  ASSERT_EQ(mkdir((keyDir_ + "/" + kValue).c_str(), 0755), 0);
  EXPECT_EQ(Read(kValue), "(null)");
}

TEST_F(RegistryKeyTest, InformationComesFromTheDirectory) {
  ASSERT_EQ(Store("a", "12345"), 1);
  ASSERT_EQ(Store("longer name", ""), 1);
  ASSERT_EQ(mkdir((keyDir_ + "/Sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((keyDir_ + "/Second sub").c_str(), 0755), 0);
  // The leading dot keeps this file out of the counts below; its name and its content are both
  // longer than the maxima expected there.
  PutFile(keyDir_ + "/.new-leftover", "ignored, an unfinished store");
  RegistryKey key(gRegistry.c_str());
  ASSERT_NE(key.OpenForRead(RegistryRoot::kLocalMachine, kKeyPath), 0);
  // The first question makes the key read its directory. The maxima are "Second sub" with 10
  // characters, "longer name" with 11, and "12345" with its zero byte, 6.
  EXPECT_EQ(key.SubKeyCount(), 2u);
  EXPECT_EQ(key.MaxSubKeyLength(), 10u);
  EXPECT_EQ(key.ValueCount(), 2u);
  EXPECT_EQ(key.MaxValueNameLength(), 11u);
  EXPECT_EQ(key.MaxValueLength(), 6u);
  EXPECT_GT(key.LastWriteTime(), 0);
  EXPECT_EQ(key.RefreshInfo(), 1);
  RegistryKey closed(gRegistry.c_str());
  EXPECT_EQ(closed.RefreshInfo(), 0);
}

TEST(RegistryDirectory, NoneNamedIsTheBuildDefault) {
  EXPECT_EQ(DefaultRegistryDirectory()[0], '/');
  // An empty name is no name: the default, never the working directory.
  RegistryKey empty("");
  RegistryKey none(nullptr);
  // The two answers are compared with each other and not with a fixed result, because the default
  // registry may or may not hold this key on the machine running the test. Opening for reading
  // keeps that registry unchanged.
  EXPECT_EQ(empty.OpenForRead(RegistryRoot::kLocalMachine, kKeyPath),
            none.OpenForRead(RegistryRoot::kLocalMachine, kKeyPath));
}

}  // namespace
}  // namespace corvane
