// The one reader of decimal numbers: ports, weights, versions, offsets,
// content lengths and identifiers all take their digits through it. It
// reads only the digits; each caller says itself what may stand around
// them (blanks, a sign, nothing at all) and what counts as none.
#ifndef CORVANE_BASE_DECIMAL_H_
#define CORVANE_BASE_DECIMAL_H_

#include <cstddef>
#include <cstdint>

namespace corvane {

// What ReadDecimal found at its cursor.
struct DecimalRun {
  // The number the digits spell, or the bound when they spell a larger one.
  std::uint64_t value = 0;
  // How many digits were read; 0 when the cursor is not at a digit.
  std::size_t digits = 0;
  // The first character after the digits.
  const char* end = nullptr;
  // True iff the digits spell a number larger than the bound.
  bool over = false;
};

// Reads every ASCII digit from `text` on, up to the first other character
// (a terminating zero is one) or up to `end` when that is not null, and
// the number they spell, saturated at `most`: no number of digits
// overflows. A null `text` reads as the empty text.
DecimalRun ReadDecimal(const char* text, const char* end, std::uint64_t most);

// ReadDecimal over a zero-terminated text.
inline DecimalRun ReadDecimal(const char* text, std::uint64_t most) {
  return ReadDecimal(text, nullptr, most);
}

}  // namespace corvane

#endif  // CORVANE_BASE_DECIMAL_H_
