#include "history/version_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "archive/replace_file.h"
#include "archive/replace_with_bytes.h"
#include "base/text_functions.h"

namespace corvane {

namespace {

constexpr char kMagicLine[] = "corvane-version 1";
constexpr char kPendingName[] = "pending";
constexpr char kVersionSuffix[] = ".version";
constexpr int kNumberDigits = 10;
// Fast and still a few times smaller: the save is what the user waits for.
constexpr int kCompressionLevel = 1;
// Longest header: every field at capacity, each byte escaped.
constexpr std::size_t kHeaderLimit =
    3 * (3 * VersionInfo::kFieldCapacity + VersionInfo::kSummaryCapacity) + 512;
constexpr char kFingerprintNone[] = "none";
// Files are compressed and compared a piece of this size at a time.
constexpr std::size_t kChunkSize = 1 << 20;

// The identity of a file as a save leaves it: a save makes a new file, so
// device, inode, size and modification time tell whether it was replaced.
void FingerprintOf(const struct stat& info, char* out, std::size_t size) {
  std::snprintf(out, size, "%llu %llu %lld %lld %ld", static_cast<unsigned long long>(info.st_dev),
                static_cast<unsigned long long>(info.st_ino), static_cast<long long>(info.st_size),
                static_cast<long long>(info.st_mtim.tv_sec),
                static_cast<long>(info.st_mtim.tv_nsec));
}

void FingerprintOfPath(const char* path, char* out, std::size_t size) {
  struct stat info;
  if (stat(path, &info) == 0) {
    FingerprintOf(info, out, size);
  } else {
    std::snprintf(out, size, "%s", kFingerprintNone);
  }
}

void CopyCut(char* out, std::size_t capacity, const char* text) {
  std::snprintf(out, capacity, "%s", text != nullptr ? text : "");
}

// A metadata text on one line: line breaks, other control bytes and "%"
// become %XX.
void AppendEscaped(char* out, std::size_t capacity, std::size_t* used, const char* text) {
  static const char kHex[] = "0123456789ABCDEF";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (*used + 4 >= capacity) return;
    if (*p < 0x20 || *p == 0x7F || *p == '%') {
      out[(*used)++] = '%';
      out[(*used)++] = kHex[*p >> 4];
      out[(*used)++] = kHex[*p & 15];
    } else {
      out[(*used)++] = static_cast<char>(*p);
    }
  }
  out[*used] = '\0';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void Unescape(const char* text, std::size_t length, char* out, std::size_t capacity) {
  std::size_t used = 0;
  for (std::size_t i = 0; i < length && used + 1 < capacity; ++i) {
    if (text[i] == '%' && i + 2 < length && HexDigit(text[i + 1]) >= 0 &&
        HexDigit(text[i + 2]) >= 0) {
      out[used++] = static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out[used++] = text[i];
    }
  }
  out[used] = '\0';
}

// A version file's (or the intent's) header as read.
struct Header {
  VersionInfo info;
  char fingerprint[128] = {};  // "file" of a version, "before" of the intent
  unsigned long long size = 0;
  std::size_t length = 0;  // bytes up to and including the empty line
};

void AppendLine(char* out, std::size_t capacity, std::size_t* used, const char* name,
                const char* value) {
  if (*used + TextLength(name) + 2 >= capacity) return;
  *used += static_cast<std::size_t>(std::snprintf(out + *used, capacity - *used, "%s ", name));
  AppendEscaped(out, capacity, used, value);
  if (*used + 1 < capacity) {
    out[(*used)++] = '\n';
    out[*used] = '\0';
  }
}

// Writes the header text of `info` with the fingerprint line `fileLine`
// ("file" or "before") into `out`; answers its length.
std::size_t FormatHeader(const VersionInfo& info, const char* fileLine, const char* fingerprint,
                         unsigned long long size, char* out, std::size_t capacity) {
  std::size_t used = static_cast<std::size_t>(std::snprintf(
      out, capacity, "%s\nnumber %lld\ntime %lld\n", kMagicLine, info.number, info.time));
  AppendLine(out, capacity, &used, "user", info.user);
  AppendLine(out, capacity, &used, "address", info.address);
  AppendLine(out, capacity, &used, "action", info.action);
  AppendLine(out, capacity, &used, "summary", info.summary);
  used += static_cast<std::size_t>(std::snprintf(
      out + used, capacity - used, "%s %s\nsize %llu\n\n", fileLine, fingerprint, size));
  return used < capacity ? used : capacity - 1;
}

bool StartsWithWord(const char* line, std::size_t length, const char* word, const char** rest,
                    std::size_t* restLength) {
  const std::size_t wordLength = TextLength(word);
  if (length <= wordLength || std::strncmp(line, word, wordLength) != 0 ||
      line[wordLength] != ' ') {
    return false;
  }
  *rest = line + wordLength + 1;
  *restLength = length - wordLength - 1;
  return true;
}

bool ParseHeader(const char* text, std::size_t available, Header* header) {
  const char* end = nullptr;
  for (std::size_t i = 0; i + 1 < available; ++i) {
    if (text[i] == '\n' && text[i + 1] == '\n') {
      end = text + i + 1;
      break;
    }
  }
  if (end == nullptr) return false;
  header->length = static_cast<std::size_t>(end - text) + 1;
  const char* line = text;
  bool magic = false;
  bool numbered = false;
  while (line < end) {
    const char* stop = static_cast<const char*>(std::memchr(line, '\n', end - line + 1));
    const std::size_t length = static_cast<std::size_t>(stop - line);
    const char* rest = nullptr;
    std::size_t restLength = 0;
    char number[32];
    if (length == sizeof kMagicLine - 1 && std::strncmp(line, kMagicLine, length) == 0) {
      magic = true;
    } else if (StartsWithWord(line, length, "number", &rest, &restLength)) {
      Unescape(rest, restLength, number, sizeof number);
      header->info.number = std::strtoll(number, nullptr, 10);
      numbered = true;
    } else if (StartsWithWord(line, length, "time", &rest, &restLength)) {
      Unescape(rest, restLength, number, sizeof number);
      header->info.time = std::strtoll(number, nullptr, 10);
    } else if (StartsWithWord(line, length, "size", &rest, &restLength)) {
      Unescape(rest, restLength, number, sizeof number);
      header->size = std::strtoull(number, nullptr, 10);
    } else if (StartsWithWord(line, length, "user", &rest, &restLength)) {
      Unescape(rest, restLength, header->info.user, sizeof header->info.user);
    } else if (StartsWithWord(line, length, "address", &rest, &restLength)) {
      Unescape(rest, restLength, header->info.address, sizeof header->info.address);
    } else if (StartsWithWord(line, length, "action", &rest, &restLength)) {
      Unescape(rest, restLength, header->info.action, sizeof header->info.action);
    } else if (StartsWithWord(line, length, "summary", &rest, &restLength)) {
      Unescape(rest, restLength, header->info.summary, sizeof header->info.summary);
    } else if (StartsWithWord(line, length, "file", &rest, &restLength) ||
               StartsWithWord(line, length, "before", &rest, &restLength)) {
      Unescape(rest, restLength, header->fingerprint, sizeof header->fingerprint);
    }
    line = stop + 1;
  }
  return magic && numbered;
}

// Reads the header at the start of the file `path`.
bool ReadHeader(const char* path, Header* header) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char* text = static_cast<char*>(std::malloc(kHeaderLimit));
  std::size_t got = 0;
  bool ok = false;
  if (text != nullptr) {
    ssize_t n;
    while (got < kHeaderLimit && (n = read(fd, text + got, kHeaderLimit - got)) > 0) {
      got += static_cast<std::size_t>(n);
    }
    ok = ParseHeader(text, got, header);
  }
  std::free(text);
  close(fd);
  return ok;
}

// The whole file at `fd` into a new malloc buffer.
bool ReadAll(int fd, unsigned char** data, std::size_t* size) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const std::size_t expected = static_cast<std::size_t>(info.st_size);
  unsigned char* buffer = static_cast<unsigned char*>(std::malloc(expected + 1));
  if (buffer == nullptr) return false;
  std::size_t got = 0;
  ssize_t n;
  while (got < expected && (n = read(fd, buffer + got, expected - got)) > 0) {
    got += static_cast<std::size_t>(n);
  }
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
  for (int i = 0; i < kNumberDigits; ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
  }
  if (std::strcmp(name + kNumberDigits, kVersionSuffix) != 0) return -1;
  return std::strtoll(name, nullptr, 10);
}

}  // namespace

