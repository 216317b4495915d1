#include "config/kept_lines.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "archive/archive.h"
#include "archive/text_archive.h"
#include "archive/text_format.h"
#include "base/text_functions.h"
#include "config/section.h"
#include "object/object_pool.h"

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
  const bool negative = text[0] == '-';
  std::int64_t value = 0;
  for (const char* p = negative ? text + 1 : text; *p != '\0'; ++p) value = value * 10 + (*p - '0');
  return negative ? -value : value;
}

}  // namespace

KeptBlock* KeptBlock::Create(std::size_t room) {
  // Whole large pages, so that the system can back the block with them.
  const std::size_t pages = (room + sizeof(KeptBlock)) / object_pool::kBlockSize + 1;
  const std::size_t size = pages * object_pool::kBlockSize;
  void* memory = object_pool::AllocateBlock(size);
  return memory != nullptr ? new (memory) KeptBlock(size) : nullptr;
}

void KeptBlock::Drop() {
  if (--holders_ > 0) return;
  const std::size_t size = size_;
  this->~KeptBlock();
  object_pool::ReleaseBlock(this, size);
}

LineKeeper::~LineKeeper() {
  if (block_ != nullptr) block_->Drop();
}

bool LineKeeper::Append(const char* line, std::size_t length) {
  // Room for the line and the zero that ends the text.
  if (room_ - length_ <= length) {
    // The node's lines so far move to a new block.
    KeptBlock* block = KeptBlock::Create(2 * (length_ + length + 1));
    if (block == nullptr) return false;
    CopyBytes(block->Bytes(), text_, length_);
    if (block_ != nullptr) block_->Drop();
    block_ = block;
    text_ = block->Bytes();
    room_ = block->Room();
  }
  CopyBytes(text_ + length_, line, length);
  length_ += length;
  return true;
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
  length_ = 0;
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
  if (spaces == length) return Verdict::kRefused;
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

char* LineKeeper::Take(TextArchive* archive, int depth, KeptBlock** block) {
  const std::int64_t start = archive->NextLinePosition();
  const int startLine = archive->CurrentLineNumber();
  // A line number not known could not be put back by a return.
  if (startLine <= 0 || depth > Section::kMaxDepth) return nullptr;
  // Most nodes stand whole in the block the archive has read ahead: their
  // lines are judged there and copied once. Nothing is taken from the
  // archive before the end line is found.
  Restart();
  const char* ahead = nullptr;
  const std::size_t available = archive->PeekAhead(&ahead);
  std::size_t at = 0;
  int lines = 0;
  while (at < available) {
    const void* lineFeed = std::memchr(ahead + at, '\n', available - at);
    if (lineFeed == nullptr) break;
    const std::size_t length = static_cast<const char*>(lineFeed) - (ahead + at);
    const Verdict verdict = Judge(ahead, at, length, depth);
    if (verdict == Verdict::kRefused) return nullptr;
    if (verdict == Verdict::kNodeEnd) {
      if (!Append(ahead, at)) return nullptr;
      archive->TakeAhead(at, lines);
      return Close(archive, false, start, startLine, block);
    }
    at += length + 1;
    ++lines;
  }
  // The node runs on past the block: line by line, each copied as read.
  Restart();
  for (;;) {
    const char* line = ahead;
    std::size_t length = 0;
    const std::size_t available = archive->PeekAhead(&ahead);
    const void* lineFeed = available > 0 ? std::memchr(ahead, '\n', available) : nullptr;
    if (lineFeed != nullptr) {
      line = ahead;
      length = static_cast<const char*>(lineFeed) - ahead;
    } else {
      // A line that runs on past the block, or the end of the data.
      if (archive->ReadLine() == 0 || archive->CurrentLineVerbatim() == 0) break;
      line = archive->CurrentLine();
      length = archive->CurrentLineLength() - 1;
    }
    const std::size_t lineAt = length_;
    if (!Append(line, length + 1)) break;
    const Verdict verdict = Judge(text_, lineAt, length, depth);
    if (verdict == Verdict::kRefused) break;
    if (verdict == Verdict::kNodeEnd) {
      // The end line goes back out of the text; the reader reads it again.
      length_ = lineAt;
      return Close(archive, lineFeed == nullptr, start, startLine, block);
    }
    if (lineFeed != nullptr) archive->TakeAhead(length + 1, 1);
  }
  length_ = 0;
  archive->ReturnTo(start, startLine);
  return nullptr;
}

char* LineKeeper::Close(TextArchive* archive, bool endLineRead, std::int64_t start, int startLine,
                        KeptBlock** block) {
  // The node's own end line is the reader's to judge, as ever, and it
  // closes the node; the writer writes its own, so its form does not
  // matter. The room for the text's end is made first: once the node is
  // closed, its lines cannot be read again.
  const bool read = endLineRead || archive->ReadLine() != 0;
  if (!read || archive->CurrentLineVerbatim() == 0 || !Append("", 0) ||
      archive->NextToken() != TokenNodeEnd) {
    length_ = 0;
    archive->ReturnTo(start, startLine);
    return nullptr;
  }
  char* text = text_;
  text[length_] = '\0';
  text_ += length_ + 1;
  room_ -= length_ + 1;
  length_ = 0;
  block_->Hold();
  *block = block_;
  return text;
}

namespace {
bool gKeptLinesLost = false;
}  // namespace

bool KeptLinesWereLost() { return gKeptLinesLost; }
void NoteKeptLinesLost() { gKeptLinesLost = true; }

bool BuildFromKeptLines(Section* section, char* text) {
  Section* open[Section::kMaxDepth + 1];
  int level = 0;
  open[0] = section;
  char* p = text;
  while (*p != '\0') {
    char* end = std::strchr(p, '\n');
    *end = '\0';
    char* next = end + 1;
    while (*p == ' ') ++p;
    if (*p == '(') {
      char* close = std::strchr(p, ')');
      *close = '\0';
      char* name = close + 1;
      char* equals = std::strchr(name, '=');
      *equals = '\0';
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
    } else if (*p == '{') {
      end[-1] = '\0';  // the ":" after the name
      Section* child = open[level]->FindOrCreateSection(p + 2);
      if (child == nullptr) return false;
      open[++level] = child;
    } else {
      --level;
    }
    p = next;
  }
  return true;
}

}  // namespace corvane
