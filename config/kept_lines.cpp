#include "config/kept_lines.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "archive/archive.h"
#include "archive/text_archive.h"
#include "archive/text_format.h"
#include "base/decimal.h"
#include "base/text_functions.h"
#include "config/entry_lines.h"
#include "config/section.h"
#include "config/value.h"
#include "config/value_list.h"

namespace corvane {

namespace {

// Longest number text whose every value fits its kind, so that the form
// alone tells the number is whole: nine digits for int, eighteen for int64.
constexpr std::size_t kIntDigits = 9;
constexpr std::size_t kInt64Digits = 18;
// Longest line the reader takes whole, its line feed not counted.
constexpr std::size_t kLongestLine = kMaxLineLength - 1;

// True when the `length` bytes at `p` are a decimal number as the writer
// writes one: an optional minus sign, then "0" or digits without a leading
// zero, at most `digits` of them; "-0" is no such form.
bool IsShortestDecimal(const char* p, std::size_t length, std::size_t digits) {
  if (length > 0 && p[0] == '-') {
    ++p;
    --length;
    if (length == 1 && p[0] == '0') return false;
  }
  if (length == 0 || length > digits) return false;
  if (p[0] == '0') return length == 1;
  for (std::size_t i = 0; i < length; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
  }
  return true;
}

// Classes of the bytes that end or spoil a name or text, one table lookup
// a byte: line ends and the zero byte, which no name or text of the format
// holds and no line the reader takes as it is; the "=" after a value
// line's name and the "[" of a key; the ":" and ";" of node lines.
enum : unsigned char { kLineEnd = 1, kEquals = 2, kBracket = 4, kNodeMark = 8 };

struct ByteClasses {
  unsigned char of[256] = {};
  constexpr ByteClasses() {
    of[static_cast<unsigned char>('\0')] = kLineEnd;
    of[static_cast<unsigned char>('\r')] = kLineEnd;
    of[static_cast<unsigned char>('\n')] = kLineEnd;
    of[static_cast<unsigned char>('=')] = kEquals;
    of[static_cast<unsigned char>('[')] = kBracket;
    of[static_cast<unsigned char>(':')] = kNodeMark;
    of[static_cast<unsigned char>(';')] = kNodeMark;
  }
};
constexpr ByteClasses kClasses;

unsigned char ClassOf(char c) { return kClasses.of[static_cast<unsigned char>(c)]; }

bool EqualNoCase(const char* a, const char* b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (FoldAscii(static_cast<unsigned char>(a[i])) !=
        FoldAscii(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The value line at `p` (after its indentation) of `length` bytes, its
// line feed not counted but following it, when the writer would write it so
// and the reader take it in whole as one value of no key: where its name
// part lies. (The line feed after a line ends each walk along it.)
bool IsKeptValueLine(const char* p, std::size_t length, std::size_t* nameAt,
                     std::size_t* nameLength) {
  // The type tag: "int", "int64" or "string", as the writer spells them.
  std::size_t i = 1;
  while (i <= 7 && p[i] != ')' && p[i] != '\n') ++i;
  if (p[i] != ')') return false;
  const std::size_t tagLength = i - 1;
  enum { kString, kInt, kInt64 } kind;
  if (tagLength == 6 && std::memcmp(p + 1, "string", 6) == 0) {
    kind = kString;
  } else if (tagLength == 3 && std::memcmp(p + 1, "int", 3) == 0) {
    kind = kInt;
  } else if (tagLength == 5 && std::memcmp(p + 1, "int64", 5) == 0) {
    kind = kInt64;
  } else {
    return false;
  }
  // The name, up to the first "=": no key, nothing the format cannot carry.
  const std::size_t nameStart = ++i;
  while (ClassOf(p[i]) == 0) ++i;
  if (ClassOf(p[i]) != kEquals) return false;
  *nameAt = nameStart;
  *nameLength = i - nameStart;
  if (*nameLength == 0 || *nameLength > static_cast<std::size_t>(kMaxNameLength)) return false;
  const char* text = p + i + 1;
  const std::size_t textLength = length - i - 1;
  switch (kind) {
    case kInt: return IsShortestDecimal(text, textLength, kIntDigits);
    case kInt64: return IsShortestDecimal(text, textLength, kInt64Digits);
    case kString: break;
  }
  // An empty text reads back as no value at all.
  if (textLength == 0 || textLength > static_cast<std::size_t>(kMaxTextLength)) return false;
  std::size_t j = 0;
  while ((ClassOf(text[j]) & kLineEnd) == 0) ++j;
  return j == textLength;
}

// The node begin line at `p` (after its indentation), its line feed not
// counted but following it: "{ name:" with a name the writer takes as it is.
bool IsKeptBeginLine(const char* p, std::size_t length) {
  if (length < 4 || p[1] != ' ' || p[length - 1] != ':') return false;
  const char* name = p + 2;
  const std::size_t nameLength = length - 3;
  if (nameLength > static_cast<std::size_t>(kMaxNameLength) || name[0] == ' ' || name[0] == '\t') {
    return false;
  }
  // Nothing may stop the walk before the ":" that ends the line.
  std::size_t i = 0;
  while ((ClassOf(name[i]) & (kLineEnd | kNodeMark)) == 0) ++i;
  return i == nameLength;
}

std::int64_t DecimalValue(const char* text) {
  // The keeper took at most 18 digits: the number fits.
  const bool negative = text[0] == '-';
  const auto value =
      static_cast<std::int64_t>(ReadDecimal(negative ? text + 1 : text, INT64_MAX).value);
  return negative ? -value : value;
}

}  // namespace

// ---- the mapped file

namespace {
volatile std::sig_atomic_t gKeptLinesLost = 0;
}  // namespace

bool KeptLinesWereLost() { return gKeptLinesLost != 0; }
void NoteKeptLinesLost() { gKeptLinesLost = 1; }

// The live sources, which the bus error handler looks through, and the
// handling that was in place before it.
struct KeptSources {
  static KeptSource* first;
  static struct sigaction before;
  static bool handling;

  static void Add(KeptSource* source) {
    source->next_ = first;
    if (first != nullptr) first->previous_ = source;
    first = source;
  }
  static void Remove(KeptSource* source) {
    if (source->previous_ != nullptr) source->previous_->next_ = source->next_;
    if (source->next_ != nullptr) source->next_->previous_ = source->previous_;
    if (first == source) first = source->next_;
  }
  // A bus error inside a mapped file means the file was cut short while
  // mapped: its pages are replaced by zeros, which no kept line holds, and
  // nothing from it may be saved. Any other goes on as if this handler had
  // never been installed.
  static void OnBusError(int, siginfo_t* info, void*) {
    const char* at = static_cast<const char*>(info->si_addr);
    for (KeptSource* s = first; s != nullptr; s = s->next_) {
      if (at < s->bytes_ || at >= s->bytes_ + s->mapped_) continue;
      void* zeros = const_cast<char*>(s->bytes_);
      mmap(zeros, s->mapped_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      gKeptLinesLost = 1;
      return;
    }
    sigaction(SIGBUS, &before, nullptr);
  }
  static void Handle() {
    if (handling) return;
    struct sigaction action = {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    handling = sigaction(SIGBUS, &action, &before) == 0;
  }
};

KeptSource* KeptSources::first = nullptr;
struct sigaction KeptSources::before = {};
bool KeptSources::handling = false;

KeptSource* KeptSource::Map(int descriptor) {
  struct stat info;
  if (descriptor < 0 || fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size <= 0) {
    return nullptr;
  }
  KeptSources::Handle();
  if (!KeptSources::handling) return nullptr;
  const std::size_t size = static_cast<std::size_t>(info.st_size);
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t mapped = (size + page - 1) / page * page;
  void* bytes = mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE, descriptor, 0);
  if (bytes == MAP_FAILED) return nullptr;
  const int own = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  KeptSource* source = own >= 0 ? new (std::nothrow) KeptSource : nullptr;
  if (source == nullptr) {
    if (own >= 0) close(own);
    munmap(bytes, mapped);
    return nullptr;
  }
  source->bytes_ = static_cast<const char*>(bytes);
  source->size_ = size;
  source->mapped_ = mapped;
  source->descriptor_ = own;
  source->modifiedSeconds_ = static_cast<long>(info.st_mtim.tv_sec);
  source->modifiedNanoseconds_ = static_cast<long>(info.st_mtim.tv_nsec);
  KeptSources::Add(source);
  return source;
}

KeptSource::~KeptSource() {
  KeptSources::Remove(this);
  munmap(const_cast<char*>(bytes_), mapped_);
  close(descriptor_);
}

void KeptSource::Drop() {
  if (--holders_ == 0) delete this;
}

bool KeptSource::StillAsMapped() const {
  struct stat info;
  return fstat(descriptor_, &info) == 0 && static_cast<std::size_t>(info.st_size) == size_ &&
         static_cast<long>(info.st_mtim.tv_sec) == modifiedSeconds_ &&
         static_cast<long>(info.st_mtim.tv_nsec) == modifiedNanoseconds_;
}

namespace {
unsigned gSave = 0;  // counts the saves that checked
bool gSaveChecking = false;
bool gSaveSpoiled = false;
}  // namespace

void BeginKeptLinesCheck() {
  ++gSave;
  gSaveChecking = true;
  gSaveSpoiled = false;
}

bool KeptLinesStillHold(KeptSource* source) {
  // Outside a save the lines are written as the file holds them.
  if (!gSaveChecking) return true;
  if (source->checkedIn_ != gSave) {
    source->checkedIn_ = gSave;
    source->held_ = source->StillAsMapped();
  }
  if (!source->held_) gSaveSpoiled = true;
  return source->held_;
}

bool KeptLinesCheckPassed() {
  gSaveChecking = false;
  return !gSaveSpoiled;
}

// ---- judging lines

LineKeeper::~LineKeeper() {
  if (source_ != nullptr) source_->Drop();
}

bool LineKeeper::NoteName(const char* base, int first, std::size_t at, std::size_t length) {
  if (nameCount_ == kNames || nameCount_ - first == kNamesALevel) return false;
  for (int i = first; i < nameCount_; ++i) {
    if (names_[i].length == length && EqualNoCase(base + names_[i].at, base + at, length)) {
      return false;
    }
  }
  names_[nameCount_++] = Name{at, length};
  return true;
}

void LineKeeper::Restart() {
  static_assert(Section::kMaxDepth + 1 == kMaxLevels,
                "a level for every depth a node's contents can stand at");
  nameCount_ = 0;
  level_ = 0;
  levels_[0] = Level{0, 0, 0, false};
}

LineKeeper::Verdict LineKeeper::Judge(const char* base, std::size_t at, std::size_t length,
                                      int depth) {
  if (length > kLongestLine) return Verdict::kRefused;
  const char* line = base + at;
  std::size_t spaces = 0;
  while (line[spaces] == ' ') ++spaces;
  if (level_ == 0) {
    std::size_t first = spaces;
    while (line[first] == '\t') ++first;
    if (line[first] == '}') return Verdict::kNodeEnd;
  }
  // A comment or blank line is the administrator's and is kept as it
  // stands; one holding a carriage return or a zero byte, which the reader
  // would not take as it is, is not.
  std::size_t blank = spaces;
  while (blank < length && (line[blank] == ' ' || line[blank] == '\t')) ++blank;
  if (blank == length || line[blank] == ';') {
    const bool plain =
        std::memchr(line, '\r', length) == nullptr && std::memchr(line, '\0', length) == nullptr;
    return plain ? Verdict::kKept : Verdict::kRefused;
  }
  const char* content = line + spaces;
  const std::size_t contentLength = length - spaces;
  const std::size_t contentAt = at + spaces;
  const int lineDepth = depth + level_ - (*content == '}' ? 1 : 0);
  if (spaces != static_cast<std::size_t>(lineDepth) * kIndentWidth) return Verdict::kRefused;
  Level& here = levels_[level_];
  bool kept = false;
  switch (*content) {
    case '(': {
      std::size_t nameAt = 0;
      std::size_t nameLength = 0;
      kept = !here.sections && IsKeptValueLine(content, contentLength, &nameAt, &nameLength) &&
             NoteName(base, here.firstName, contentAt + nameAt, nameLength);
      break;
    }
    case '{':
      // A subsection beyond the deepest level is passed over by the reader
      // and left out by the writer.
      kept = depth + level_ < Section::kMaxDepth && IsKeptBeginLine(content, contentLength) &&
             NoteName(base, here.firstName, contentAt + 2, contentLength - 3);
      if (kept) {
        here.sections = true;
        ++level_;
        levels_[level_] = Level{nameCount_, contentAt + 2, contentLength - 3, false};
      }
      break;
    case '}':
      // "} name;" with the begin line's very name, as the writer ends it.
      kept = contentLength == here.nameLength + 3 && content[1] == ' ' &&
             content[contentLength - 1] == ';' &&
             std::memcmp(content + 2, base + here.nameAt, here.nameLength) == 0;
      nameCount_ = here.firstName;
      --level_;
      break;
    default: break;
  }
  return kept ? Verdict::kKept : Verdict::kRefused;
}

const char* LineKeeper::Take(TextArchive* archive, int depth, KeptSource** source,
                             std::size_t* length) {
  const std::int64_t start = archive->NextLinePosition();
  const int startLine = archive->CurrentLineNumber();
  // A line number not known could not be put back by a return.
  if (startLine <= 0 || depth > Section::kMaxDepth || start < 0) return nullptr;
  if (source_ == nullptr) {
    if (mapTried_) return nullptr;
    mapTried_ = true;
    source_ = KeptSource::Map(archive->ReadDescriptor());
    if (source_ == nullptr) return nullptr;
  }
  if (static_cast<std::uint64_t>(start) >= source_->Size()) return nullptr;
  // Most nodes stand whole in the block the archive has read ahead: their
  // lines are judged there, and the mapped file is not even looked at.
  // Nothing is taken from the archive before the end line is found.
  Restart();
  const char* ahead = nullptr;
  const std::size_t available = archive->PeekAhead(&ahead);
  std::size_t at = 0;
  int lines = 0;
  while (at < available) {
    const void* lineFeed = std::memchr(ahead + at, '\n', available - at);
    if (lineFeed == nullptr) break;
    const std::size_t lineLength = static_cast<const char*>(lineFeed) - (ahead + at);
    const Verdict verdict = Judge(ahead, at, lineLength, depth);
    if (verdict == Verdict::kRefused) return nullptr;
    if (verdict == Verdict::kNodeEnd) {
      archive->TakeAhead(at, lines);
      return Close(archive, start, startLine, at, source, length);
    }
    at += lineLength + 1;
    ++lines;
  }
  // The node runs on past the block: its lines are judged in the mapped
  // file, and the archive goes on at its end line.
  Restart();
  const char* base = source_->Bytes() + start;
  const std::size_t size = source_->Size() - static_cast<std::size_t>(start);
  at = 0;
  lines = 0;
  while (at < size) {
    const void* lineFeed = std::memchr(base + at, '\n', size - at);
    if (lineFeed == nullptr) break;
    const std::size_t lineLength = static_cast<const char*>(lineFeed) - (base + at);
    const Verdict verdict = Judge(base, at, lineLength, depth);
    if (verdict == Verdict::kRefused) break;
    if (verdict == Verdict::kNodeEnd) {
      if (archive->ReturnTo(start + static_cast<std::int64_t>(at), startLine + lines) == 0) break;
      return Close(archive, start, startLine, at, source, length);
    }
    at += lineLength + 1;
    ++lines;
  }
  archive->ReturnTo(start, startLine);
  return nullptr;
}

const char* LineKeeper::Close(TextArchive* archive, std::int64_t start, int startLine,
                              std::size_t length, KeptSource** source, std::size_t* lengthOut) {
  // Lines the archive read past the file as it was mapped (appended in
  // place since) have no place in the mapping: they are read as ever.
  // The node's own end line is the reader's to judge, as ever, and it
  // closes the node; the writer writes its own, so its form does not
  // matter.
  if (static_cast<std::uint64_t>(start) + length > source_->Size() || archive->ReadLine() == 0 ||
      archive->CurrentLineVerbatim() == 0 || archive->NextToken() != TokenNodeEnd) {
    archive->ReturnTo(start, startLine);
    return nullptr;
  }
  source_->Hold();
  *source = source_;
  *lengthOut = length;
  return source_->Bytes() + start;
}

// ---- building kept lines

namespace {

// The lines of one node, copied to be taken apart: a buffer kept for the
// next build, as most requests build one node and a comparison of two
// trees builds thousands.
class BuildBuffer {
 public:
  ~BuildBuffer() { std::free(bytes_); }
  char* Hold(std::size_t size) {
    if (size > room_) {
      char* grown = static_cast<char*>(std::realloc(bytes_, size));
      if (grown == nullptr) return nullptr;
      bytes_ = grown;
      room_ = size;
    }
    return bytes_;
  }

 private:
  char* bytes_ = nullptr;
  std::size_t room_ = 0;
};

// Gives `value`, just built, the `length` bytes of comment and blank lines
// at `notes` that stood before it; false when memory ran out.
bool KeepNotes(Value& value, const char* notes, std::size_t length) {
  if (value.IsEmpty() != 0) return false;
  EntryLines* lines = new (std::nothrow) EntryLines;
  if (lines == nullptr || !lines->Add(EntryLines::kLead, notes, length)) {
    delete lines;
    return false;
  }
  value.KeepLines(lines);
  return true;
}

// Adds the `length` bytes of lines of `text`, whose every line ends in a
// line feed and which a zero follows, to `section`; false when a line is
// not as the keeper judged it (the file changed under its mapping) or
// memory ran out.
bool AddKeptLines(Section* section, char* text, std::size_t length) {
  Section* open[Section::kMaxDepth + 1];
  int level = 0;
  open[0] = section;
  char* p = text;
  // The comment and blank lines since the last entry: they belong to the
  // next one, or to the end of the section when none follows.
  const char* notes = nullptr;
  std::size_t notesLength = 0;
  while (*p != '\0') {
    char* end = std::strchr(p, '\n');
    if (end == nullptr) return false;
    char* next = end + 1;
    const char* lineStart = p;
    while (*p == ' ' || *p == '\t') ++p;
    if (p == end || *p == ';') {
      if (notes == nullptr) notes = lineStart;
      notesLength = static_cast<std::size_t>(next - notes);
      p = next;
      continue;
    }
    *end = '\0';
    if (*p == '(') {
      char* close = std::strchr(p, ')');
      char* equals = close != nullptr ? std::strchr(close, '=') : nullptr;
      if (equals == nullptr) return false;
      *close = '\0';
      *equals = '\0';
      const char* name = close + 1;
      const char* value = equals + 1;
      int added = 0;
      if (std::strcmp(p + 1, "string") == 0) {
        added = open[level]->AddString(name, value, nullptr);
      } else if (std::strcmp(p + 1, "int") == 0) {
        added = open[level]->AddInt(name, static_cast<int>(DecimalValue(value)), nullptr);
      } else {
        added = open[level]->AddInt64(name, DecimalValue(value), nullptr);
      }
      if (added == 0) return false;
      // The list is new (names are unique on a level): its one value.
      if (notes != nullptr &&
          !KeepNotes(open[level]->GetValueList(name).GetValue(1), notes, notesLength)) {
        return false;
      }
    } else if (*p == '{') {
      if (level == Section::kMaxDepth || end - p < 3) return false;
      end[-1] = '\0';  // the ":" after the name
      Section* child = open[level]->FindOrCreateSection(p + 2);
      if (child == nullptr) return false;
      if (notes != nullptr && !child->AddLines(EntryLines::kLead, notes, notesLength)) {
        return false;
      }
      open[++level] = child;
    } else {
      if (level == 0) return false;
      if (notes != nullptr && !open[level]->AddLines(EntryLines::kTail, notes, notesLength)) {
        return false;
      }
      --level;
    }
    notes = nullptr;
    p = next;
  }
  if (notes != nullptr && !section->AddLines(EntryLines::kTail, notes, notesLength)) return false;
  return p == text + length && level == 0;
}

BuildBuffer gBuildBuffer;
bool gBuilding = false;

}  // namespace

bool BuildFromKeptLines(Section* section, const char* lines, std::size_t length) {
  // A build inside a build (which nothing does today) gets a buffer of
  // its own.
  BuildBuffer own;
  BuildBuffer& buffer = gBuilding ? own : gBuildBuffer;
  char* text = buffer.Hold(length + 1);
  if (text == nullptr) return false;
  std::memcpy(text, lines, length);
  text[length] = '\0';
  // Had the file been cut short under its mapping, the copy holds zeros.
  if (KeptLinesWereLost()) return false;
  const bool outer = !gBuilding;
  gBuilding = true;
  const bool built = AddKeptLines(section, text, length);
  if (outer) gBuilding = false;
  return built;
}

}  // namespace corvane
