/*
 * Keeps numbered past contents of one configuration file in a hidden directory beside it, with
 * metadata for each. A save has a fixed order: PrepareSave clears leftovers and records the
 * present file unless the newest version holds it, BeginSave writes an intent with the file's
 * identity, the caller replaces the file, and FinishSave records the result or AbandonSave drops
 * the intent. The listing methods read the directory afresh on each call and count an intent whose
 * file was replaced as a version. `pendingNumber_` links the steps of a save.
 */
#include "history/version_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "archive/replace_file.h"
#include "archive/replace_with_bytes.h"
#include "base/settings.h"
#include "base/text_functions.h"
#include "history/version_file.h"

namespace corvane {

namespace {

constexpr char kPendingName[] = "pending";
constexpr char kVersionSuffix[] = ".version";
// Version 12 is stored as "0000000012.version". NumberOfName accepts exactly this width, so
// changing it would hide the versions already on disk.
constexpr int kNumberDigits = 10;
// The whole file at `fd` into a new malloc buffer.
bool ReadAll(int fd, unsigned char** data, std::size_t* size) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const std::size_t expected = static_cast<std::size_t>(info.st_size);
  // One byte more than needed, because malloc may answer null for 0 bytes and an empty file would
  // look like a lack of memory.
  unsigned char* buffer = static_cast<unsigned char*>(std::malloc(expected + 1));
  if (buffer == nullptr) return false;
  std::size_t got = 0;
  ssize_t n;
  while (got < expected && (n = read(fd, buffer + got, expected - got)) > 0) {
    got += static_cast<std::size_t>(n);
  }
  // A file that shrank while it was read is refused, not returned in part.
  if (got != expected) {
    std::free(buffer);
    return false;
  }
  *data = buffer;
  *size = got;
  return true;
}

// The version number a directory entry names, or -1.
long long NumberOfName(const char* name) {
  // A short name fails here at its terminator, which is no digit, so the suffix is not looked for
  // beyond the name's end.
  for (int i = 0; i < kNumberDigits; ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
  }
  if (std::strcmp(name + kNumberDigits, kVersionSuffix) != 0) return -1;
  return std::strtoll(name, nullptr, 10);
}

}  // namespace

HistoryLimits HistoryLimits::From(const Settings& settings) {
  // A count of 0 turns the history off: the VersionStore constructor then returns before it sets
  // `on_`.
  constexpr long long kMostVersions = 1000000;
  constexpr long long kMostMegabytes = 1LL << 30;
  HistoryLimits limits;
  limits.versions = static_cast<int>(
      settings.WholeNumber("CORVANE_HISTORY_VERSIONS", 0, kMostVersions, limits.versions));
  // The setting is in megabytes and the limit in bytes. The upper bound of 2^30 megabytes gives
  // 2^50 bytes, which fits in long long.
  limits.bytes = settings.WholeNumber("CORVANE_HISTORY_MB", 0, kMostMegabytes, kDefaultMegabytes) *
                 1024 * 1024;
  return limits;
}

namespace {

// Cuts a text that does not fit and takes null as an empty one, so callers of SetTexts need not
// check for either.
void CopyCut(char* out, std::size_t capacity, const char* text) {
  std::snprintf(out, capacity, "%s", text != nullptr ? text : "");
}

}  // namespace

void VersionInfo::SetTexts(const char* userText, const char* addressText, const char* actionText,
                           const char* summaryText) {
  CopyCut(user, sizeof user, userText);
  CopyCut(address, sizeof address, addressText);
  CopyCut(action, sizeof action, actionText);
  CopyCut(summary, sizeof summary, summaryText);
}

// Takes ownership: `data` must come from malloc, as Reset gives it to free. The earlier content is
// released first, so `data` must not be the buffer already held.
void VersionContent::Adopt(unsigned char* data, std::size_t size) {
  Reset();
  data_ = data;
  size_ = size;
}

void VersionContent::Reset() {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
}