HistoryLimits HistoryLimits::FromEnvironment() {
  HistoryLimits limits;
  const auto wholeNumber = [](const char* name, long long* out) {
    const char* text = std::getenv(name);
    if (text == nullptr || text[0] < '0' || text[0] > '9') return;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno == 0 && *end == '\0') *out = value;
  };
  long long versions = limits.versions;
  long long megabytes = kDefaultMegabytes;
  wholeNumber("CORVANE_HISTORY_VERSIONS", &versions);
  wholeNumber("CORVANE_HISTORY_MB", &megabytes);
  constexpr long long kMostVersions = 1000000;
  constexpr long long kMostMegabytes = 1LL << 30;
  limits.versions = static_cast<int>(versions < kMostVersions ? versions : kMostVersions);
  limits.bytes = (megabytes < kMostMegabytes ? megabytes : kMostMegabytes) * 1024 * 1024;
  return limits;
}

void VersionInfo::SetTexts(const char* userText, const char* addressText, const char* actionText,
                           const char* summaryText) {
  CopyCut(user, sizeof user, userText);
  CopyCut(address, sizeof address, addressText);
  CopyCut(action, sizeof action, actionText);
  CopyCut(summary, sizeof summary, summaryText);
}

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
  long long* numbers = nullptr;
  int count = 0;
  bool pending = false;
  VersionInfo pendingInfo;

  Listing() = default;
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  ~Listing() { std::free(numbers); }

  int Total() const { return count + (pending ? 1 : 0); }
  // The `index`-th version from the oldest, the pending one last.
  long long NumberAt(int index) const {
    return index < count ? numbers[index] : pendingInfo.number;
  }
};

