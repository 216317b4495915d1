// A reference-counted string object that owns one heap copy of a
// zero-terminated text and a status code. A status other than 0 records a
// failed memory request; while it is set the object behaves as if it held no
// text. Changing operations work in place and chain; piece operations return
// a new heap TextString that the caller owns (null only when that object
// itself cannot be allocated).
#ifndef CORVANE_TEXT_TEXT_STRING_H_
#define CORVANE_TEXT_TEXT_STRING_H_

#include <cstddef>
#include <cstdint>

#include "object/ref_object.h"

namespace corvane {

// Status codes; only kTextOk counts as in order.
constexpr int kTextOk = 0;
constexpr int kTextNoMemory = 1;        // construction, assignment, insertion, piece
constexpr int kTextAppendNoMemory = 2;  // append

// The first position p in [first, last] where `needle` occurs in `haystack`,
// or -1. A negative `first` counts as 0. An empty or null needle is found at
// `first` whenever first <= last; a longer one never matches beyond the end.
int SearchText(const char* haystack, const char* needle, int first, int last);

class TextString : public RefObject {
 public:
  // No text, status 0.
  TextString();
  // No text, status = the low 8 bits of `status`.
  explicit TextString(int status);
  // A heap copy of `text` (no text for null); status 1 when the copy fails.
  explicit TextString(const char* text);
  TextString(const TextString&) = delete;
  TextString& operator=(const TextString&) = delete;

  // A TextString answers only IidBase (inherited).
  ~TextString() override;
  // Status 0 and a heap copy of `text` (no text for null); 0 when the copy
  // fails, which leaves no text. A text held before is released.
  virtual int Init(const char* text);
  // Copies the visible text (the empty text when none) with its terminating
  // zero into `buffer` and returns it; null for a null buffer or when a
  // non-zero `size` is smaller than Length() + 1. Size 0: room is vouched for.
  virtual char* CopyTo(char* buffer, std::size_t size) const;
  // True when the status is 0.
  virtual bool IsOk() const;
  // Characters of the text; 0 with no text or a status other than 0.
  virtual int Length() const;

  // The text (borrowed), or null with no text or a status other than 0.
  const char* GetText() const;
  int GetStatus() const { return status_; }
  void SetStatus(int status) { status_ = static_cast<std::uint8_t>(status); }

  // A null text drops the text and keeps the status; otherwise a copy with
  // status 0, or no text and status 1 when the copy fails.
  TextString& Assign(const char* text);
  // Takes ownership of `buffer` (from AllocateText/DuplicateText) as the
  // text; the status is unchanged.
  TextString& Adopt(char* buffer);
  // Appends `text` (null appends nothing) to the held text, hidden or not,
  // and sets status 0; status 2 and no change when memory is exhausted.
  TextString& Append(const char* text);
  // Inserts `text` in front of character `pos`; nothing happens unless
  // 0 <= pos < Length(). Status 1 and no change when memory is exhausted.
  TextString& Insert(const char* text, int pos);

  // 0-based index of the first character equal to `c`, or -1.
  int FindChar(char c) const;
  // First position at or after `from` (a negative `from` counts as 0) where
  // `text` occurs, or -1; null or empty `text` is found at `from`.
  int FindText(const char* text, int from) const;

  // `count` characters from `start`; a negative start counts from the end.
  // A start at or past the end gives the empty text.
  TextString* Mid(int start, int count) const;
  TextString* Left(int count) const;
  // The text in front of / behind the first occurrence of `separator`; an
  // object without text when the separator does not occur.
  TextString* TextBefore(const TextString& separator) const;
  TextString* TextAfter(const TextString& separator) const;
  TextString* TextBefore(const char* separator) const;
  TextString* TextAfter(const char* separator) const;

 private:
  // Replaces the held text with `text` (owned), releasing the old one.
  void Replace(char* text);

  char* text_;
  std::uint8_t status_;
};

}  // namespace corvane

#endif  // CORVANE_TEXT_TEXT_STRING_H_
