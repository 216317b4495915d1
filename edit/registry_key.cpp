/*
 * Keeps keys and values as a tree on disk: a key is a directory below the registry directory and
 * its root's name, a value is a regular file in that directory. An open call turns a backslash
 * path into a directory name held in directory_, on which the value methods and the scan for
 * counts build; while it is null they fail with 0, false or null. SetStringValue also needs
 * access_, which just a successful Open for writing sets. Texts from the path and reading helpers
 * are heap buffers that pass to the caller, to be given to ReleaseText.
 */
#include "edit/registry_key.h"

#include <new>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text_functions.h"

#ifndef CORVANE_DEFAULT_REGISTRY
#define CORVANE_DEFAULT_REGISTRY "/var/lib/corvane/registry"
#endif

namespace corvane {
namespace {

constexpr unsigned short kWriteAccess = 2;

const char* RootName(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::kLocalMachine: return "HKEY_LOCAL_MACHINE";
  }
  return nullptr;
}

// A new heap text joining `a`, "/" and the first `length` bytes of `b`.
char* JoinPath(const char* a, const char* b, std::size_t length) {
  // `b` needs no zero byte at `length`, so one element can be taken from the middle of a key path.
  // With "/r" and 4 bytes of `b`, 2 + 1 + 4 + 1 = 8 bytes are allocated.
  const std::size_t n = TextLength(a);
  char* path = AllocateText(n + 1 + length + 1);
  if (path == nullptr) return nullptr;
  std::memcpy(path, a, n);
  path[n] = '/';
  std::memcpy(path + n + 1, b, length);
  path[n + 1 + length] = '\0';
  return path;
}

bool IsDirectory(const char* path) {
  struct stat info;
  return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates every missing directory of `path`; true when it is a directory.
bool MakeDirectories(char* path) {
  // Cuts the path at each slash in turn: "/a/b" makes "/a" here and "/a/b" after the loop.
  // Starting at the second byte keeps a leading slash from leaving an empty name.
  for (char* p = path + 1; *p != '\0'; ++p) {
    if (*p != '/') continue;
    *p = '\0';
    const bool ok = ::mkdir(path, 0755) == 0 || errno == EEXIST;
    *p = '/';
    if (!ok) return false;
  }
  if (::mkdir(path, 0755) != 0 && errno != EEXIST) return false;
  // EEXIST is also the answer when a plain file has the name, so the result is checked once more.
  return IsDirectory(path);
}

// Whether one element of a key path stays inside the registry directory.
bool AcceptableKeyElement(const char* element, std::size_t length) {
  if (length == 1 && element[0] == '.') return false;
  if (length == 2 && element[0] == '.' && element[1] == '.') return false;
  return std::memchr(element, '/', length) == nullptr;
}

// The directory of key `path` under `root` as a new heap text, or null when
// the path is refused. Empty elements (doubled or outer "\") are skipped.
char* KeyDirectory(const char* registry, RegistryRoot root, const char* path) {
  const char* rootName = RootName(root);
  if (rootName == nullptr) return nullptr;
  char* directory = JoinPath(registry, rootName, TextLength(rootName));
  // For "A\\B" with a doubled backslash the lengths are 1, 0 and 1: the empty element adds
  // nothing, and the result ends in "/A/B".
  for (const char* p = path != nullptr ? path : ""; directory != nullptr && *p != '\0';) {
    const char* end = std::strchr(p, '\\');
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
    if (length != 0) {
      // A refused element and failed memory both give null here, which ends the loop and becomes
      // the result, after the shorter path is released.
      char* longer = AcceptableKeyElement(p, length) ? JoinPath(directory, p, length) : nullptr;
      ReleaseText(directory);
      directory = longer;
    }
    p += length + (end != nullptr ? 1 : 0);
  }
  return directory;
}

// The whole content of the regular file `path` in a new heap buffer with one
// spare byte at the end; null when it cannot be read.
char* ReadWholeFile(const char* path, std::size_t* size) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  char* data = nullptr;
  std::size_t capacity = 0;
  std::size_t used = 0;
  // A directory can be opened for reading too, so the type is checked before the first read.
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  while (ok) {
    // Keeps room for at least one byte to read plus the spare one. The first pass allocates 256
    // bytes and reads up to 255; if all 255 come, 1 is left and the buffer grows to 512. An empty
    // file thus still gets a buffer.
    if (capacity - used < 2) {
      const std::size_t grown = capacity == 0 ? 256 : capacity * 2;
      char* bigger = AllocateText(grown);
      if (bigger == nullptr) {
        ok = false;
        break;
      }
      if (used != 0) std::memcpy(bigger, data, used);
      ReleaseText(data);
      data = bigger;
      capacity = grown;
    }
    const ssize_t n = ::read(fd, data + used, capacity - used - 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (!ok) {
    ReleaseText(data);
    return nullptr;
  }
  *size = used;
  return data;
}

// A value's data: the file's bytes, plus a zero byte when it holds none.
char* ReadValueData(const char* path, std::size_t* size) {
  std::size_t used = 0;
  char* data = ReadWholeFile(path, &used);
  if (data == nullptr) return nullptr;
  // The spare byte of ReadWholeFile takes the added zero: a file of the 3 bytes "abc" gives size
  // 4, an empty one size 1.
  if (std::memchr(data, '\0', used) == nullptr) data[used++] = '\0';
  *size = used;
  return data;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size != 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A write may take only part of the data, so the loop goes on with the rest; a result of 0
    // counts as failure, or the loop might never end.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

const char* DefaultRegistryDirectory() { return CORVANE_DEFAULT_REGISTRY; }

RegistryKey::RegistryKey(const char* registry)
    : registry_(registry != nullptr && registry[0] != '\0' ? registry : CORVANE_DEFAULT_REGISTRY),
      directory_(nullptr),
      access_(0),
      subKeyCount_(0),
      maxSubKeyLength_(0),
      valueCount_(0),
      maxValueNameLength_(0),
      maxValueLength_(0),
      lastWriteTime_(0) {}

RegistryKey::~RegistryKey() { Close(); }

int RegistryKey::Open(int write, RegistryRoot root, const char* path) {
  if (!write) return OpenForRead(root, path);
  // The former key is closed first, so a failed open leaves no key open.
  Close();
  char* directory = KeyDirectory(registry_, root, path);
  if (directory == nullptr || !MakeDirectories(directory)) {
    ReleaseText(directory);
    return 0;
  }
  directory_ = directory;
  access_ = kWriteAccess;
  infoFilled_ = false;
  return 1;
}

// Creates nothing and leaves access_ at 0, so SetStringValue refuses a key opened this way.
int RegistryKey::OpenForRead(RegistryRoot root, const char* path) {
  Close();
  char* directory = KeyDirectory(registry_, root, path);
  if (directory == nullptr || !IsDirectory(directory)) {
    ReleaseText(directory);
    return 0;
  }
  directory_ = directory;
  infoFilled_ = false;
  return 1;
}

int RegistryKey::Close() {
  if (directory_ == nullptr) return 0;
  ReleaseText(directory_);
  directory_ = nullptr;
  access_ = 0;
  return 1;
}

char* RegistryKey::ValuePath(const char* name) const {
  // Names with a leading dot are kept for the temporary files of SetStringValue, and FillInfo
  // passes them over; a slash would lead out of the key's directory.
  if (directory_ == nullptr || name == nullptr || name[0] == '\0' || name[0] == '.' ||
      std::strchr(name, '/') != nullptr) {
    return nullptr;
  }
  return JoinPath(directory_, name, std::strlen(name));
}

int RegistryKey::SetStringValue(const char* name, const char* text) {
  if (access_ != kWriteAccess) return 0;
  char* path = ValuePath(name);
  // The temporary file lies in the key's own directory because rename cannot cross file systems.
  // The 11 bytes are ".new-" and the six X that mkstemp replaces.
  char* temporary = path != nullptr ? JoinPath(directory_, ".new-XXXXXX", 11) : nullptr;
  int stored = 0;
  if (temporary != nullptr) {
    const int fd = ::mkstemp(temporary);
    if (fd >= 0) {
      const char* data = text != nullptr ? text : "";
      // mkstemp gives the file to its owner alone, so the mode is widened for other readers. The
      // data is synced before the rename, so that the value's name does not come to stand for
      // content not yet on disk.
      bool ok =
          ::fchmod(fd, 0644) == 0 && WriteAll(fd, data, std::strlen(data) + 1) && ::fsync(fd) == 0;
      // close stands first so that it runs even after an earlier failure.
      ok = ::close(fd) == 0 && ok;
      ok = ok && ::rename(temporary, path) == 0;
      if (!ok) ::unlink(temporary);
      stored = ok ? 1 : 0;
    }
  }
  ReleaseText(temporary);
  ReleaseText(path);
  return stored;
}

unsigned RegistryKey::QueryValueSize(const char* name) const {
  return QueryValue(name, nullptr, 0);
}

// Returns the size including the zero byte, also for a null buffer. A missing value and a buffer
// too small both give 0: "abc" needs 4, so a size of 3 copies nothing.
unsigned RegistryKey::QueryValue(const char* name, void* buffer, unsigned size) const {
  char* path = ValuePath(name);
  std::size_t used = 0;
  char* data = path != nullptr ? ReadValueData(path, &used) : nullptr;
  ReleaseText(path);
  if (data == nullptr) return 0;
  unsigned answer = static_cast<unsigned>(used);
  if (buffer != nullptr) {
    if (used <= size) {
      std::memcpy(buffer, data, used);
    } else {
      answer = 0;
    }
  }
  ReleaseText(data);
  return answer;
}

char* RegistryKey::ReadValue(const char* name) const {
  // One read of the value file: its data comes with a zero byte.
  char* path = ValuePath(name);
  std::size_t used = 0;
  char* data = path != nullptr ? ReadValueData(path, &used) : nullptr;
  ReleaseText(path);
  return data;
}

int RegistryKey::RefreshInfo() { return FillInfo() ? 1 : 0; }

const RegistryKey& RegistryKey::Info() const {
  // The directory is scanned on the first request after an open; later calls reuse the numbers
  // until RefreshInfo.
  if (!infoFilled_) FillInfo();
  return *this;
}

bool RegistryKey::FillInfo() const {
  if (directory_ == nullptr) return false;
  struct stat info;
  DIR* dir = ::opendir(directory_);
  if (dir == nullptr || ::fstat(::dirfd(dir), &info) != 0) {
    if (dir != nullptr) ::closedir(dir);
    return false;
  }
  // Reset only once the directory could be opened, so a failed refresh keeps the earlier numbers.
  subKeyCount_ = maxSubKeyLength_ = valueCount_ = maxValueNameLength_ = maxValueLength_ = 0;
  lastWriteTime_ = static_cast<std::int64_t>(info.st_mtime);
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;  // ".", ".." and unfinished stores
    const unsigned length = static_cast<unsigned>(std::strlen(entry->d_name));
    struct stat child;
    // An entry removed since readdir returned it is passed over. Flags of 0 follow symbolic links,
    // so a link counts as what it points to.
    if (::fstatat(::dirfd(dir), entry->d_name, &child, 0) != 0) continue;
    if (S_ISDIR(child.st_mode)) {
      ++subKeyCount_;
      if (length > maxSubKeyLength_) maxSubKeyLength_ = length;
    } else if (S_ISREG(child.st_mode)) {
      ++valueCount_;
      if (length > maxValueNameLength_) maxValueNameLength_ = length;
      const unsigned size = QueryValueSize(entry->d_name);
      if (size > maxValueLength_) maxValueLength_ = size;
    }
  }
  ::closedir(dir);
  infoFilled_ = true;
  return true;
}

// Null stands alike for failed memory, a key that is absent and a value that cannot be read. The
// text is a buffer of its own, so it outlives the key deleted here.
char* ReadConfigPath(const char* registry) {
  RegistryKey* key = new (std::nothrow) RegistryKey(registry);
  if (key == nullptr) return nullptr;
  char* path = nullptr;
  key->OpenForRead(RegistryRoot::kLocalMachine, kRegistryKeyPath);
  if (key->IsOpen()) path = key->ReadValue(kConfigFileValue);
  key->Close();
  delete key;
  return path;
}

}  // namespace corvane
