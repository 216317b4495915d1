// The reading side of the text archive: lines, their classification and the
// state of open nodes and the open array that classification keeps.
#include <cstdio>
#include <cstring>

#include "archive/text_archive.h"
#include "archive/text_numbers.h"
#include "base/text_functions.h"

namespace corvane {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// Length of the run at `p` that stops at the end or at any of `stops`.
std::size_t RunLength(const char* p, const char* stops) { return std::strcspn(p, stops); }

// Copies `length` characters at `p` into `field` of `size` bytes; 0 (and the
// field untouched) when they do not fit.
int StoreField(char* field, std::size_t size, const char* p, std::size_t length) {
  if (length >= size) return 0;
  std::memcpy(field, p, length);
  field[length] = '\0';
  return 1;
}

// Where the key part of a name begins: the first "[" after the first
// character, or null.
char* KeyBracket(char* name) { return name[0] ? std::strchr(name + 1, '[') : nullptr; }

// The blanks that must follow a node or array bracket: spaces, tabs or line
// breaks. Answers the position after them, or null when there are none.
const char* AfterBracketBlanks(const char* p) {
  const char* s = p;
  while (IsBlank(*s) || IsLineBreak(*s)) ++s;
  return s == p ? nullptr : s;
}

}  // namespace

// The reader counts the bytes it takes from the stream itself: asking the
// stream for its position costs a system call, and every node begin line
// records one.
std::int64_t TextArchive::Tell() const { return file_ ? position_ : 0; }

int TextArchive::SeekTo(std::int64_t position) {
  if (!file_) return 0;
  std::clearerr(file_);
  readStart_ = readEnd_ = 0;
  if (fseeko(file_, static_cast<off_t>(position), SEEK_SET) != 0) return 0;
  position_ = position;
  // Only the start has a known line number; a reader that seeks back to
  // where it stood (CountArrayItems) puts its number back itself.
  lineNumber_ = position == 0 ? 0 : -1;
  return 1;
}

std::size_t TextArchive::PeekAhead(const char** bytes) {
  *bytes = nullptr;
  if (!open_ || writeMode_ || !file_) return 0;
  if (readStart_ == readEnd_ && !Refill()) return 0;
  *bytes = readBuffer_ + readStart_;
  return readEnd_ - readStart_;
}

void TextArchive::TakeAhead(std::size_t count, int lines) {
  if (count > readEnd_ - readStart_) count = readEnd_ - readStart_;
  readStart_ += count;
  position_ += static_cast<std::int64_t>(count);
  if (lineNumber_ >= 0) lineNumber_ += lines;
}

int TextArchive::ReadDescriptor() const {
  return open_ && !writeMode_ && file_ ? fileno(file_) : -1;
}

int TextArchive::ReturnTo(std::int64_t position, int lineNumber) {
  if (!open_ || writeMode_ || !SeekTo(position)) return 0;
  lineNumber_ = lineNumber;
  return 1;
}

int TextArchive::PushNode(const char* name) {
  if (!nodeNames_.Push(name)) return 0;
  if (!nodePositions_.Push(Tell())) {
    nodeNames_.Pop(nullptr, 0);
    return 0;
  }
  return 1;
}

int TextArchive::PopNode(char* out, std::size_t outSize) {
  if (nodePositions_.Count() == 0) return 0;
  nodeNames_.Pop(out, outSize);
  nodePositions_.Pop();
  return 1;
}

int TextArchive::Refill() {
  if (!readBuffer_) {
    readBuffer_ = AllocateText(readBufferSize_);
    if (!readBuffer_) return 0;
  }
  readStart_ = 0;
  readEnd_ = std::fread(readBuffer_, 1, readBufferSize_, file_);
  return readEnd_ > 0;
}

// Takes the file in large blocks and finds each line's end with memchr:
// the line is the bytes before the next line feed, one carriage return in
// front of the line feed dropped; any other carriage return stays in it.
int TextArchive::ReadLine() {
  if (!open_ || writeMode_ || !file_ || !lineBuffer_) return 0;
  // Room for the longest line, its line feed and the terminating zero.
  constexpr std::size_t kKeep = kMaxLineLength - 1;
  std::size_t length = 0;  // bytes kept in lineBuffer_
  std::size_t total = 0;   // bytes of the line before its line feed
  char last = '\0';        // the last of them
  bool any = false;
  bool lineFeed = false;
  while (!lineFeed) {
    if (readStart_ == readEnd_ && !Refill()) break;
    any = true;
    const char* begin = readBuffer_ + readStart_;
    const std::size_t available = readEnd_ - readStart_;
    const char* end = static_cast<const char*>(std::memchr(begin, '\n', available));
    const std::size_t taken = end ? static_cast<std::size_t>(end - begin) : available;
    if (length < kKeep) {
      const std::size_t kept = taken < kKeep - length ? taken : kKeep - length;
      CopyBytes(lineBuffer_ + length, begin, kept);
      length += kept;
    }
    if (taken > 0) last = begin[taken - 1];
    total += taken;
    readStart_ += taken;
    if (end) {
      ++readStart_;
      lineFeed = true;
    }
  }
  if (!any) return 0;
  position_ += static_cast<std::int64_t>(total + (lineFeed ? 1 : 0));
  const bool droppedReturn = lineFeed && total > 0 && last == '\r';
  // The first line tells how the file's lines end.
  if (position_ == static_cast<std::int64_t>(total + 1) && lineNumber_ <= 0)
    crlfLines_ = droppedReturn;
  if (droppedReturn) {
    --total;
    if (length > total) length = total;
  }
  const int overlong = total > kKeep ? 1 : 0;
  if (lineFeed && !overlong) lineBuffer_[length++] = '\n';
  lineBuffer_[length] = '\0';
  lineOverlong_ = overlong;
  lineLength_ = length;
  lineVerbatim_ = lineFeed && !overlong && droppedReturn == crlfLines_ &&
                  std::memchr(lineBuffer_, '\0', length) == nullptr;
  if (lineNumber_ >= 0) ++lineNumber_;
  return 1;
}

