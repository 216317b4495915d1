#include "config/entry_lines.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "archive/text_format.h"
#include "base/text_functions.h"
#include "object/object_pool.h"

namespace corvane {

namespace {

// A part's text: from the object pool while it fits a piece, else from
// the heap; its length tells which when it goes back.
char* NewPartText(std::size_t length) {
  if (length + 1 <= object_pool::kLargestPiece) {
    return static_cast<char*>(object_pool::Allocate(length + 1));
  }
  return AllocateText(length + 1);
}

void ReleasePartText(char* text) {
  if (text == nullptr) return;
  const std::size_t length = TextLength(text);
  if (length + 1 <= object_pool::kLargestPiece) {
    object_pool::Release(text, length + 1);
  } else {
    ReleaseText(text);
  }
}

}  // namespace

void* EntryLines::operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return object_pool::Allocate(size);
}

void EntryLines::operator delete(void* piece) noexcept {
  object_pool::Release(piece, sizeof(EntryLines));
}

EntryLines::~EntryLines() {
  for (char* text : text_) ReleasePartText(text);
}

EntryLines* EntryLines::CopyOf(const EntryLines* source) {
  if (source == nullptr) return nullptr;
  EntryLines* copy = new (std::nothrow) EntryLines;
  if (copy == nullptr) return nullptr;
  for (int part = 0; part < kParts; ++part) {
    const char* text = source->text_[part];
    if (text != nullptr && !copy->Add(static_cast<Part>(part), text, TextLength(text))) {
      delete copy;
      return nullptr;
    }
  }
  copy->readKind = source->readKind;
  copy->readBits = source->readBits;
  return copy;
}

bool EntryLines::Add(Part part, const char* bytes, std::size_t length) {
  if (length == 0) return true;
  char*& held = text_[part];
  const std::size_t heldLength = TextLength(held);
  char* joined = NewPartText(heldLength + length);
  if (joined == nullptr) return false;
  if (heldLength > 0) CopyBytes(joined, held, heldLength);
  CopyBytes(joined + heldLength, bytes, length);
  joined[heldLength + length] = '\0';
  ReleasePartText(held);
  held = joined;
  return true;
}

bool EntryLines::IsEmpty() const {
  for (const char* text : text_) {
    if (text != nullptr) return false;
  }
  return true;
}

LineGatherer::~LineGatherer() { std::free(bytes_); }

