/*
 * Implements a string object that owns one heap buffer and carries a status beside it. Changes
 * build the new buffer first and then hand it to Replace, which frees the old one, so an argument
 * may point into the object's own text. Reading goes through GetText and Length, which show no
 * text while the status is not kTextOk. Searches lead to SearchText, and the methods that cut out
 * a piece end in Mid, which returns a new object.
 */
#include "text/text_string.h"

#include <cstring>
#include <new>

#include "base/text_functions.h"

namespace corvane {

namespace {

int LengthOf(const char* text) { return static_cast<int>(TextLength(text)); }

// Copies `n` bytes; a zero-length copy may come from a null text.
void CopyBytes(char* to, const char* from, int n) {
  if (n > 0) std::memcpy(to, from, static_cast<std::size_t>(n));
}

}  // namespace

int SearchText(const char* haystack, const char* needle, int first, int last) {
  if (first < 0) first = 0;
  const int n = LengthOf(needle);
  // An empty needle matches at `first` without a look at the haystack, so the caller must keep the
  // range inside the text.
  if (n == 0) return first <= last ? first : -1;
  // With "bc" in "abcabc" the last start is 6 - 2 = 4, whatever larger `last` was given. A needle
  // longer than the haystack makes this negative and the loop does not run.
  const int lastFit = LengthOf(haystack) - n;  // reading stays inside the text
  if (last > lastFit) last = lastFit;
  for (int p = first; p <= last; ++p) {
    if (std::memcmp(haystack + p, needle, static_cast<std::size_t>(n)) == 0) return p;
  }
  return -1;
}

TextString::TextString() : RefObject(0), text_(nullptr), status_(kTextOk) {}

TextString::TextString(int status) : TextString() { SetStatus(status); }

TextString::TextString(const char* text) : TextString() {
  if (Init(text) == 0) status_ = kTextNoMemory;
}

TextString::~TextString() { ReleaseText(text_); }

int TextString::Init(const char* text) {
  // Copy first, so that the object's own text can be passed.
  char* copy = DuplicateText(text);
  Replace(copy);
  status_ = kTextOk;
  // Null text is a success that leaves no text; only a failed copy returns 0, which the
  // constructor turns into kTextNoMemory.
  return (text == nullptr || copy != nullptr) ? 1 : 0;
}

char* TextString::CopyTo(char* buffer, std::size_t size) const {
  if (buffer == nullptr) return nullptr;
  const int length = Length();
  // A size of 0 means unchecked: the caller vouches for the room. Otherwise the terminator counts,
  // so "abc" needs 4 bytes.
  if (size != 0 && size < static_cast<std::size_t>(length) + 1) return nullptr;
  CopyBytes(buffer, text_, length);
  buffer[length] = '\0';
  return buffer;
}

bool TextString::IsOk() const { return status_ == kTextOk; }

int TextString::Length() const { return LengthOf(GetText()); }

const char* TextString::GetText() const { return status_ == kTextOk ? text_ : nullptr; }

void TextString::Replace(char* text) {
  ReleaseText(text_);
  text_ = text;
}

TextString& TextString::Assign(const char* text) {
  if (text == nullptr) {
    Replace(nullptr);
    return *this;
  }
  char* copy = DuplicateText(text);  // before the release: `text` may be ours
  Replace(copy);
  status_ = copy != nullptr ? kTextOk : kTextNoMemory;
  return *this;
}

TextString& TextString::Adopt(char* buffer) {
  // Adopting the buffer already held would free it and keep the dangling pointer. Ownership passes
  // here, so the buffer must come from AllocateText.
  if (buffer != text_) Replace(buffer);
  return *this;
}

TextString& TextString::Append(const char* text) {
  if (text == nullptr) return *this;
  const int held = LengthOf(text_);  // a hidden text is kept and extended too
  const int added = LengthOf(text);
  char* joined = AllocateText(static_cast<std::size_t>(held) + added + 1);
  if (joined == nullptr) {
    // The old text stays in the buffer but is hidden by the status; a later Append that succeeds
    // shows it again.
    status_ = kTextAppendNoMemory;
    return *this;
  }
  CopyBytes(joined, text_, held);
  CopyBytes(joined + held, text, added);
  joined[held + added] = '\0';
  Replace(joined);
  status_ = kTextOk;
  return *this;
}

TextString& TextString::Insert(const char* text, int pos) {
  const int length = Length();
  // An empty or hidden text has length 0, so nothing can be inserted into it.
  if (pos < 0 || pos >= length) return *this;  // appending is Append's job
  const int added = LengthOf(text);
  char* joined = AllocateText(static_cast<std::size_t>(length) + added + 1);
  if (joined == nullptr) {
    status_ = kTextNoMemory;
    return *this;
  }
  CopyBytes(joined, text_, pos);
  CopyBytes(joined + pos, text, added);
  // The + 1 brings the terminator along: "XY" into "abcd" at 1 copies 1, 2 and 4 bytes, filling
  // the 7 allocated.
  CopyBytes(joined + pos + added, text_ + pos, length - pos + 1);
  Replace(joined);
  return *this;
}

int TextString::FindChar(char c) const {
  const int length = Length();
  for (int i = 0; i < length; ++i) {
    if (text_[i] == c) return i;
  }
  return -1;
}

int TextString::FindText(const char* text, int from) const {
  if (from < 0) from = 0;
  const int n = LengthOf(text);
  const int length = Length();
  if (length == 0 || from > length - n) return -1;  // also: no text, status set
  return SearchText(text_, text, from, length - n);
}

TextString* TextString::Mid(int start, int count) const {
  const int length = Length();
  // A negative start counts from the end: Mid(-2, 5) of "abcdef" starts at 4, and the count is cut
  // to 2, giving "ef".
  if (start < 0) start += length;
  if (start >= length) return new (std::nothrow) TextString("");
  // Must precede the count's limit, since a start still below 0 would let length - start exceed
  // the text.
  if (start < 0) start = 0;
  if (count > length - start) count = length - start;
  if (count < 0) count = 0;
  char* buffer = AllocateText(static_cast<std::size_t>(count) + 1);
  if (buffer == nullptr) return new (std::nothrow) TextString(kTextNoMemory);
  CopyBytes(buffer, text_ + start, count);
  buffer[count] = '\0';
  TextString* piece = new (std::nothrow) TextString();
  if (piece == nullptr) {
    // The buffer has no owner until Adopt, so it is freed by hand here.
    ReleaseText(buffer);
    return nullptr;
  }
  piece->Adopt(buffer);
  return piece;
}

TextString* TextString::Left(int count) const { return Mid(0, count); }

TextString* TextString::TextBefore(const TextString& separator) const {
  const int at = FindText(separator.GetText(), 0);
  // Not found gives an object with null text, while a separator at the very start gives an empty
  // one, so callers can tell them apart.
  if (at == -1) return new (std::nothrow) TextString();
  return Left(at);
}

TextString* TextString::TextAfter(const TextString& separator) const {
  const int at = FindText(separator.GetText(), 0);
  if (at == -1) return new (std::nothrow) TextString();
  // Length() is simply a count large enough, which Mid cuts to the rest: for "key=value" and "=",
  // start 4 and count 9 become 5.
  return Mid(at + separator.Length(), Length());
}

TextString* TextString::TextBefore(const char* separator) const {
  // The piece returned holds its own copy, so it outlives this temporary.
  TextString temporary(separator);
  return TextBefore(temporary);
}

TextString* TextString::TextAfter(const char* separator) const {
  TextString temporary(separator);
  return TextAfter(temporary);
}

}  // namespace corvane
