#include "archive/text_numbers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/text_archive.h"

namespace corvane {

namespace {

bool IsWhite(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Value of a digit in `base`, or -1.
int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9')
    v = c - '0';
  else if (c >= 'a' && c <= 'f')
    v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    v = c - 'A' + 10;
  return v < base ? v : -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the decimal number at `p` (after white space), or 0.
std::size_t DecimalLength(const char* p) {
  const char* s = p;
  while (IsWhite(*s)) ++s;
  if (*s == '+' || *s == '-') ++s;
  std::size_t digits = 0;
  while (IsDigit(*s)) ++s, ++digits;
  if (*s == '.') {
    ++s;
    while (IsDigit(*s)) ++s, ++digits;
  }
  if (digits == 0) return 0;
  if (*s == 'e' || *s == 'E') {
    const char* e = s + 1;
    if (*e == '+' || *e == '-') ++e;
    if (IsDigit(*e)) {
      while (IsDigit(*e)) ++e;
      s = e;
    }
  }
  return static_cast<std::size_t>(s - p);
}

// Copies the decimal number at `text` into `buffer`, or answers 0.
int CopyDecimal(const char* text, char* buffer, std::size_t size) {
  std::size_t length = DecimalLength(text);
  if (length == 0 || length >= size) return 0;
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  return 1;
}

constexpr std::size_t kNumberBuffer = 1024;

}  // namespace

int ParseInteger(const char* text, std::int64_t min, std::int64_t max, std::int64_t* out) {
  const char* p = text;
  while (IsWhite(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  int base = 10;
  bool anyDigit = false;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2], 16) >= 0) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    base = 8;
  }
  // Magnitude limit: |min| for negative numbers, max for positive ones.
  std::uint64_t limit =
      negative ? static_cast<std::uint64_t>(-(min + 1)) + 1 : static_cast<std::uint64_t>(max);
  std::uint64_t value = 0;
  for (int d; (d = DigitValue(*p, base)) >= 0; ++p) {
    anyDigit = true;
    if (value > (limit - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base)) {
      value = limit;
    } else {
      value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    }
  }
  if (!anyDigit) return 0;
  if (negative) {
    *out = value == 0 ? 0 : -static_cast<std::int64_t>(value - 1) - 1;
  } else {
    *out = static_cast<std::int64_t>(value);
  }
  return 1;
}

// A number beyond the type's range converts to an infinity, which the
// writer refuses (it would not read back as a number): it is no number
// here either, so that what is read can be saved.
int ParseDouble(const char* text, double* out) {
  char buffer[kNumberBuffer];
  if (!CopyDecimal(text, buffer, sizeof buffer)) return 0;
  const double value = std::strtod(buffer, nullptr);
  if (!std::isfinite(value)) return 0;
  *out = value;
  return 1;
}

int ParseFloat(const char* text, float* out) {
  char buffer[kNumberBuffer];
  if (!CopyDecimal(text, buffer, sizeof buffer)) return 0;
  const float value = std::strtof(buffer, nullptr);
  if (!std::isfinite(value)) return 0;
  *out = value;
  return 1;
}

int ParseHexByte(const char* text, unsigned char* out) {
  const char* p = text;
  while (IsWhite(*p)) ++p;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2], 16) >= 0) p += 2;
  if (DigitValue(*p, 16) < 0) return 0;
  unsigned value = 0;
  for (int d; (d = DigitValue(*p, 16)) >= 0; ++p) value = (value << 4) | static_cast<unsigned>(d);
  *out = static_cast<unsigned char>(value & 0xFF);
  return 1;
}

int FormatDouble(double value, char* out, std::size_t outSize) {
  char raw[64];
  int n = std::snprintf(raw, sizeof raw, "%G", value);
  if (n < 0) n = 0;
  // The exponent gets at least three digits: E+07 becomes E+007.
  char* e = std::strchr(raw, 'E');
  char formatted[80];
  if (e && (e[1] == '+' || e[1] == '-')) {
    std::size_t digits = std::strlen(e + 2);
    std::size_t head = static_cast<std::size_t>(e - raw) + 2;
    std::memcpy(formatted, raw, head);
    std::size_t at = head;
    for (std::size_t i = digits; i < 3; ++i) formatted[at++] = '0';
    std::memcpy(formatted + at, e + 2, digits + 1);
  } else {
    std::memcpy(formatted, raw, std::strlen(raw) + 1);
  }
  return std::snprintf(out, outSize, "%s", formatted);
}

}  // namespace corvane