// The versions on disk, oldest first, and the version that an intent
// describes when its save went through but was not yet written out.
struct VersionStore::Listing {
  // Ascending once LoadListing is done; Newest, Before, After, List and Prune depend on that
  // order.
  long long* numbers = nullptr;
  int count = 0;
  bool pending = false;
  // Counts as a version when `pending` is true; LoadListing may fill it and still leave `pending`
  // false.
  VersionInfo pendingInfo;

  Listing() = default;
  // A copy would free `numbers` twice.
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  ~Listing() { std::free(numbers); }

  int Total() const { return count + (pending ? 1 : 0); }
  // The `index`-th version from the oldest, the pending one last.
  long long NumberAt(int index) const {
    return index < count ? numbers[index] : pendingInfo.number;
  }
};

// The directory is derived from the path that ResolveLinkTarget answers: "/etc/x.conf" gives
// "/etc/.x.conf.history", and a path without a slash gives a relative name. On an early return
// `on_` stays false, which the other methods take as a store without versions.
VersionStore::VersionStore(const char* configPath, const HistoryLimits& limits)
    : on_(false), limits_(limits), configPath_(nullptr), directory_(nullptr) {
  if (limits.versions <= 0 || configPath == nullptr || configPath[0] == '\0') return;
  configPath_ = ResolveLinkTarget(configPath);
  if (configPath_ == nullptr) return;
  const char* slash = std::strrchr(configPath_, '/');
  const std::size_t dirLength =
      slash != nullptr ? static_cast<std::size_t>(slash - configPath_) + 1 : 0;
  const char* base = configPath_ + dirLength;
  // sizeof ".history" already counts the terminator; the 1 is for the dot in front of the name.
  directory_ = AllocateText(dirLength + TextLength(base) + sizeof ".history" + 1);
  if (directory_ == nullptr) return;
  std::memcpy(directory_, configPath_, dirLength);
  std::snprintf(directory_ + dirLength, TextLength(base) + sizeof ".history" + 1, ".%s.history",
                base);
  on_ = true;
}

VersionStore::~VersionStore() {
  ReleaseText(configPath_);
  ReleaseText(directory_);
}

// A new text that the caller releases, or null when memory runs out.
char* VersionStore::VersionPath(long long number) const {
  char name[32];
  std::snprintf(name, sizeof name, "/%0*lld%s", kNumberDigits, number, kVersionSuffix);
  char* path = AllocateText(TextLength(directory_) + TextLength(name) + 1);
  if (path != nullptr)
    std::snprintf(path, TextLength(directory_) + TextLength(name) + 1, "%s%s", directory_, name);
  return path;
}

char* VersionStore::PendingPath() const {
  const std::size_t size = TextLength(directory_) + sizeof kPendingName + 1;
  char* path = AllocateText(size);
  if (path != nullptr) std::snprintf(path, size, "%s/%s", directory_, kPendingName);
  return path;
}

// A save is taken to have happened when the file's identity differs from the one noted in the
// intent. Without a readable intent neither output is touched, so callers set `saveHappened` to
// false first.
bool VersionStore::ReadPending(VersionInfo* info, bool* saveHappened) const {
  char* path = PendingPath();
  VersionHeader header;
  const bool found = path != nullptr && ReadVersionHeader(path, &header);
  ReleaseText(path);
  if (!found) return false;
  *info = header.info;
  char now[kFingerprintCapacity];
  FingerprintOfPath(configPath_, now, sizeof now);
  *saveHappened = std::strcmp(now, header.fingerprint) != 0;
  return true;
}

