// The one way the system writes a byte as hex: the digits, and the
// percent-encodings of texts, each kind with the bytes it keeps as they are.
// Every place that escapes a byte (query values, links, the history's
// metadata lines, shown texts, byte lines of the file) takes its digits
// and rules from here, so that two of them never disagree.
#ifndef CORVANE_BASE_ESCAPES_H_
#define CORVANE_BASE_ESCAPES_H_

#include <cstddef>

namespace corvane {

// The hex digits of every escape, upper case: "%0A", "\xFF", byte lines.
inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// Which bytes a percent-encoding keeps as they are; it writes every other
// byte as %XX.
enum class PercentKind {
  // Letters, digits and "-._~" only: a query value any reader decodes back.
  kUnreserved,
  // Printable ASCII but "%", "&", "+", "#", blank, quotes, "<" and ">": a
  // link's query text stays readable and safe in a quoted HTML attribute.
  kLink,
  // All but control bytes, DEL and "%": a text kept on one line of a file,
  // bytes of 128 and above (UTF-8) as they are.
  kLine,
};

// True iff `kind` keeps `byte` as it is.
bool PercentKeeps(PercentKind kind, unsigned char byte);

// Writes "%XX" for `byte` at `out`: three bytes, no terminating zero.
void PercentByte(unsigned char byte, char* out);

// Appends the `length` bytes at `text`, percent-encoded as `kind` says, to
// the `*used` bytes at `out`, a buffer of `capacity` bytes, and advances
// `*used`. It stops before the first byte, kept or not, once four
// bytes or fewer are left (an escape is never split, and a cut falls at
// the same place whatever the bytes are). The text at `out` ends in a zero
// whenever `*used` is below `capacity`. Answers how many bytes of `text`
// went in: `length` unless it was cut.
std::size_t AppendPercentEncoded(char* out, std::size_t capacity, std::size_t* used,
                                 const char* text, std::size_t length, PercentKind kind);

}  // namespace corvane

#endif  // CORVANE_BASE_ESCAPES_H_
