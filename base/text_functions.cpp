/*
 * Provides the basic operations on zero-terminated texts: comparing, copying to the heap and
 * checking UTF-8. The comparisons treat null as the empty text. Heap texts come from AllocateText,
 * which DuplicateText also uses, and must go back through ReleaseText. IsUtf8 walks a text by the
 * lengths that Utf8SequenceLength returns.
 */
#include "base/text_functions.h"

#include <cstring>
#include <new>

namespace corvane {

std::size_t TextLength(const char* text) { return text ? std::strlen(text) : 0; }

int CompareNoCase(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a ? a : "");
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b ? b : "");
  for (;; ++p, ++q) {
    // Names mostly meet in the same case: equal bytes need no folding.
    if (*p == *q) {
      if (*p == 0) return 0;
      continue;
    }
    // Folding gives no other byte the value zero, so the loop cannot pass the end of the shorter
    // text: "ab" against "abc" ends with 0 - 99.
    const int x = FoldAscii(*p);
    const int y = FoldAscii(*q);
    if (x != y) return x - y;
  }
}

int CompareExact(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : ""); }

bool NamesEqual(const char* a, const char* b) {
  const bool absentA = a == nullptr || *a == '\0';
  const bool absentB = b == nullptr || *b == '\0';
  if (absentA || absentB) return absentA == absentB;
  return CompareNoCase(a, b) == 0;
}

void CopyBytes(char* to, const char* from, std::size_t length) {
  // memcpy requires valid pointers even for no bytes, so a zero length skips it.
  if (length > 0) std::memcpy(to, from, length);
}

char* DuplicateText(const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t n = std::strlen(text) + 1;
  char* copy = AllocateText(n);
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

char* AllocateText(std::size_t size) { return new (std::nothrow) char[size]; }

// Has to be the array form, to match the new[] in AllocateText.
void ReleaseText(char* text) { delete[] text; }

std::size_t Utf8SequenceLength(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char lead = p[0];
  if (lead < 0x80) return 1;
  // The allowed range of the second byte depends on the first; the others
  // are plain continuation bytes (RFC 3629, table 3-7 of Unicode).
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // A terminating zero is below every lower bound, so a sequence cut short stops here or in the
  // loop before anything past the end is read.
  if (p[1] < low || p[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  }
  return length;
}

bool IsUtf8(const char* text) {
  if (text == nullptr) return true;
  while (*text != '\0') {
    const std::size_t length = Utf8SequenceLength(text);
    // A length of 0 would also leave the loop standing still.
    if (length == 0) return false;
    text += length;
  }
  return true;
}

}  // namespace corvane
