#include "archive/replace_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/text_functions.h"

namespace corvane {

namespace {

constexpr int kMaxLinks = 40;
// Part of the target's file name kept in the temporary file's name.
constexpr std::size_t kMaxStemLength = 64;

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
    char* next = link[0] == '/' ? DuplicateText(link) : Join(current, DirectoryLength(current), link);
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
  const char* stem = target + dirLength;
  std::size_t stemLength = std::strlen(stem);
  if (stemLength > kMaxStemLength) stemLength = kMaxStemLength;
  char* name = AllocateText(dirLength + stemLength + 16);
  if (!name) return -1;
  std::memcpy(name, target, dirLength);
  name[dirLength] = '.';
  std::memcpy(name + dirLength + 1, stem, stemLength);
  std::strcpy(name + dirLength + 1 + stemLength, ".XXXXXX");
  int fd = mkstemp(name);
  if (fd < 0) {
    ReleaseText(name);
    return -1;
  }
  *tempPath = name;
  return fd;
}

int CopyModeOfTarget(int fd, const char* target) {
  struct stat info;
  if (stat(target, &info) == 0) {
    // Keeping the owner needs privileges a plain user lacks; that is fine.
    if (fchown(fd, info.st_uid, info.st_gid) != 0) errno = 0;
    return fchmod(fd, info.st_mode & 07777) == 0;
  }
  mode_t mask = umask(0);
  umask(mask);
  return fchmod(fd, 0666 & ~mask) == 0;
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