// Answers false with an empty listing when the store is off or its directory cannot be opened.
// Most callers ignore the result and see that as no versions; Prune stops on it.
bool VersionStore::LoadListing(Listing* listing) const {
  if (!on_) return false;
  DIR* dir = opendir(directory_);
  if (dir == nullptr) return false;
  int capacity = 0;
  while (const dirent* entry = readdir(dir)) {
    const long long number = NumberOfName(entry->d_name);
    // Passes over the intent, temporary files and other names that are not those of versions.
    if (number < 0) continue;
    if (listing->count == capacity) {
      const int grown = capacity == 0 ? 128 : capacity * 2;
      void* bigger = std::realloc(listing->numbers, sizeof(long long) * grown);
      if (bigger == nullptr) break;
      listing->numbers = static_cast<long long*>(bigger);
      capacity = grown;
    }
    listing->numbers[listing->count++] = number;
  }
  closedir(dir);
  const auto ascending = [](const void* a, const void* b) {
    // Compared, not subtracted: the difference of two long long values may not fit in the int that
    // qsort expects.
    const long long x = *static_cast<const long long*>(a);
    const long long y = *static_cast<const long long*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
  };
  if (listing->count > 1)
    std::qsort(listing->numbers, listing->count, sizeof(long long), ascending);
  bool saveHappened = false;
  // An intent outlives its version when the process ends between the rename in RecordFile and the
  // unlink in FinishSave. It must not be counted twice then, so its number has to be beyond the
  // newest on disk: with versions up to 7, an intent for 8 is added and one for 7 is not.
  if (ReadPending(&listing->pendingInfo, &saveHappened) && saveHappened &&
      (listing->count == 0 || listing->pendingInfo.number > listing->numbers[listing->count - 1])) {
    listing->pending = true;
  }
  return true;
}

int VersionStore::Count() const {
  Listing listing;
  LoadListing(&listing);
  return listing.Total();
}

// The version of a pending save counts here too. Without versions the answer is -1, which
// BeginSave and PrepareSave test for, as 0 is a valid number.
long long VersionStore::Newest() const {
  Listing listing;
  LoadListing(&listing);
  return listing.Total() > 0 ? listing.NumberAt(listing.Total() - 1) : -1;
}

// `number` itself need not exist: with versions 1, 3 and 7, Before(5) is 3 and Before(1) is -1.
long long VersionStore::Before(long long number) const {
  Listing listing;
  LoadListing(&listing);
  long long before = -1;
  for (int i = 0; i < listing.Total() && listing.NumberAt(i) < number; ++i) {
    before = listing.NumberAt(i);
  }
  return before;
}

// With versions 1, 3 and 7, After(3) is 7 and After(7) is -1.
long long VersionStore::After(long long number) const {
  Listing listing;
  LoadListing(&listing);
  for (int i = 0; i < listing.Total(); ++i) {
    if (listing.NumberAt(i) > number) return listing.NumberAt(i);
  }
  return -1;
}

// Lists the newest first. With 5 versions and a `skip` of 2 it starts at index 2, the third
// oldest, and goes down from there. A negative `skip` counts as 0.
int VersionStore::List(int skip, VersionInfo* out, int capacity) const {
  Listing listing;
  LoadListing(&listing);
  int filled = 0;
  for (int i = listing.Total() - 1 - (skip > 0 ? skip : 0); i >= 0 && filled < capacity; --i) {
    // A version whose file cannot be read is listed all the same, marked,
    // so that the count and the list agree and its loss is seen.
    const long long number = listing.NumberAt(i);
    if (!Find(number, &out[filled])) {
      out[filled] = VersionInfo();
      out[filled].number = number;
      out[filled].damaged = true;
    }
    ++filled;
  }
  return filled;
}

// Judges by the header alone, so damaged content behind a readable header is not noticed here. A
// version without a file is missing, not damaged, and gives false.
bool VersionStore::IsDamaged(long long number) const {
  if (!on_ || number < 0) return false;
  char* path = VersionPath(number);
  struct stat info;
  const bool there = path != nullptr && stat(path, &info) == 0;
  ReleaseText(path);
  VersionInfo found;
  return there && !Find(number, &found);
}

bool VersionStore::Find(long long number, VersionInfo* info) const {
  if (!on_ || number < 0) return false;
  char* path = VersionPath(number);
  VersionHeader header;
  // The number inside must agree with the one in the name, so a version file copied under another
  // number is not taken for that version.
  const bool found =
      path != nullptr && ReadVersionHeader(path, &header) && header.info.number == number;
  ReleaseText(path);
  if (found) {
    *info = header.info;
    return true;
  }
  bool saveHappened = false;
  VersionInfo pending;
  if (ReadPending(&pending, &saveHappened) && saveHappened && pending.number == number) {
    *info = pending;
    return true;
  }
  return false;
}