bool LineGatherer::Append(const char* line, std::size_t length) {
  // Returns at the line end go: a reader takes one of them as part of the
  // line end, so kept they would read back as another line.
  const bool ended = length > 0 && line[length - 1] == '\n';
  std::size_t content = ended ? length - 1 : length;
  while (content > 0 && line[content - 1] == '\r') --content;
  // A line that a zero byte cut short came without its line feed: it ends
  // before the next one all the same, so that lines never run together
  // and a save reads back as it was written.
  const std::size_t endBefore = used_ > 0 && bytes_[used_ - 1] != '\n' ? 1 : 0;
  const std::size_t needed = used_ + endBefore + content + (ended ? 1 : 0) + 1;
  if (needed > room_) {
    std::size_t room = room_ < 256 ? 256 : room_ * 2;
    while (room < needed) room *= 2;
    char* grown = static_cast<char*>(std::realloc(bytes_, room));
    if (grown == nullptr) return false;
    bytes_ = grown;
    room_ = room;
  }
  if (endBefore != 0) bytes_[used_++] = '\n';
  CopyBytes(bytes_ + used_, line, content);
  used_ += content;
  if (ended) bytes_[used_++] = '\n';
  return true;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsBracketBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The length of the run at `p` up to the first of `stops` or the end.
std::size_t RunUpTo(const char* p, const char* stops) { return std::strcspn(p, stops); }

bool SameBytes(const char* a, std::size_t length, const char* b) {
  return TextLength(b) == length && (length == 0 || std::memcmp(a, b, length) == 0);
}

bool SameNoCase(const char* a, std::size_t length, const char* b) {
  if (TextLength(b) != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (FoldAscii(static_cast<unsigned char>(a[i])) !=
        FoldAscii(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The name part of a begin or end line after its bracket `mark`, as the
// reader takes it: one or more blanks, then the name up to one of
// `stops`. Null when the line is not of that shape or the name is empty.
const char* NodeLineName(const char* line, char mark, const char* stops, std::size_t* length) {
  const char* p = line;
  while (IsBlank(*p)) ++p;
  if (*p != mark || !IsBracketBlank(p[1])) return nullptr;
  ++p;
  while (IsBracketBlank(*p)) ++p;
  *length = RunUpTo(p, stops);
  return *length > 0 ? p : nullptr;
}

}  // namespace

bool ValueLineNames(const char* line, const char* list, const char* key) {
  const char* close = std::strchr(line, ')');
  if (close == nullptr) return false;
  const char* name = close + 1;
  const std::size_t nameLength = RunUpTo(name, "=");
  if (name[nameLength] != '=') return false;
  // The key starts at the first "[" after the name's first character and
  // runs up to the next "]" or the end of the name part.
  std::size_t cut = 1;
  while (cut < nameLength && name[cut] != '[') ++cut;
  if (cut >= nameLength) return SameNoCase(name, nameLength, list) && TextLength(key) == 0;
  const char* keyStart = name + cut + 1;
  std::size_t keyLength = 0;
  while (keyStart + keyLength < name + nameLength && keyStart[keyLength] != ']') ++keyLength;
  return SameNoCase(name, cut, list) && SameBytes(keyStart, keyLength, key != nullptr ? key : "");
}

bool ValueLineTextIs(const char* line, const char* text) {
  const char* close = std::strchr(line, ')');
  const char* equals = close != nullptr ? std::strchr(close, '=') : nullptr;
  if (equals == nullptr) return false;
  const char* value = equals + 1;
  return SameBytes(value, RunUpTo(value, "\r\n"), text);
}

bool BeginLineNames(const char* line, const char* name) {
  std::size_t length = 0;
  const char* p = NodeLineName(line, '{', ":\r\n", &length);
  return p != nullptr && SameBytes(p, length, name);
}

bool EndLineNames(const char* line, const char* name) {
  std::size_t length = 0;
  const char* p = NodeLineName(line, '}', ";\r\n", &length);
  return p != nullptr && SameNoCase(p, length, name);
}

namespace {

// Compares the pieces of a line the writer would write with the bytes of
// `line`, piece by piece, without building it.
class LineMatch {
 public:
  LineMatch(const char* line, std::size_t length) : line_(line), left_(length) {}
  LineMatch& Indent(int depth) {
    for (int i = 0; i < depth * kIndentWidth && ok_; ++i) Take(" ", 1);
    return *this;
  }
  LineMatch& Then(const char* piece) {
    if (ok_) Take(piece, TextLength(piece));
    return *this;
  }
  bool Whole() const { return ok_ && left_ == 0; }

 private:
  void Take(const char* piece, std::size_t length) {
    if (length > left_ || std::memcmp(line_, piece, length) != 0) {
      ok_ = false;
      return;
    }
    line_ += length;
    left_ -= length;
  }
  const char* line_;
  std::size_t left_;
  bool ok_ = true;
};

}  // namespace

bool IsWritersValueLine(const char* line, std::size_t length, int depth, const char* tag,
                        const char* name, const char* key, const char* text) {
  LineMatch match(line, length);
  match.Indent(depth).Then("(").Then(tag).Then(")").Then(name);
  if (key != nullptr && key[0] != '\0') match.Then("[").Then(key).Then("]");
  return match.Then("=").Then(text).Then("\n").Whole();
}

bool IsWritersNodeLine(const char* line, std::size_t length, int depth, bool begin,
                       const char* name) {
  LineMatch match(line, length);
  return match.Indent(depth)
      .Then(begin ? "{ " : "} ")
      .Then(name)
      .Then(begin ? ":\n" : ";\n")
      .Whole();
}

}  // namespace corvane
