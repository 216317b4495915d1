#include "config/kept_lines.h"

#include <cstdint>
#include <cstring>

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
    if (FoldAscii(static_cast<unsigned char>(a[i])) != FoldAscii(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The value line at `p` (after its indentation) of `length` bytes, its
// line feed not counted, when the writer would write it so and the reader
// take it in whole as one value of no key: where its name part lies.
bool IsKeptValueLine(const char* p, std::size_t length, std::size_t* nameAt,
                     std::size_t* nameLength) {
  // The type tag: "int", "int64" or "string", as the writer spells them.
  std::size_t i = 1;
  while (i < length && i <= 7 && p[i] != ')') ++i;
  if (i >= length || p[i] != ')') return false;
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
  while (i < length && ClassOf(p[i]) == 0) ++i;
  if (i >= length || ClassOf(p[i]) != kEquals) return false;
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
  for (std::size_t j = 0; j < textLength; ++j) {
    if ((ClassOf(text[j]) & kLineEnd) != 0) return false;
  }
  return true;
}

// The node begin line at `p` (after its indentation), its line feed not
// counted: "{ name:" with a name the writer takes as it is.
bool IsKeptBeginLine(const char* p, std::size_t length) {
  if (length < 4 || p[1] != ' ' || p[length - 1] != ':') return false;
  const char* name = p + 2;
  const std::size_t nameLength = length - 3;
  if (nameLength > static_cast<std::size_t>(kMaxNameLength) || name[0] == ' ' || name[0] == '\t') {
    return false;
  }
  for (std::size_t i = 0; i < nameLength; ++i) {
    if ((ClassOf(name[i]) & (kLineEnd | kNodeMark)) != 0) return false;
  }
  return true;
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

bool LineKeeper::NoteName(int first, std::size_t at, std::size_t length) {
  if (nameCount_ == kNames || nameCount_ - first == kNamesALevel) return false;
  for (int i = first; i < nameCount_; ++i) {
    if (names_[i].length == length && EqualNoCase(text_ + names_[i].at, text_ + at, length)) {
      return false;
    }
  }
  names_[nameCount_++] = Name{at, length};
  return true;
}

char* LineKeeper::Take(TextArchive* archive, int depth, KeptBlock** block) {
  // Each open level below the node: where its names start, the name of
  // its node (for its end line), and whether a subsection has begun on it,
  // after which no value line may follow.
  struct Level {
    int firstName;
    std::size_t nameAt;
    std::size_t nameLength;
    bool sections;
  };
  Level levels[Section::kMaxDepth + 1];
  const std::int64_t start = archive->NextLinePosition();
  const int startLine = archive->CurrentLineNumber();
  length_ = 0;
  nameCount_ = 0;
  int level = 0;
  levels[0] = Level{0, 0, 0, false};
  // A line number not known could not be put back by a return.
  bool kept = startLine > 0 && depth <= Section::kMaxDepth;
  char* text = nullptr;
  while (kept && text == nullptr) {
    // Most lines are looked at where the archive has read them ahead; one
    // that runs on past that block is read as a line.
    const char* ahead = nullptr;
    const std::size_t available = archive->PeekAhead(&ahead);
    if (available == 0) {
      kept = false;  // no end line
      break;
    }
    const char* line = ahead;
    std::size_t length = 0;
    const char* lineFeed = static_cast<const char*>(std::memchr(ahead, '\n', available));
    if (lineFeed != nullptr) {
      length = static_cast<std::size_t>(lineFeed - ahead);
    } else {
      kept = archive->ReadLine() != 0 && archive->CurrentLineVerbatim() != 0;
      if (!kept) break;
      line = archive->CurrentLine();
      length = archive->CurrentLineLength() - 1;
    }
    if (length > kLongestLine) {
      kept = false;
      break;
    }
    std::size_t spaces = 0;
    while (spaces < length && line[spaces] == ' ') ++spaces;
    std::size_t first = spaces;
    while (first < length && line[first] == '\t') ++first;
    if (level == 0 && first < length && line[first] == '}') {
      // The node's own end line is the reader's to judge, as ever, and it
      // closes the node; the writer writes its own, so its form does not
      // matter. The room for the text's end is made first: once the node
      // is closed, its lines cannot be read again.
      if (lineFeed != nullptr) {
        kept = archive->ReadLine() != 0 && archive->CurrentLineVerbatim() != 0;
      }
      kept = kept && Append("", 0) && archive->NextToken() == TokenNodeEnd;
      if (kept) text = text_;
      continue;
    }
    const bool isEnd = spaces < length && line[spaces] == '}';
    const int lineDepth = depth + level - (isEnd ? 1 : 0);
    const std::size_t at = length_ + spaces;  // where the content will stand in text_
    kept = spaces == static_cast<std::size_t>(lineDepth) * kIndentWidth && spaces < length &&
           Append(line, length + 1);
    if (!kept) break;
    if (lineFeed != nullptr) archive->TakeAhead(length + 1, 1);
    const char* content = text_ + at;
    const std::size_t contentLength = length - spaces;
    Level& here = levels[level];
    switch (*content) {
      case '(': {
        std::size_t nameAt = 0;
        std::size_t nameLength = 0;
        kept = !here.sections && IsKeptValueLine(content, contentLength, &nameAt, &nameLength) &&
               NoteName(here.firstName, at + nameAt, nameLength);
        break;
      }
      case '{':
        // A subsection beyond the deepest level is passed over by the
        // reader and left out by the writer.
        kept = depth + level < Section::kMaxDepth && IsKeptBeginLine(content, contentLength) &&
               NoteName(here.firstName, at + 2, contentLength - 3);
        if (kept) {
          here.sections = true;
          ++level;
          levels[level] = Level{nameCount_, at + 2, contentLength - 3, false};
        }
        break;
      case '}':
        // "} name;" with the begin line's very name, as the writer ends it.
        kept = contentLength == here.nameLength + 3 && content[1] == ' ' &&
               content[contentLength - 1] == ';' &&
               std::memcmp(content + 2, text_ + here.nameAt, here.nameLength) == 0;
        nameCount_ = here.firstName;
        --level;
        break;
      default:
        kept = false;
        break;
    }
  }
  if (!kept) {
    length_ = 0;
    archive->ReturnTo(start, startLine);
    return nullptr;
  }
  text[length_] = '\0';
  text_ += length_ + 1;
  room_ -= length_ + 1;
  length_ = 0;
  block_->Hold();
  *block = block_;
  return text;
}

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