bool VersionStore::ReadContent(long long number, VersionContent* content) const {
  content->Reset();
  if (!on_ || number < 0) return false;
  char* path = VersionPath(number);
  const int fd = path != nullptr ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  ReleaseText(path);
  // Entered when the version file cannot be opened. One that opens but is damaged fails further
  // down and is not replaced by the current file.
  if (fd < 0) {
    // A version whose save went through but was not yet written out is the
    // file itself.
    bool saveHappened = false;
    VersionInfo pending;
    if (!ReadPending(&pending, &saveHappened) || !saveHappened || pending.number != number) {
      return false;
    }
    const int file = open(configPath_, O_RDONLY | O_CLOEXEC);
    unsigned char* data = nullptr;
    std::size_t size = 0;
    const bool read = file >= 0 && ReadAll(file, &data, &size);
    if (file >= 0) close(file);
    if (read) content->Adopt(data, size);
    return read;
  }
  // Stays null for the version of an empty file, because no piece is delivered; the result is then
  // true with a size of 0.
  unsigned char* data = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;
  const bool ok = StreamVersionContent(fd, [&](const unsigned char* piece, std::size_t length) {
    if (size + length > capacity) {
      // Twice what is needed now, so that large contents take few reallocations: a first piece of
      // 100 bytes makes room for 200. When realloc fails, `data` still holds the old buffer, which
      // is freed once the stream has stopped.
      const std::size_t grown = (size + length) * 2;
      unsigned char* bigger = static_cast<unsigned char*>(std::realloc(data, grown));
      if (bigger == nullptr) return false;
      data = bigger;
      capacity = grown;
    }
    std::memcpy(data + size, piece, length);
    size += length;
    return true;
  });
  close(fd);
  if (!ok) {
    std::free(data);
    return false;
  }
  content->Adopt(data, size);
  return true;
}

bool VersionStore::NewestHoldsFile() const {
  Listing listing;
  LoadListing(&listing);
  // A save that went through but was cut off before its version was
  // written out: its version is the file as it is now (ReadContent), and
  // the next save writes it out as such.
  if (listing.pending) return true;
  const long long newest = listing.Total() > 0 ? listing.NumberAt(listing.Total() - 1) : -1;
  if (newest < 0) return false;
  struct stat now;
  if (stat(configPath_, &now) != 0) return false;
  char* newestPath = VersionPath(newest);
  VersionHeader header;
  const bool known = newestPath != nullptr && ReadVersionHeader(newestPath, &header);
  ReleaseText(newestPath);
  char fingerprint[kFingerprintCapacity];
  FingerprintOf(now, fingerprint, sizeof fingerprint);
  // The cheap test comes first: an equal identity spares reading and unpacking both contents.
  if (known && std::strcmp(fingerprint, header.fingerprint) == 0) return true;
  // Replaced since: by a copy of the same content, or by a change made
  // outside this tool.
  return HoldsFile(newest);
}

// Unpacks the version and reads the file in step with it, so that neither is held in memory whole.
// A failure to open or read either one counts as a difference.
bool VersionStore::HoldsFile(long long number) const {
  char* path = VersionPath(number);
  const int fd = path != nullptr ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  ReleaseText(path);
  const int file = open(configPath_, O_RDONLY | O_CLOEXEC);
  // No piece of the stream is longer than this, so the matching part of the file fits.
  char* buffer = static_cast<char*>(std::malloc(VersionPieceLimit()));
  bool same = fd >= 0 && file >= 0 && buffer != nullptr &&
              StreamVersionContent(fd, [&](const unsigned char* piece, std::size_t length) {
                std::size_t got = 0;
                ssize_t n;
                while (got < length && (n = read(file, buffer + got, length - got)) > 0) {
                  got += static_cast<std::size_t>(n);
                }
                return got == length && std::memcmp(buffer, piece, length) == 0;
              });
  // And the file holds nothing more.
  same = same && read(file, buffer, 1) == 0;
  std::free(buffer);
  if (fd >= 0) close(fd);
  if (file >= 0) close(file);
  return same;
}

