/*
 * Holds one datum in a union whose live member is told by the kind, and converts whatever a setter
 * is given into that kind. Text and byte buffers are owned here: copying duplicates them, and a
 * change of kind or destruction frees them through one release step. Number setters format into a
 * String value through SetString, while text is parsed the other way in SetFromText. A value can
 * also own the file lines it was read from, with a snapshot of its kind and bits that later tells
 * whether its line still holds.
 */
#include "config/value.h"

#include <cfloat>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/text_functions.h"
#include "config/entry_lines.h"

namespace corvane {

namespace {

// Returned by GetString for every other kind, and for a String value whose
// text could not be allocated, so callers can print the result unchecked.
const char kEmptyText[] = "";

// Formatted numbers fit comfortably in this many characters.
constexpr int kFormatBufferSize = 64;

// Truncates toward zero. Numbers beyond the 64-bit range saturate and NaN
// gives 0, where a plain cast would be undefined.
std::int64_t TruncateToInt64(double v) {
  if (std::isnan(v)) return 0;
  // The bound is 2^63, which a double holds exactly while INT64_MAX would round up to it, hence
  // `>=` here. -2^63 is itself a valid result, so the lower test is strict.
  if (v >= 9223372036854775808.0) return INT64_MAX;
  if (v < -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(v);
}

// The low 32 bits of a 64-bit number, read as signed.
int LowBits(std::int64_t v) {
  // Wraps instead of clamping: 4294967301 (2^32 + 5) gives 5, and 2147483648 gives INT_MIN.
  return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

// Rounds to single precision; finite numbers beyond its range become
// infinities, as the hardware would, instead of undefined behaviour.
float ToFloat(double v) {
  // NaN and the infinities skip this branch, as the cast carries them over unchanged.
  if (std::isfinite(v) && std::fabs(v) > FLT_MAX) {
    return v > 0 ? HUGE_VALF : -HUGE_VALF;
  }
  return static_cast<float>(v);
}

// Signed decimal integer as "%d" reads one: leading white space, optional
// sign, digits up to the first other character; no number gives 0. Values
// beyond the 64-bit range saturate.
std::int64_t ParseInteger(const char* text) {
  return static_cast<std::int64_t>(std::strtoll(text, nullptr, 10));
}

int ParseInt(const char* text) {
  const std::int64_t v = ParseInteger(text);
  // Text clamps where SetInt64 wraps: "4294967301" reads as INT_MAX, though the same number stored
  // through SetInt64 gives 5.
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace

Value::Value() : kind_(ValueKind::None), length_(0) { datum_.l = 0; }

Value::Value(int v) : kind_(ValueKind::Int), length_(0) {
  // The int covers only part of the union, so the whole word is cleared first.
  datum_.l = 0;
  datum_.i = v;
}

Value::Value(float v) : kind_(ValueKind::Float), length_(0) {
  datum_.l = 0;
  datum_.f = v;
}

Value::Value(double v) : kind_(ValueKind::Double), length_(0) { datum_.d = v; }

Value::Value(std::int64_t v) : kind_(ValueKind::Int64), length_(0) { datum_.l = v; }

Value::Value(const char* text) : kind_(ValueKind::String), length_(0) {
  // SetString releases the old text before storing the new one, so the pointer must be null by
  // then.
  datum_.s = nullptr;
  SetString(text);
}

Value::Value(const unsigned char* data, int length) : kind_(ValueKind::Bytes), length_(0) {
  datum_.b = nullptr;
  if (length <= 0) return;
  datum_.b = new (std::nothrow) unsigned char[length];
  // The length is set only once the buffer exists, so a failed allocation leaves an empty Bytes
  // value.
  if (datum_.b == nullptr) return;
  length_ = static_cast<std::uint32_t>(length);
  if (data != nullptr) std::memcpy(datum_.b, data, length_);
}

Value::Value(const Value& source)
    : NamedObject(source),
      kind_(source.kind_),
      length_(source.length_),
      lines_(EntryLines::CopyOf(source.lines_)) {
  // Completes the copy for numbers. For String and Bytes it leaves a pointer the source owns,
  // which must be replaced below or both destructors would free it.
  datum_ = source.datum_;
  if (kind_ == ValueKind::String) {
    datum_.s = DuplicateText(source.datum_.s);
  } else if (kind_ == ValueKind::Bytes && source.datum_.b != nullptr) {
    // At least one byte is asked for, so a buffer resized to length 0 is copied as a buffer too
    // and not as null.
    datum_.b = new (std::nothrow) unsigned char[length_ != 0 ? length_ : 1];
    if (datum_.b == nullptr) {
      length_ = 0;
    } else {
      std::memcpy(datum_.b, source.datum_.b, length_);
    }
  }
}

Value::~Value() {
  ReleaseDatum();
  delete lines_;
}

void Value::KeepLines(EntryLines* lines) {
  // Passing the lines already held is allowed and just renews the snapshot below.
  if (lines != lines_) delete lines_;
  lines_ = lines;
  if (lines_ == nullptr) return;
  // The snapshot is taken now, so the datum must be set before this call; a later change makes
  // LineAsRead answer null.
  lines_->readKind = static_cast<int>(kind_);
  lines_->readBits = DatumBits();
}

std::int64_t Value::DatumBits() const {
  std::int64_t bits = 0;
  switch (kind_) {
    case ValueKind::Int: bits = datum_.i; break;
    // Copies the raw bytes over a zeroed word, so the unused bytes compare equal. Comparing bits
    // tells 0.0 from -0.0 and lets an unchanged NaN match itself, which `==` would not.
    case ValueKind::Float: std::memcpy(&bits, &datum_.f, sizeof datum_.f); break;
    case ValueKind::Double: std::memcpy(&bits, &datum_.d, sizeof datum_.d); break;
    case ValueKind::Int64: bits = datum_.l; break;
    default: break;
  }
  return bits;
}

// Compares states rather than tracking writes: an Int read as 5, set to 7 and back to 5, gets its
// line again. A String has no bits in the snapshot, so its text is checked against the line
// itself.
const char* Value::LineAsRead() const {
  const char* line = lines_ != nullptr ? lines_->Get(EntryLines::kOwn) : nullptr;
  if (line == nullptr || lines_->readKind != static_cast<int>(kind_)) return nullptr;
  switch (kind_) {
    case ValueKind::String: return ValueLineTextIs(line, GetString()) ? line : nullptr;
    case ValueKind::Int:
    case ValueKind::Float:
    case ValueKind::Double:
    case ValueKind::Int64: return lines_->readBits == DatumBits() ? line : nullptr;
    default: return nullptr;
  }
}

InterfaceHandle* Value::GetInterface(int id) {
  if (id == IidValue) return MakeHandle<ValueHandle>(this);
  return NamedObject::GetInterface(id);
}

Value* Value::Clone() const { return new (std::nothrow) Value(*this); }

void Value::ReleaseDatum() {
  // Relies on the kind still being the one the datum was stored under.
  if (kind_ == ValueKind::String) ReleaseText(datum_.s);
  if (kind_ == ValueKind::Bytes) delete[] datum_.b;
  // Zero the whole word, so numbers read 0 after a change of kind.
  datum_.l = 0;
  length_ = 0;
}

int Value::GetInt() const { return kind_ == ValueKind::Int ? datum_.i : 0; }

float Value::GetFloat() const { return kind_ == ValueKind::Float ? datum_.f : 0.0f; }

double Value::GetDouble() const { return kind_ == ValueKind::Double ? datum_.d : 0.0; }

const char* Value::GetString() const {
  if (kind_ != ValueKind::String || datum_.s == nullptr) return kEmptyText;
  return datum_.s;
}

std::int64_t Value::GetInt64() const { return kind_ == ValueKind::Int64 ? datum_.l : 0; }

const unsigned char* Value::GetBytes() const {
  return kind_ == ValueKind::Bytes ? datum_.b : nullptr;
}

int Value::GetBytesLength() const {
  return kind_ == ValueKind::Bytes ? static_cast<int>(length_) : 0;
}

unsigned char* Value::ResizeBytes(int size) {
  if (kind_ != ValueKind::Bytes || size < 0) return nullptr;
  // The new buffer is obtained before the old one is touched, so failure leaves the value as it
  // was. Size 0 still gets one byte, which keeps null free to mean failure.
  unsigned char* grown = new (std::nothrow) unsigned char[size != 0 ? size : 1];
  if (grown == nullptr) return nullptr;
  if (datum_.b != nullptr) {
    // Growing from 3 to 5 bytes copies 3 and leaves the last 2 unset; shrinking from 5 to 3 copies
    // the first 3.
    const std::uint32_t keep =
        length_ < static_cast<std::uint32_t>(size) ? length_ : static_cast<std::uint32_t>(size);
    std::memcpy(grown, datum_.b, keep);
    delete[] datum_.b;
  }
  datum_.b = grown;
  length_ = static_cast<std::uint32_t>(size);
  return grown;
}

std::int64_t Value::SetInt64(std::int64_t v) {
  char buffer[kFormatBufferSize];
  switch (kind_) {
    // The answer is the argument, not what was stored: 4294967301 stores 5 here but is answered
    // whole.
    case ValueKind::Int: datum_.i = LowBits(v); break;
    case ValueKind::Float: datum_.f = static_cast<float>(v); break;
    case ValueKind::Double: datum_.d = static_cast<double>(v); break;
    case ValueKind::Int64: datum_.l = v; break;
    case ValueKind::String:
      std::snprintf(buffer, sizeof buffer, "%" PRId64, v);
      SetString(buffer);
      break;
    default: return 0;
  }
  return v;
}

double Value::SetDouble(double v) {
  char buffer[kFormatBufferSize];
  switch (kind_) {
    // Saturates at 64 bits first, then keeps the low half: 4294967301.7 stores 5, and 1e300
    // becomes INT64_MAX, whose low bits read -1.
    case ValueKind::Int: datum_.i = LowBits(TruncateToInt64(v)); break;
    case ValueKind::Float: datum_.f = ToFloat(v); break;
    case ValueKind::Double: datum_.d = v; break;
    case ValueKind::Int64: datum_.l = TruncateToInt64(v); break;
    case ValueKind::String:
      // "%g" keeps six significant digits, so 1234567.0 is stored as "1.23457e+06".
      std::snprintf(buffer, sizeof buffer, "%g", v);
      SetString(buffer);
      break;
    default: return 0.0;
  }
  return v;
}

float Value::SetFloat(float v) {
  char buffer[kFormatBufferSize];
  switch (kind_) {
    case ValueKind::Int: datum_.i = LowBits(TruncateToInt64(v)); break;
    case ValueKind::Float: datum_.f = v; break;
    case ValueKind::Double: datum_.d = v; break;
    case ValueKind::Int64: datum_.l = TruncateToInt64(v); break;
    case ValueKind::String:
      std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(v));
      SetString(buffer);
      break;
    default: return 0.0f;
  }
  return v;
}

int Value::SetInt(int v) {
  char buffer[kFormatBufferSize];
  switch (kind_) {
    case ValueKind::Int: datum_.i = v; break;
    // A float holds integers exactly only up to 2^24, so 16777217 is stored as 16777216.
    case ValueKind::Float: datum_.f = static_cast<float>(v); break;
    case ValueKind::Double: datum_.d = v; break;
    case ValueKind::Int64: datum_.l = v; break;
    case ValueKind::String:
      std::snprintf(buffer, sizeof buffer, "%d", v);
      SetString(buffer);
      break;
    default: return 0;
  }
  return v;
}

const char* Value::SetFromText(const char* text) {
  if (text == nullptr) {
    // A String value therefore becomes "0", unlike SetString, where null gives the empty text.
    SetInt(0);
    return nullptr;
  }
  switch (kind_) {
    case ValueKind::Int: datum_.i = ParseInt(text); break;
    case ValueKind::Float: datum_.f = ToFloat(std::strtod(text, nullptr)); break;
    case ValueKind::Double: datum_.d = std::strtod(text, nullptr); break;
    case ValueKind::Int64: datum_.l = ParseInteger(text); break;
    case ValueKind::String: SetString(text); break;
    default: return nullptr;
  }
  return text;
}

ValueKind Value::SetKind(ValueKind kind) {
  // Must come before the new kind is set, since the release picks what to free by the old one.
  // Kept lines stay, but LineAsRead refuses them while the kind differs.
  ReleaseDatum();
  kind_ = kind;
  if (kind_ == ValueKind::String) datum_.s = DuplicateText("");
  return kind;
}

const char* Value::SetString(const char* text) {
  if (kind_ != ValueKind::String) return nullptr;
  // Copy first: `text` may be the value's own current text.
  char* copy = DuplicateText(text != nullptr ? text : "");
  // The old text goes even when the copy failed; the datum is then null, which GetString reads as
  // the empty text.
  ReleaseText(datum_.s);
  datum_.s = copy;
  return copy;
}

}  // namespace corvane
