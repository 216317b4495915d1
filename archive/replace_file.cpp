#include "archive/replace_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text_functions.h"

namespace corvane {

namespace {

constexpr int kMaxLinks = 40;
// The stem of a temporary file's name: the target's file name, or for a
// longer name its start and a hash of the whole, so that the temporary
// name stays within the system's limit and two long names that share
// their start still get stems of their own.
constexpr std::size_t kMaxStemLength = 64;
constexpr std::size_t kHashLength = 8;
// A temporary file is named "." + stem + kTempMark + six characters that
// mkstemp picks from letters and digits: a name no one else gives a file,
// so that leftovers of a killed save can be told apart and removed.
constexpr char kTempMark[] = ".corvane-save-";
constexpr char kTempRandom[] = "XXXXXX";
constexpr std::size_t kTempRandomLength = sizeof(kTempRandom) - 1;

// Length of the directory part of `path`, slash included; 0 when none.
std::size_t DirectoryLength(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? static_cast<std::size_t>(slash - path) + 1 : 0;
}

// A new heap text of `a` (first `aLength` characters) followed by `b`.
char* Join(const char* a, std::size_t aLength, const char* b) {
  std::size_t bLength = std::strlen(b);
  char* joined = AllocateText(aLength + bLength + 1);
  if (!joined) return nullptr;
  std::memcpy(joined, a, aLength);
  std::memcpy(joined + aLength, b, bLength + 1);
  return joined;
}

// Whether `name` is a temporary file name that CreateTempBeside gives for a
// target whose stem (see StemOf) is `stem` of `stemLength`.
bool IsTempNameFor(const char* name, const char* stem, std::size_t stemLength) {
  if (name[0] != '.' || std::strncmp(name + 1, stem, stemLength) != 0) return false;
  const char* tail = name + 1 + stemLength;
  if (std::strncmp(tail, kTempMark, sizeof(kTempMark) - 1) != 0) return false;
  const char* random = tail + sizeof(kTempMark) - 1;
  std::size_t i = 0;
  for (; random[i] != '\0'; ++i) {
    unsigned char c = static_cast<unsigned char>(random[i]);
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return i == kTempRandomLength;
}

// Writes the stem for the target file name `name` into `stem` (room for
// kMaxStemLength + 1) and answers its length.
std::size_t StemOf(const char* name, char* stem) {
  std::size_t length = std::strlen(name);
  if (length <= kMaxStemLength) {
    std::memcpy(stem, name, length + 1);
    return length;
  }
  std::uint32_t hash = 2166136261u;  // FNV-1a over the whole name
  for (const char* c = name; *c != '\0'; ++c) {
    hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
  }
  const std::size_t kept = kMaxStemLength - kHashLength - 1;
  std::memcpy(stem, name, kept);
  std::snprintf(stem + kept, kHashLength + 2, "~%08x", static_cast<unsigned>(hash));
  return kMaxStemLength;
}

}  // namespace

char* ResolveLinkTarget(const char* path) {
  char* current = DuplicateText(path);
  for (int links = 0; current; ++links) {
    struct stat info;
    if (lstat(current, &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    if (links == kMaxLinks) break;
    std::size_t size = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 4096;
    char* link = AllocateText(size + 1);
    if (!link) break;
    ssize_t n = readlink(current, link, size);
    if (n < 0 || static_cast<std::size_t>(n) >= size) {
      ReleaseText(link);
      break;
    }
    link[n] = '\0';
    // A relative link is relative to the directory holding the link.
    char* next =
        link[0] == '/' ? DuplicateText(link) : Join(current, DirectoryLength(current), link);
    ReleaseText(link);
    ReleaseText(current);
    current = next;
  }
  ReleaseText(current);
  return nullptr;
}

int CreateTempBeside(const char* target, char** tempPath) {
  *tempPath = nullptr;
  std::size_t dirLength = DirectoryLength(target);
  char stem[kMaxStemLength + 1];
  std::size_t stemLength = StemOf(target + dirLength, stem);
  char* name = AllocateText(dirLength + 1 + stemLength + sizeof(kTempMark) + kTempRandomLength);
  if (!name) return -1;
  std::memcpy(name, target, dirLength);
  name[dirLength] = '.';
  std::memcpy(name + dirLength + 1, stem, stemLength);
  char* tail = name + dirLength + 1 + stemLength;
  std::strcpy(tail, kTempMark);
  std::strcpy(tail + sizeof(kTempMark) - 1, kTempRandom);
  int fd = mkstemp(name);
  if (fd < 0) {
    ReleaseText(name);
    return -1;
  }
  *tempPath = name;
  return fd;
}

int RemoveTempsBeside(const char* target) {
  std::size_t dirLength = DirectoryLength(target);
  char stem[kMaxStemLength + 1];
  std::size_t stemLength = StemOf(target + dirLength, stem);
  char* dirPath = dirLength ? Join(target, dirLength, ".") : DuplicateText(".");
  if (!dirPath) return -1;
  DIR* dir = opendir(dirPath);
  ReleaseText(dirPath);
  if (!dir) return -1;
  int removed = 0;
  while (const dirent* entry = readdir(dir)) {
    if (!IsTempNameFor(entry->d_name, stem, stemLength)) continue;
    struct stat info;
    // Only regular files: nothing of ours is a link or a directory.
    if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
      continue;
    }
    if (unlinkat(dirfd(dir), entry->d_name, 0) == 0) ++removed;
  }
  closedir(dir);
  return removed;
}

ReplaceProblem CheckReplaceable(const char* target) {
  struct stat info;
  // What is not a regular file fails at the rename, without a trace.
  if (stat(target, &info) != 0 || !S_ISREG(info.st_mode)) return ReplaceProblem::kNone;
  // A file that nobody may write is kept so on purpose, even from root.
  if ((info.st_mode & 0222) == 0 || faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0) {
    return ReplaceProblem::kReadOnly;
  }
  if (info.st_nlink > 1) return ReplaceProblem::kOtherNames;
  return ReplaceProblem::kNone;
}

ReplaceProblem KeepModeOfTarget(int fd, const char* target) {
  struct stat info;
  if (stat(target, &info) != 0) {
    mode_t mask = umask(0);
    umask(mask);
    return fchmod(fd, 0666 & ~mask) == 0 ? ReplaceProblem::kNone : ReplaceProblem::kFailed;
  }
  struct stat made;
  if (fstat(fd, &made) != 0) return ReplaceProblem::kFailed;
  // A set-group-ID directory gives a new file its group already; otherwise
  // the group, like the owner, has to be given, which only works where the
  // process may.
  if (made.st_uid != info.st_uid && fchown(fd, info.st_uid, static_cast<gid_t>(-1)) != 0) {
    return ReplaceProblem::kOwnerNotKept;
  }
  if (made.st_gid != info.st_gid && fchown(fd, static_cast<uid_t>(-1), info.st_gid) != 0) {
    return ReplaceProblem::kGroupNotKept;
  }
  // After the owner: a change of owner clears the set-ID bits.
  return fchmod(fd, info.st_mode & 07777) == 0 ? ReplaceProblem::kNone : ReplaceProblem::kFailed;
}

void SyncDirectoryOf(const char* target) {
  std::size_t dirLength = DirectoryLength(target);
  char* dir = dirLength ? Join(target, dirLength, ".") : DuplicateText(".");
  if (!dir) return;
  int fd = open(dir, O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
  ReleaseText(dir);
}

}  // namespace corvane
