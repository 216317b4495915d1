// The system's basic operations on zero-terminated 8-bit texts: length,
// copying onto the heap and the two comparisons (names without regard to
// case, action names exactly). Every layer uses these; no second copy exists.
// A null text counts as the empty text wherever a length or an ordering is
// asked for.
#ifndef CORVANE_BASE_TEXT_FUNCTIONS_H_
#define CORVANE_BASE_TEXT_FUNCTIONS_H_

#include <cstddef>

namespace corvane {

// Number of characters before the terminating zero; 0 for null.
std::size_t TextLength(const char* text);

// Orders two texts byte by byte with only the ASCII letters A-Z folded to
// lower case. Returns <0, 0 or >0. Null compares as the empty text.
int CompareNoCase(const char* a, const char* b);

// Orders two texts byte by byte, letter case significant. Null compares as
// the empty text.
int CompareExact(const char* a, const char* b);

// True iff two names are equal without regard to ASCII letter case. A name
// that is null or empty is absent (that is how names are stored): an absent
// name equals only another absent name.
bool NamesEqual(const char* a, const char* b);

// A new heap copy of `text` (release with ReleaseText); null for a null text
// or when memory is exhausted.
char* DuplicateText(const char* text);

// A new heap buffer of `size` bytes (release with ReleaseText), or null.
char* AllocateText(std::size_t size);

// Copies `length` bytes, as memcpy does. It is never inlined: where a copy's
// length has a known bound (a line of the file), the compiler would put a
// string instruction in its place that is slow to start for the few dozen
// bytes of most lines; the library's memcpy is not.
void CopyBytes(char* to, const char* from, std::size_t length);

// Releases a text made by DuplicateText or AllocateText; null is accepted.
void ReleaseText(char* text);

// True iff `text` is well-formed UTF-8: no stray continuation bytes, no
// sequence cut short, no overlong form, no surrogate, nothing above
// U+10FFFF. Null counts as the empty text, which is.
bool IsUtf8(const char* text);

// The length of the well-formed UTF-8 sequence at `text` (1 to 4; 1 for
// ASCII), or 0 when the bytes there do not begin one.
std::size_t Utf8SequenceLength(const char* text);

// Folds one ASCII letter A-Z to lower case; every other byte is unchanged.
inline unsigned char FoldAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Owns a heap text (DuplicateText, AllocateText) and releases it when it
// goes, so that no early return leaks one.
class HeldText {
 public:
  explicit HeldText(char* text = nullptr) : text_(text) {}
  HeldText(const HeldText&) = delete;
  HeldText& operator=(const HeldText&) = delete;
  ~HeldText() { ReleaseText(text_); }
  // The text, or null when none is held.
  const char* Get() const { return text_; }
  // The text, or "" when none is held.
  const char* Text() const { return text_ != nullptr ? text_ : ""; }
  // Releases the text held and holds `text` instead.
  void Reset(char* text) {
    ReleaseText(text_);
    text_ = text;
  }

 private:
  char* text_;
};

}  // namespace corvane

#endif  // CORVANE_BASE_TEXT_FUNCTIONS_H_
