/*
 * Checks that a writer replaces its target completely or not at all. Each test works in its own
 * scratch directory, writes a small tree through a TextArchive, and then compares the target's
 * bytes, its mode or the directory listing with what must be there. The listing matters as much as
 * the content: a leftover temporary file shows up as an extra entry. Failures are provoked with a
 * path through a regular file, a directory as target and a file size limit.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archive/testing/test_files.h"
#include "archive/text_archive.h"

namespace corvane {
namespace {

using testing_files::FileExists;
using testing_files::ReadWholeFile;
using testing_files::ScratchDir;
using testing_files::WriteWholeFile;

const char kOld[] = "{ OLD:\n    (int)Keep=1\n} OLD;\n";

// The mask drops the file type and keeps the permission, set-id and sticky bits. A failed stat
// gives -1, which equals no mode. Links are followed, so a link answers with its target's mode.
int ModeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

void WriteSmallTree(TextArchive& archive) {
  archive.BeginNode("NEW");
  archive.WriteInt("X", 2, nullptr);
  archive.EndNode();
}

TEST(TextArchiveCommit, TargetChangesOnlyOnCommit) {
  ScratchDir dir;
  std::string path = dir.File("a.cfg");
  WriteWholeFile(path, kOld);
  TextArchive archive(path.c_str(), 1);
  ASSERT_TRUE(archive.IsOpen());
  WriteSmallTree(archive);
  EXPECT_EQ(ReadWholeFile(path), kOld);
  EXPECT_EQ(dir.Entries().size(), 2u);  // the target and the temporary file
  EXPECT_EQ(archive.Commit(), 1);
  EXPECT_EQ(ReadWholeFile(path), "{ NEW:\n    (int)X=2\n} NEW;\n");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.cfg"});
  EXPECT_EQ(archive.IsOpen(), 0);
  // The first Commit closed the archive, so a second one and any later write must answer 0.
  EXPECT_EQ(archive.Commit(), 0);
  EXPECT_EQ(archive.WriteInt("X", 1, nullptr), 0);
}

TEST(TextArchiveCommit, WriterDestroyedWithoutCommitLeavesNoTrace) {
  ScratchDir dir;
  std::string path = dir.File("a.cfg");
  // The inner scope runs the writer's destructor before the directory is examined.
  WriteWholeFile(path, kOld);
  {
    TextArchive archive(path.c_str(), 1);
    WriteSmallTree(archive);
  }
  EXPECT_EQ(ReadWholeFile(path), kOld);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.cfg"});
}

TEST(TextArchiveCommit, KeepsPermissionBitsAndNewFilesFollowTheUmask) {
  ScratchDir dir;
  std::string path = dir.File("a.cfg");
  WriteWholeFile(path, kOld);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  TextArchive archive(path.c_str(), 1);
  WriteSmallTree(archive);
  ASSERT_EQ(archive.Commit(), 1);
  EXPECT_EQ(ModeOf(path), 0640);

  // A new file has no mode to keep, so 0666 less the umask 022 gives 0644. The umask belongs to
  // the whole process and is put back after the commit.
  mode_t old = umask(022);
  std::string fresh = dir.File("new.cfg");
  TextArchive creator(fresh.c_str(), 1);
  WriteSmallTree(creator);
  ASSERT_EQ(creator.Commit(), 1);
  umask(old);
  EXPECT_EQ(ModeOf(fresh), 0644);
}

TEST(TextArchiveCommit, ReplacesTheFileASymbolicLinkNames) {
  ScratchDir dir;
  ASSERT_EQ(mkdir(dir.File("real").c_str(), 0755), 0);
  std::string real = dir.File("real/a.cfg");
  WriteWholeFile(real, kOld);
  ASSERT_EQ(chmod(real.c_str(), 0600), 0);
  // A relative link to a relative link.
  ASSERT_EQ(symlink("real/a.cfg", dir.File("hop").c_str()), 0);
  // The chain is link.cfg to hop to real/a.cfg, so resolving just one link would end at another
  // link.
  ASSERT_EQ(symlink("hop", dir.File("link.cfg").c_str()), 0);
  std::string link = dir.File("link.cfg");
  TextArchive archive(link.c_str(), 1);
  WriteSmallTree(archive);
  ASSERT_EQ(archive.Commit(), 1);
  struct stat info;
  // Unlike stat, lstat looks at the link itself; a rename over the link would have left a regular
  // file here.
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(ReadWholeFile(real), "{ NEW:\n    (int)X=2\n} NEW;\n");
  EXPECT_EQ(ModeOf(real), 0600);
  EXPECT_EQ(ScratchDir::EntriesOf(dir.File("real")), std::vector<std::string>{"a.cfg"});
}

TEST(TextArchiveCommit, DanglingLinkCreatesItsTarget) {
  ScratchDir dir;
  ASSERT_EQ(symlink("target.cfg", dir.File("link.cfg").c_str()), 0);
  TextArchive archive(dir.File("link.cfg").c_str(), 1);
  WriteSmallTree(archive);
  ASSERT_EQ(archive.Commit(), 1);
  EXPECT_EQ(ReadWholeFile(dir.File("target.cfg")), "{ NEW:\n    (int)X=2\n} NEW;\n");
}

TEST(TextArchiveCommit, DirectoryPathThroughARegularFileCannotOpen) {
  ScratchDir dir;
  WriteWholeFile(dir.File("plain"), "x");
  TextArchive archive(dir.File("plain/a.cfg").c_str(), 1);
  EXPECT_EQ(archive.IsOpen(), 0);
  EXPECT_EQ(archive.Commit(), 0);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"plain"});
}

TEST(TextArchiveCommit, TargetThatIsADirectoryFailsWithoutTrace) {
  ScratchDir dir;
  ASSERT_EQ(mkdir(dir.File("a.cfg").c_str(), 0755), 0);
  TextArchive archive(dir.File("a.cfg").c_str(), 1);
  // Opening succeeds because the temporary file goes beside the target; the failure comes in
  // Commit, as a regular file cannot be renamed over a directory.
  ASSERT_TRUE(archive.IsOpen());
  WriteSmallTree(archive);
  EXPECT_EQ(archive.Commit(), 0);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.cfg"});
}

TEST(TextArchiveCommit, WriteErrorFailsTheCommitAndKeepsTheOldFile) {
  ScratchDir dir;
  std::string path = dir.File("a.cfg");
  WriteWholeFile(path, kOld);
  // The limit and the ignored signal stay confined to a child process. With SIGXFSZ ignored, an
  // oversized write returns an error instead of killing the child.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A file size limit makes every write beyond 64 bytes fail with EFBIG.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    TextArchive archive(path.c_str(), 1);
    if (!archive.IsOpen()) _exit(2);
    archive.BeginNode("NEW");
    // At 44 bytes a line this comes to about 44000 bytes, far past the limit of 64.
    for (int i = 0; i < 1000; ++i)
      archive.WriteString("Line", "some text to fill the file", nullptr);
    archive.EndNode();
    // Exit status 0 means that Commit failed as expected, 1 that it succeeded and 2 that the
    // writer did not open. _exit runs no destructors, so the child leaves the parent's scratch
    // directory alone, and the temporary file must already be removed by Commit itself.
    _exit(archive.Commit() == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "Commit must answer 0";
  EXPECT_EQ(ReadWholeFile(path), kOld);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.cfg"});
}

}  // namespace
}  // namespace corvane
