// One typed datum of the configuration tree, with an optional name (the key
// written in brackets behind its list's name). Getters never convert: each
// answers the datum only for its own kind and a fixed default otherwise.
// Setters always convert their argument into the value's own kind.
#ifndef CORVANE_CONFIG_VALUE_H_
#define CORVANE_CONFIG_VALUE_H_

#include <cstdint>

#include "object/named_object.h"

namespace corvane {

class EntryLines;

// Kind codes of a value; 6 to 10 equal the archive's value-line tokens.
enum class ValueKind : int {
  None = 0,
  Bytes = 5,
  Int = 6,
  Float = 7,
  String = 8,
  Double = 9,
  Int64 = 10,
};

class Value : public NamedObject {
 public:
  // Kind None, datum 0.
  Value();
  explicit Value(int v);
  explicit Value(float v);
  explicit Value(double v);
  explicit Value(std::int64_t v);
  // String holding a heap copy of `text`; null gives the empty text.
  explicit Value(const char* text);
  // Bytes holding a copy of `length` bytes at `data` (content left unset
  // when `data` is null); no buffer when `length` <= 0 or memory runs out.
  Value(const unsigned char* data, int length);
  // Same kind, name and datum, with its own copy of a text or buffer.
  Value(const Value& source);
  Value& operator=(const Value&) = delete;

  // 260 gives a ValueHandle; other ids go to NamedObject.
  InterfaceHandle* GetInterface(int id) override;
  ~Value() override;
  Value* Clone() const override;

  // Non-zero when the kind is None.
  int IsEmpty() const { return kind_ == ValueKind::None ? 1 : 0; }
  ValueKind GetKind() const { return kind_; }

  int GetInt() const;                     // 0 for other kinds
  float GetFloat() const;                 // 0.0 for other kinds
  double GetDouble() const;               // 0.0 for other kinds
  const char* GetString() const;          // never null: "" for other kinds
  std::int64_t GetInt64() const;          // 0 for other kinds
  const unsigned char* GetBytes() const;  // null for other kinds
  int GetBytesLength() const;             // 0 for other kinds

  // Bytes only: a new buffer of `size` bytes keeping the leading old bytes;
  // the new buffer, or null (value unchanged) for another kind, a negative
  // size or exhausted memory.
  unsigned char* ResizeBytes(int size);

  // Store `v` converted into the value's kind and answer `v`; a None or
  // Bytes value stores nothing and answers 0.
  std::int64_t SetInt64(std::int64_t v);
  double SetDouble(double v);
  float SetFloat(float v);
  int SetInt(int v);
  // Reads `text` as the value's kind (numbers as far as they go, no number
  // giving 0) and answers `text`; null acts as SetInt(0) and answers null;
  // a None or Bytes value stores nothing and answers null.
  const char* SetFromText(const char* text);
  // Releases the datum and changes the kind (String gets the empty text,
  // numbers 0); answers `kind`.
  ValueKind SetKind(ValueKind kind);
  // String only: replaces the text by a copy (null gives ""); answers the
  // stored copy, or null for another kind or exhausted memory.
  const char* SetString(const char* text);

  // The lines the configuration file held for this value besides its
  // meaning (config/entry_lines.h), or null.
  const EntryLines* Lines() const { return lines_; }
  // Takes `lines` (owned from now on; null gives up those held), noting
  // the value's kind and datum now as the ones its line was read with.
  void KeepLines(EntryLines* lines);
  // The value's own line as the file held it, while the value still reads
  // as that line (same kind, same datum); else null. Whether the line's
  // name part still fits is the list's to tell.
  const char* LineAsRead() const;

 private:
  // Frees a String text or Bytes buffer and zeroes the datum and length.
  void ReleaseDatum();
  // A number's datum as bits, which tell any change of it; 0 for the
  // other kinds.
  std::int64_t DatumBits() const;

  ValueKind kind_;
  std::uint32_t length_;  // Bytes only
  union Datum {
    int i;
    float f;
    double d;
    std::int64_t l;
    char* s;
    unsigned char* b;
  } datum_;
  EntryLines* lines_ = nullptr;
};

// Handle of interface IidValue; every operation forwards to the target.
class ValueHandle : public NamedHandle {
 public:
  explicit ValueHandle(Value* target) : NamedHandle(target) {}

  virtual int IsEmpty() { return V()->IsEmpty(); }
  virtual int GetInt() { return V()->GetInt(); }
  virtual float GetFloat() { return V()->GetFloat(); }
  virtual double GetDouble() { return V()->GetDouble(); }
  virtual const char* GetString() { return V()->GetString(); }
  virtual std::int64_t GetInt64() { return V()->GetInt64(); }
  virtual const unsigned char* GetBytes() { return V()->GetBytes(); }
  virtual int GetBytesLength() { return V()->GetBytesLength(); }
  virtual unsigned char* ResizeBytes(int size) { return V()->ResizeBytes(size); }
  virtual std::int64_t SetInt64(std::int64_t v) { return V()->SetInt64(v); }
  virtual const char* SetFromText(const char* text) { return V()->SetFromText(text); }
  virtual double SetDouble(double v) { return V()->SetDouble(v); }
  virtual float SetFloat(float v) { return V()->SetFloat(v); }
  virtual int SetInt(int v) { return V()->SetInt(v); }
  virtual ValueKind SetKind(ValueKind kind) { return V()->SetKind(kind); }
  virtual const char* SetString(const char* text) { return V()->SetString(text); }

 private:
  Value* V() const { return static_cast<Value*>(Target()); }
};

}  // namespace corvane

#endif  // CORVANE_CONFIG_VALUE_H_
