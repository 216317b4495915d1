/*
 * Decides per kind which bytes stay as they are and writes the others as %XX. AppendPercentEncoded
 * asks PercentKeeps about each byte and lets PercentByte write the escape, so a changed byte rule
 * changes both the answer and the encoding.
 */
#include "base/escapes.h"

namespace corvane {

namespace {

bool IsUnreserved(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

bool IsLinkText(unsigned char byte) {
  if (byte < 0x20 || byte >= 0x7F) return false;
  switch (byte) {
    case '%':
    case '&':
    case '+':
    case '#':
    case ' ':
    case '"':
    case '\'':
    case '<':
    case '>': return false;
    default: return true;
  }
}

// There is no upper limit, so bytes of 128 and above are kept, unlike in the other two kinds.
bool IsLineText(unsigned char byte) { return byte >= 0x20 && byte != 0x7F && byte != '%'; }

// An escape and the zero after it.
constexpr std::size_t kEscapeRoom = 4;

}  // namespace

bool PercentKeeps(PercentKind kind, unsigned char byte) {
  switch (kind) {
    case PercentKind::kUnreserved: return IsUnreserved(byte);
    case PercentKind::kLink: return IsLinkText(byte);
    case PercentKind::kLine: return IsLineText(byte);
  }
  return false;
}

void PercentByte(unsigned char byte, char* out) {
  out[0] = '%';
  out[1] = kHexDigits[byte >> 4];
  out[2] = kHexDigits[byte & 0xF];
}

std::size_t AppendPercentEncoded(char* out, std::size_t capacity, std::size_t* used,
                                 const char* text, std::size_t length, PercentKind kind) {
  std::size_t at = *used;
  std::size_t taken = 0;
  // Room is checked before the byte is looked at: with capacity 8 the loop stops at 4, since 4 + 4
  // is not below 8.
  for (; taken < length && at + kEscapeRoom < capacity; ++taken) {
    const unsigned char byte = static_cast<unsigned char>(text[taken]);
    if (PercentKeeps(kind, byte)) {
      out[at++] = static_cast<char>(byte);
    } else {
      PercentByte(byte, out + at);
      at += 3;
    }
  }
  // A capacity of 0 leaves no place even for the zero.
  if (at < capacity) out[at] = '\0';
  *used = at;
  return taken;
}

}  // namespace corvane
