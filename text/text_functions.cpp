/*
 * Measures, compares and copies C strings, taking a null pointer where plain strlen or strcmp
 * would not; the comparisons treat it as empty text. Copies come from AllocateText and go back
 * through ReleaseText, which pairs new[] with delete[].
 */
#include "text/text_functions.h"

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
    // Read as unsigned bytes, so those above 0x7F sort after ASCII. A text that ends first has its
    // 0 compared here: "ab" comes before "abc".
    const int x = FoldAscii(*p);
    const int y = FoldAscii(*q);
    if (x != y) return x - y;
  }
}

int CompareExact(const char* a, const char* b) {
  return std::strcmp(a ? a : "", b ? b : "");
}

bool NamesEqual(const char* a, const char* b) {
  const bool absentA = a == nullptr || *a == '\0';
  const bool absentB = b == nullptr || *b == '\0';
  if (absentA || absentB) return absentA == absentB;
  return CompareNoCase(a, b) == 0;
}

char* DuplicateText(const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t n = std::strlen(text) + 1;
  // Null also results when memory runs out, so a caller with a non-null text must check.
  char* copy = AllocateText(n);
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

char* AllocateText(std::size_t size) { return new (std::nothrow) char[size]; }

void ReleaseText(char* text) { delete[] text; }

}  // namespace corvane
