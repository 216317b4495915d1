#include "archive/replace_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/testing/test_files.h"
#include "base/text_functions.h"

namespace corvane {
namespace {

using testing_files::FileExists;
using testing_files::ScratchDir;
using testing_files::WriteWholeFile;

// Creates a temporary file for `target`, closes it and answers its name
// (without the directory).
std::string MakeTemp(const std::string& target) {
  char* tempPath = nullptr;
  int fd = CreateTempBeside(target.c_str(), &tempPath);
  EXPECT_GE(fd, 0);
  if (fd < 0) return "";
  close(fd);
  std::string path = tempPath;
  ReleaseText(tempPath);
  return path.substr(path.rfind('/') + 1);
}

TEST(ReplaceFile, TemporaryNamesAreHiddenUniqueAndMarkedAsOurs) {
  ScratchDir dir;
  const std::string first = MakeTemp(dir.File("a.cfg"));
  const std::string second = MakeTemp(dir.File("a.cfg"));
  EXPECT_NE(first, second);
  for (const std::string& name : {first, second}) {
    ASSERT_EQ(name.size(), std::string(".a.cfg.corvane-save-").size() + 6) << name;
    EXPECT_EQ(name.compare(0, 20, ".a.cfg.corvane-save-"), 0) << name;
  }
}

TEST(ReplaceFile, LeftoversOfAnyTargetNameAreFoundAgain) {
  ScratchDir dir;
  // A name longer than the part kept in the temporary name, one with
  // characters that patterns treat specially, and a plain one.
  const std::vector<std::string> targets = {std::string(100, 'n') + ".cfg", "a*b?[c].cfg", "a.cfg"};
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    WriteWholeFile(dir.File(target), "x");
    const std::string temp = MakeTemp(dir.File(target));
    ASSERT_TRUE(FileExists(dir.File(temp)));
    EXPECT_EQ(RemoveTempsBeside(dir.File(target).c_str()), 1);
    EXPECT_FALSE(FileExists(dir.File(temp)));
    EXPECT_EQ(RemoveTempsBeside(dir.File(target).c_str()), 0);
  }
  std::vector<std::string> left = dir.Entries();
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = targets;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

TEST(ReplaceFile, LeftoversOfAnotherTargetStay) {
  ScratchDir dir;
  const std::string other = MakeTemp(dir.File("a.cfg.old"));
  const std::string prefix = MakeTemp(dir.File("a"));
  // Two long names alike in their first 200 characters: each target's
  // save must never take the other's temporary file for a leftover.
  const std::string longStart(200, 'n');
  const std::string longOther = MakeTemp(dir.File(longStart + "-other.cfg"));
  EXPECT_EQ(RemoveTempsBeside(dir.File("a.cfg").c_str()), 0);
  EXPECT_EQ(RemoveTempsBeside(dir.File(longStart + ".cfg").c_str()), 0);
  for (const std::string& name : {other, prefix, longOther}) {
    EXPECT_TRUE(FileExists(dir.File(name))) << name;
  }
}

TEST(ReplaceFile, RemovingLeftoversInADirectoryThatCannotBeReadAnswersMinusOne) {
  ScratchDir dir;
  WriteWholeFile(dir.File("plain"), "x");
  EXPECT_EQ(RemoveTempsBeside(dir.File("plain/a.cfg").c_str()), -1);
  EXPECT_EQ(RemoveTempsBeside(dir.File("missing/a.cfg").c_str()), -1);
}

}  // namespace
}  // namespace corvane