// Identity, mode and size come from the open descriptor and not from the path, so they belong to
// the file whose bytes are read even if the path is replaced meanwhile. The version gets its name
// by a rename at the end; until then there is just a temporary file, which PrepareSave clears away
// if the process is killed.
bool VersionStore::RecordFile(const VersionInfo& info, long long number) {
  const int file = open(configPath_, O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  struct stat fileInfo;
  if (fstat(file, &fileInfo) != 0 || !S_ISREG(fileInfo.st_mode)) {
    close(file);
    return false;
  }
  VersionInfo numbered = info;
  numbered.number = number;
  // A time of 0 means that none was given.
  if (numbered.time == 0) numbered.time = static_cast<long long>(std::time(nullptr));
  char fingerprint[kFingerprintCapacity];
  FingerprintOf(fileInfo, fingerprint, sizeof fingerprint);
  char header[kVersionHeaderLimit];
  const unsigned long long size = static_cast<unsigned long long>(fileInfo.st_size);
  const std::size_t headerLength =
      FormatVersionHeader(numbered, "file", fingerprint, size, header, sizeof header);

  char* target = VersionPath(number);
  char* temp = nullptr;
  const int fd = target != nullptr ? CreateTempBeside(target, &temp) : -1;
  // The versions are the file's content: the same people may read them.
  bool ok = fd >= 0 && fchmod(fd, fileInfo.st_mode & 0666) == 0 &&
            WriteAllBytes(fd, header, headerLength) && CompressVersionContent(file, size, fd);
  close(file);
  // The bytes go to the disk before the rename, so that after a crash the name does not stand for
  // a file with missing content.
  ok = ok && fsync(fd) == 0;
  if (fd >= 0) {
    // close stands first in the condition so that it runs even when `ok` is already false.
    ok = close(fd) == 0 && ok && std::rename(temp, target) == 0;
    if (ok) {
      SyncDirectoryOf(target);
    } else {
      unlink(temp);
    }
  }
  ReleaseText(temp);
  ReleaseText(target);
  return ok;
}

// Must run before BeginSave: it makes the directory, and it removes the intent it finds, which in
// the other order would be that of the new save. When it answers true, a version holds the file's
// present content or stat found no file.
bool VersionStore::PrepareSave() {
  if (!on_) return false;
  if (mkdir(directory_, 0777) != 0 && errno != EEXIST) return false;
  // No save of this file is under way: whatever a killed one left goes.
  if (DIR* dir = opendir(directory_)) {
    while (const dirent* entry = readdir(dir)) {
      // Every temporary name begins with a dot (CreateTempBeside).
      const char* name = entry->d_name;
      if (name[0] != '.' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      char path[4096];
      std::snprintf(path, sizeof path, "%s/%s", directory_, entry->d_name);
      unlink(path);
    }
    closedir(dir);
  } else {
    return false;
  }

  VersionInfo pending;
  bool saveHappened = false;
  if (ReadPending(&pending, &saveHappened)) {
    // Recorded before the intent is removed, so that after a failure the intent is still there for
    // the next call. An intent whose file was not replaced belongs to a save that did not take
    // place and is simply dropped.
    if (saveHappened && !RecordFile(pending, pending.number)) return false;
    char* path = PendingPath();
    if (path != nullptr) unlink(path);
    ReleaseText(path);
  }

  struct stat now;
  if (stat(configPath_, &now) != 0) return true;  // a file not created yet
  // Asked after the intent has been dealt with, so that a version just recorded is counted.
  const long long newest = Newest();
  VersionInfo keep;
  if (newest < 0) {
    keep.SetTexts("", "", kOriginalAction, "the file as it was before the first recorded change");
    // Number 0 is kept for this state; BeginSave starts at 1 even when there are no versions.
    return RecordFile(keep, 0);
  }
  if (NewestHoldsFile()) return true;
  // Changed outside this tool: kept before the tool's own change, at the
  // time the file was last written, which is when that change was made
  // (not when the tool came to record it).
  keep.SetTexts("", "", kOutsideAction, "changed outside this tool");
  keep.time = static_cast<long long>(now.st_mtim.tv_sec);
  return RecordFile(keep, newest + 1);
}

bool VersionStore::BeginSave(const VersionInfo& info) {
  if (!on_) return false;
  const long long newest = Newest();
  // With 7 as the newest, the number is 8. A given number of 12 is taken instead and a given 5 is
  // not, so numbers rise but can have gaps.
  pendingNumber_ = newest < 0 ? 1 : newest + 1;
  // A number given that is beyond the newest is taken (a farm's numbers
  // are the same on every host), and so is a time given (a version taken
  // from the farm keeps when it was made).
  if (info.number > pendingNumber_) pendingNumber_ = info.number;
  VersionInfo numbered = info;
  numbered.number = pendingNumber_;
  if (numbered.time == 0) numbered.time = static_cast<long long>(std::time(nullptr));
  char before[kFingerprintCapacity];
  // Must be taken before the caller replaces the file, since ReadPending tells by a difference
  // from it that the save went through.
  FingerprintOfPath(configPath_, before, sizeof before);
  char header[kVersionHeaderLimit];
  const std::size_t length =
      FormatVersionHeader(numbered, "before", before, 0, header, sizeof header);
  char* target = PendingPath();
  char* temp = nullptr;
  const int fd = target != nullptr ? CreateTempBeside(target, &temp) : -1;
  bool ok = fd >= 0 && WriteAllBytes(fd, header, length);
  // The rename puts the intent in place whole, so that a half-written one is not found under its
  // name.
  if (fd >= 0) ok = close(fd) == 0 && ok && std::rename(temp, target) == 0;
  if (!ok && temp != nullptr) unlink(temp);
  ReleaseText(temp);
  ReleaseText(target);
  pendingInfo_ = numbered;
  // Makes FinishSave and AbandonSave do nothing for a save that has no intent.
  if (!ok) pendingNumber_ = -1;
  return ok;
}

// To be called once the file is replaced. If the version cannot be written, the intent stays on
// disk: the listing still shows the save, and the next PrepareSave tries again to record it.
long long VersionStore::FinishSave() {
  if (!on_ || pendingNumber_ < 0) return -1;
  const long long number = pendingNumber_;
  pendingNumber_ = -1;
  if (!RecordFile(pendingInfo_, number)) return -1;
  // Removed once the version is in place; in the other order, a process that ended in between
  // would leave no trace of the save's metadata.
  char* path = PendingPath();
  if (path != nullptr) unlink(path);
  ReleaseText(path);
  Prune();
  return number;
}

// For a save that did not replace the file: without the intent no version comes of it. After
// FinishSave this does nothing, as the number is already reset.
void VersionStore::AbandonSave() {
  if (!on_ || pendingNumber_ < 0) return;
  pendingNumber_ = -1;
  char* path = PendingPath();
  if (path != nullptr) unlink(path);
  ReleaseText(path);
}

void VersionStore::Prune() {
  Listing listing;
  if (!LoadListing(&listing)) return;
  // One element more than needed, because calloc may answer null for none, which would look like a
  // lack of memory.
  long long* sizes = static_cast<long long*>(std::calloc(listing.count + 1, sizeof(long long)));
  if (sizes == nullptr) return;
  long long total = 0;
  for (int i = 0; i < listing.count; ++i) {
    char* path = VersionPath(listing.numbers[i]);
    struct stat info;
    // The size stays 0 when stat fails, so such a version adds nothing to the total.
    if (path != nullptr && stat(path, &info) == 0) sizes[i] = info.st_size;
    ReleaseText(path);
    total += sizes[i];
  }
  // The oldest go first; the newest always stays.
  int kept = listing.count;
  // With 5 versions and a limit of 3, the first two go and `kept` reaches 3. A file that cannot be
  // removed still counts, so the next one is tried as well. The bound `i + 1` spares the newest
  // even when it alone is over the byte limit.
  for (int i = 0; i + 1 < listing.count && (kept > limits_.versions || total > limits_.bytes);
       ++i) {
    char* path = VersionPath(listing.numbers[i]);
    if (path != nullptr && unlink(path) == 0) {
      --kept;
      total -= sizes[i];
    }
    ReleaseText(path);
  }
  std::free(sizes);
}

}  // namespace corvane