VersionStore::VersionStore(const char* configPath, const HistoryLimits& limits)
    : on_(false), limits_(limits), configPath_(nullptr), directory_(nullptr) {
  if (limits.versions <= 0 || configPath == nullptr || configPath[0] == '\0') return;
  configPath_ = ResolveLinkTarget(configPath);
  if (configPath_ == nullptr) return;
  const char* slash = std::strrchr(configPath_, '/');
  const std::size_t dirLength =
      slash != nullptr ? static_cast<std::size_t>(slash - configPath_) + 1 : 0;
  const char* base = configPath_ + dirLength;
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

bool VersionStore::ReadPending(VersionInfo* info, bool* saveHappened) const {
  char* path = PendingPath();
  Header header;
  const bool found = path != nullptr && ReadHeader(path, &header);
  ReleaseText(path);
  if (!found) return false;
  *info = header.info;
  char now[128];
  FingerprintOfPath(configPath_, now, sizeof now);
  *saveHappened = std::strcmp(now, header.fingerprint) != 0;
  return true;
}

bool VersionStore::LoadListing(Listing* listing) const {
  if (!on_) return false;
  DIR* dir = opendir(directory_);
  if (dir == nullptr) return false;
  int capacity = 0;
  while (const dirent* entry = readdir(dir)) {
    const long long number = NumberOfName(entry->d_name);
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
    const long long x = *static_cast<const long long*>(a);
    const long long y = *static_cast<const long long*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
  };
  if (listing->count > 1)
    std::qsort(listing->numbers, listing->count, sizeof(long long), ascending);
  bool saveHappened = false;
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

long long VersionStore::Newest() const {
  Listing listing;
  LoadListing(&listing);
  return listing.Total() > 0 ? listing.NumberAt(listing.Total() - 1) : -1;
}

long long VersionStore::Before(long long number) const {
  Listing listing;
  LoadListing(&listing);
  long long before = -1;
  for (int i = 0; i < listing.Total() && listing.NumberAt(i) < number; ++i) {
    before = listing.NumberAt(i);
  }
  return before;
}

int VersionStore::List(int skip, VersionInfo* out, int capacity) const {
  Listing listing;
  LoadListing(&listing);
  int filled = 0;
  for (int i = listing.Total() - 1 - (skip > 0 ? skip : 0); i >= 0 && filled < capacity; --i) {
    if (Find(listing.NumberAt(i), &out[filled])) ++filled;
  }
  return filled;
}

bool VersionStore::Find(long long number, VersionInfo* info) const {
  if (!on_ || number < 0) return false;
  char* path = VersionPath(number);
  Header header;
  const bool found = path != nullptr && ReadHeader(path, &header) && header.info.number == number;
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

// Streams the content of the version file `fd` (positioned at its start)
// to `take`, piece by piece; false when the file is damaged, its content is
// not of the size its header names, or `take` answers false.
template <typename Take>
bool StreamVersion(int fd, Take take) {
  char head[kHeaderLimit];
  std::size_t got = 0;
  ssize_t n;
  while (got < sizeof head && (n = read(fd, head + got, sizeof head - got)) > 0) {
    got += static_cast<std::size_t>(n);
  }
  Header header;
  if (!ParseHeader(head, got, &header)) return false;
  ZSTD_DCtx* context = ZSTD_createDCtx();
  const std::size_t outSize = ZSTD_DStreamOutSize();
  unsigned char* out = static_cast<unsigned char*>(std::malloc(outSize));
  char* in = static_cast<char*>(std::malloc(kChunkSize));
  bool ok = context != nullptr && out != nullptr && in != nullptr;
  unsigned long long produced = 0;
  std::size_t pending = got - header.length;
  if (ok) std::memcpy(in, head + header.length, pending);
  std::size_t lastResult = 1;
  while (ok) {
    if (pending == 0) {
      n = read(fd, in, kChunkSize);
      if (n < 0) ok = false;
      if (n <= 0) break;
      pending = static_cast<std::size_t>(n);
    }
    ZSTD_inBuffer input{in, pending, 0};
    while (ok && input.pos < input.size) {
      ZSTD_outBuffer output{out, outSize, 0};
      lastResult = ZSTD_decompressStream(context, &output, &input);
      ok = !ZSTD_isError(lastResult) && (output.pos == 0 || take(out, output.pos));
      produced += output.pos;
    }
    // Whatever the frame left in its buffers.
    while (ok && lastResult != 0) {
      ZSTD_outBuffer output{out, outSize, 0};
      lastResult = ZSTD_decompressStream(context, &output, &input);
      if (ZSTD_isError(lastResult) || output.pos == 0) break;
      ok = take(out, output.pos);
      produced += output.pos;
    }
    pending = 0;
  }
  ZSTD_freeDCtx(context);
  std::free(out);
  std::free(in);
  return ok && lastResult == 0 && produced == header.size;
}

bool VersionStore::ReadContent(long long number, VersionContent* content) const {
  content->Reset();
  if (!on_ || number < 0) return false;
  char* path = VersionPath(number);
  const int fd = path != nullptr ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  ReleaseText(path);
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
  unsigned char* data = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;
  const bool ok = StreamVersion(fd, [&](const unsigned char* piece, std::size_t length) {
    if (size + length > capacity) {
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
  const long long newest = Newest();
  if (newest < 0) return false;
  struct stat now;
  if (stat(configPath_, &now) != 0) return false;
  char* newestPath = VersionPath(newest);
  Header header;
  const bool known = newestPath != nullptr && ReadHeader(newestPath, &header);
  ReleaseText(newestPath);
  char fingerprint[128];
  FingerprintOf(now, fingerprint, sizeof fingerprint);
  if (known && std::strcmp(fingerprint, header.fingerprint) == 0) return true;
  // Replaced since: by a copy of the same content, or by a change made
  // outside this tool.
  return HoldsFile(newest);
}

bool VersionStore::HoldsFile(long long number) const {
  char* path = VersionPath(number);
  const int fd = path != nullptr ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  ReleaseText(path);
  const int file = open(configPath_, O_RDONLY | O_CLOEXEC);
  char* buffer = static_cast<char*>(std::malloc(ZSTD_DStreamOutSize()));
  bool same = fd >= 0 && file >= 0 && buffer != nullptr &&
              StreamVersion(fd, [&](const unsigned char* piece, std::size_t length) {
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
  if (numbered.time == 0) numbered.time = static_cast<long long>(std::time(nullptr));
  char fingerprint[128];
  FingerprintOf(fileInfo, fingerprint, sizeof fingerprint);
  char header[kHeaderLimit];
  const unsigned long long size = static_cast<unsigned long long>(fileInfo.st_size);
  const std::size_t headerLength =
      FormatHeader(numbered, "file", fingerprint, size, header, sizeof header);

  char* target = VersionPath(number);
  char* temp = nullptr;
  const int fd = target != nullptr ? CreateTempBeside(target, &temp) : -1;
  // The file is compressed as it is read, a piece at a time: a large
  // configuration costs the save no second copy in memory.
  ZSTD_CCtx* context = ZSTD_createCCtx();
  const std::size_t outSize = ZSTD_CStreamOutSize();
  char* in = static_cast<char*>(std::malloc(kChunkSize));
  char* out = static_cast<char*>(std::malloc(outSize));
  // The versions are the file's content: the same people may read them.
  bool ok =
      fd >= 0 && context != nullptr && in != nullptr && out != nullptr &&
      fchmod(fd, fileInfo.st_mode & 0666) == 0 && WriteAllBytes(fd, header, headerLength) &&
      !ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, kCompressionLevel)) &&
      !ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(context, size));
  unsigned long long consumed = 0;
  bool last = false;
  while (ok && !last) {
    const ssize_t n = read(file, in, kChunkSize);
    if (n < 0) {
      ok = false;
      break;
    }
    consumed += static_cast<unsigned long long>(n);
    last = n == 0;
    ZSTD_inBuffer input{in, static_cast<std::size_t>(n), 0};
    std::size_t remaining = 1;
    while (ok && (input.pos < input.size || (last && remaining != 0))) {
      ZSTD_outBuffer output{out, outSize, 0};
      remaining =
          ZSTD_compressStream2(context, &output, &input, last ? ZSTD_e_end : ZSTD_e_continue);
      ok = !ZSTD_isError(remaining) && WriteAllBytes(fd, out, output.pos);
    }
  }
  close(file);
  ok = ok && consumed == size && fsync(fd) == 0;
  if (fd >= 0) {
    ok = close(fd) == 0 && ok && std::rename(temp, target) == 0;
    if (ok) {
      SyncDirectoryOf(target);
    } else {
      unlink(temp);
    }
  }
  ZSTD_freeCCtx(context);
  std::free(in);
  std::free(out);
  ReleaseText(temp);
  ReleaseText(target);
  return ok;
}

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
    if (saveHappened && !RecordFile(pending, pending.number)) return false;
    char* path = PendingPath();
    if (path != nullptr) unlink(path);
    ReleaseText(path);
  }

  struct stat now;
  if (stat(configPath_, &now) != 0) return true;  // a file not created yet
  const long long newest = Newest();
  VersionInfo keep;
  if (newest < 0) {
    keep.SetTexts("", "", kOriginalAction, "the file as it was before the first recorded change");
    return RecordFile(keep, 0);
  }
  if (NewestHoldsFile()) return true;
  // Changed outside this tool: kept before the tool's own change.
  keep.SetTexts("", "", kOutsideAction, "changed outside this tool");
  return RecordFile(keep, newest + 1);
}

bool VersionStore::BeginSave(const VersionInfo& info) {
  if (!on_) return false;
  const long long newest = Newest();
  pendingNumber_ = newest < 0 ? 1 : newest + 1;
  VersionInfo numbered = info;
  numbered.number = pendingNumber_;
  numbered.time = static_cast<long long>(std::time(nullptr));
  char before[128];
  FingerprintOfPath(configPath_, before, sizeof before);
  char header[kHeaderLimit];
  const std::size_t length = FormatHeader(numbered, "before", before, 0, header, sizeof header);
  char* target = PendingPath();
  char* temp = nullptr;
  const int fd = target != nullptr ? CreateTempBeside(target, &temp) : -1;
  bool ok = fd >= 0 && WriteAllBytes(fd, header, length);
  if (fd >= 0) ok = close(fd) == 0 && ok && std::rename(temp, target) == 0;
  if (!ok && temp != nullptr) unlink(temp);
  ReleaseText(temp);
  ReleaseText(target);
  pendingInfo_ = numbered;
  if (!ok) pendingNumber_ = -1;
  return ok;
}

long long VersionStore::FinishSave() {
  if (!on_ || pendingNumber_ < 0) return -1;
  const long long number = pendingNumber_;
  pendingNumber_ = -1;
  if (!RecordFile(pendingInfo_, number)) return -1;
  char* path = PendingPath();
  if (path != nullptr) unlink(path);
  ReleaseText(path);
  Prune();
  return number;
}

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
  long long* sizes = static_cast<long long*>(std::calloc(listing.count + 1, sizeof(long long)));
  if (sizes == nullptr) return;
  long long total = 0;
  for (int i = 0; i < listing.count; ++i) {
    char* path = VersionPath(listing.numbers[i]);
    struct stat info;
    if (path != nullptr && stat(path, &info) == 0) sizes[i] = info.st_size;
    ReleaseText(path);
    total += sizes[i];
  }
  // The oldest go first; the newest always stays.
  int kept = listing.count;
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
