// Number conversions of the configuration file's value texts, written out so
// that they accept exactly the forms the file uses and nothing the C library
// might add (binary or hexadecimal floating-point prefixes, "inf").
#ifndef CORVANE_ARCHIVE_TEXT_NUMBERS_H_
#define CORVANE_ARCHIVE_TEXT_NUMBERS_H_

#include <cstdint>

namespace corvane {

// Integer as the value lines carry it: leading white space, an optional
// sign, then "0x"/"0X" and hexadecimal digits, a leading "0" and octal
// digits, or decimal digits, up to the first character that does not fit.
// Saturates at the limits of [min, max]. 1 when a digit was read, else 0.
int ParseInteger(const char* text, std::int64_t min, std::int64_t max, std::int64_t* out);

// Decimal floating-point number: leading white space, optional sign, digits
// with an optional point and digits, an optional exponent. 1 when a number
// was read, else 0 (also for a number beyond the type's range).
int ParseDouble(const char* text, double* out);
int ParseFloat(const char* text, float* out);

// Hexadecimal number at the start of a byte line, after optional white
// space, "0x" allowed. 1 and its low 8 bits, or 0 when there is none.
int ParseHexByte(const char* text, unsigned char* out);

}  // namespace corvane

#endif  // CORVANE_ARCHIVE_TEXT_NUMBERS_H_