const char* TextArchive::CurrentName(const char** keyOut) {
  if (!keyOut) return currentName_;
  *keyOut = nullptr;
  char* bracket = KeyBracket(currentName_);
  if (!bracket) return currentName_;
  *bracket = '\0';
  char* key = bracket + 1;
  char* close = std::strchr(key, ']');
  if (close) *close = '\0';
  if (*key) *keyOut = key;
  return currentName_;
}

int TextArchive::NextToken() {
  const char* line = lineBuffer_;
  if (!line || IsLineBreak(line[0]) || lineOverlong_) return TokenNone;
  const char* p = line;
  while (IsBlank(*p)) ++p;
  switch (*p) {
    case '(': return ClassifyValue(p + 1);
    case ';': return TokenNone;
    case '[': return ClassifyArrayBegin(p + 1);
    case ']': return ClassifyArrayEnd(p + 1);
    case '{': return ClassifyNodeBegin(p + 1);
    case '}': return ClassifyNodeEnd(p + 1);
    default: return TokenOther;
  }
}

int TextArchive::ClassifyValue(const char* p) {
  std::size_t typeLength = RunLength(p, ")");
  if (typeLength == 0 || p[typeLength] != ')') return TokenNone;
  if (!StoreField(currentType_, sizeof currentType_, p, typeLength)) return TokenNone;
  p += typeLength + 1;
  std::size_t nameLength = RunLength(p, "=");
  if (nameLength == 0 || p[nameLength] != '=') return TokenNone;
  if (!StoreField(currentName_, sizeof currentName_, p, nameLength)) return TokenNone;
  p += nameLength + 1;
  std::size_t textLength = RunLength(p, "\r\n");
  if (textLength == 0) return TokenNone;
  if (!StoreField(currentText_, sizeof currentText_, p, textLength)) return TokenNone;
  std::int64_t integer = 0;
  switch (LookupTypeName(currentType_)) {
    case 1:
      if (!ParseInteger(currentText_, INT32_MIN, INT32_MAX, &integer)) return TokenNone;
      currentInt_ = static_cast<int>(integer);
      return TokenInt;
    case 2: return ParseFloat(currentText_, &currentFloat_) ? TokenFloat : TokenNone;
    case 3: return TokenString;
    case 4: return ParseDouble(currentText_, &currentDouble_) ? TokenDouble : TokenNone;
    case 5:
      if (!ParseInteger(currentText_, INT64_MIN, INT64_MAX, &integer)) return TokenNone;
      currentInt64_ = integer;
      return TokenInt64;
    default: return TokenNone;
  }
}

int TextArchive::ClassifyArrayBegin(const char* p) {
  if (arrayName_) return TokenNone;
  p = AfterBracketBlanks(p);
  if (!p) return TokenNone;
  std::size_t length = RunLength(p, ":\r\n");
  if (length && !StoreField(currentName_, sizeof currentName_, p, length)) return TokenNone;
  char* bracket = KeyBracket(currentName_);
  std::size_t nameLength =
      bracket ? static_cast<std::size_t>(bracket - currentName_) : std::strlen(currentName_);
  char* copy = AllocateText(nameLength + 1);
  if (!copy) return TokenNone;
  std::memcpy(copy, currentName_, nameLength);
  copy[nameLength] = '\0';
  SetArrayName(copy);
  return TokenArrayBegin;
}

int TextArchive::ClassifyArrayEnd(const char* p) {
  if (!arrayName_) return TokenNone;
  p = AfterBracketBlanks(p);
  if (!p) return TokenNone;
  std::size_t length = RunLength(p, ";\r\n");
  if (length == 0 || length > static_cast<std::size_t>(kMaxNameLength)) return TokenNone;
  StoreField(currentName_, sizeof currentName_, p, length);
  if (CompareNoCase(currentName_, arrayName_) != 0) return TokenNone;
  SetArrayName(nullptr);
  return TokenArrayEnd;
}

int TextArchive::ClassifyNodeBegin(const char* p) {
  if (arrayName_) return TokenNone;
  p = AfterBracketBlanks(p);
  if (!p) return TokenNone;
  std::size_t length = RunLength(p, ":\r\n");
  if (length && !StoreField(currentName_, sizeof currentName_, p, length)) return TokenNone;
  if (!currentName_[0]) return TokenNone;
  return PushNode(currentName_) ? TokenNodeBegin : TokenNone;
}

int TextArchive::ClassifyNodeEnd(const char* p) {
  if (arrayName_) return TokenNone;
  p = AfterBracketBlanks(p);
  if (!p) return TokenNone;
  std::size_t length = RunLength(p, ";\r\n");
  if (length && !StoreField(currentName_, sizeof currentName_, p, length)) return TokenNone;
  if (nodePositions_.Count() == 0 || CompareNoCase(currentName_, TopName()) != 0) {
    return TokenNone;
  }
  PopNode(nullptr, 0);
  return TokenNodeEnd;
}

}  // namespace corvane
