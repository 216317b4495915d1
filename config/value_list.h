// The leaf of the configuration tree: a named list of typed values that
// share the list's name. The typed getters and setters treat the list as one
// setting (the first value of the kind); lists holding several values of a
// kind are walked value by value. Lookups never fail: a missing value is
// answered by EmptyValue().
#ifndef CORVANE_CONFIG_VALUE_LIST_H_
#define CORVANE_CONFIG_VALUE_LIST_H_

#include <cstdint>

#include "config/group.h"
#include "config/value.h"

namespace corvane {

class Archive;

class ValueList : public Group {
 public:
  // No name, no values; value-list and null flags set (a placeholder).
  ValueList();
  // That name, no values; null flag clear.
  explicit ValueList(const char* name);
  // Name, flags and clones of the values; empty slots are left out.
  ValueList(const ValueList& source);

  // 259 gives a ValueListHandle; other ids go to Group.
  InterfaceHandle* GetInterface(int id) override;
  ~ValueList() override;
  ValueList* Clone() const override;

  // The value in the 1-based slot; EmptyValue() for an empty slot or an
  // index out of range. The list keeps ownership.
  Value& GetValue(int index) const;
  // The value of that name (any letter case); EmptyValue() when none, also
  // for a null or empty name.
  Value& FindValue(const char* name) const;
  // Slot of the first value of `kind`; 0 when there is none.
  int IndexOfKind(ValueKind kind) const;

  // The first value of the getter's kind, or the getter's default.
  int GetInt() const;
  float GetFloat() const;
  double GetDouble() const;
  const char* GetString() const;  // never null
  std::int64_t GetInt64() const;
  const unsigned char* GetBytes() const;
  int GetBytesLength() const;
  // ResizeBytes of the first Bytes value; null (no change) without one.
  unsigned char* ResizeBytes(int size);

  // Add a new value named `name` (null or empty: unnamed). A second value
  // whose name equals one in the list (any letter case) is not taken;
  // unnamed values always are. Answer the list itself.
  ValueList& AddBytes(const char* name, const unsigned char* data, int length);
  ValueList& AddInt64(const char* name, std::int64_t v);
  ValueList& AddString(const char* name, const char* text);
  ValueList& AddDouble(const char* name, double v);
  ValueList& AddFloat(const char* name, float v);
  ValueList& AddInt(const char* name, int v);
  // The node's Add: the slot where the list now owns `value`, or 0 (the
  // caller keeps it) for null or a name already in the list.
  int AddValue(Value* value);

  // Change the first value of the kind (its name and slot stay), or add an
  // unnamed one. SetString sets the found value through SetFromText.
  ValueList& SetInt64(std::int64_t v);
  ValueList& SetString(const char* text);
  ValueList& SetDouble(double v);
  ValueList& SetFloat(float v);
  ValueList& SetInt(int v);
  // Removes the first Bytes value and adds an unnamed one holding a copy of
  // `data`; it takes the first empty slot.
  ValueList& SetBytes(const unsigned char* data, int length);

  // Writes one value line (or one byte array) per value in slot order, each
  // carrying the list's name and the value's name as key. 0 (nothing
  // written) for an unnamed list or a null archive; else GetCount() + 1.
  int WriteTo(Archive* archive) const;

 private:
  // Takes `value` named `name`, or destroys it when the list refuses it.
  void AddNamed(Value* value, const char* name);
  // The first value of `kind`, or null.
  Value* FirstOfKind(ValueKind kind) const;
};

// Handle of interface IidValueList; every operation forwards to the target.
class ValueListHandle : public GroupHandle {
 public:
  explicit ValueListHandle(ValueList* target) : GroupHandle(target) {}

  virtual Value& GetValue(int index) { return L()->GetValue(index); }
  virtual Value& FindValue(const char* name) { return L()->FindValue(name); }
  virtual int IndexOfKind(ValueKind kind) { return L()->IndexOfKind(kind); }
  virtual int GetInt() { return L()->GetInt(); }
  virtual float GetFloat() { return L()->GetFloat(); }
  virtual double GetDouble() { return L()->GetDouble(); }
  virtual const char* GetString() { return L()->GetString(); }
  virtual std::int64_t GetInt64() { return L()->GetInt64(); }
  virtual const unsigned char* GetBytes() { return L()->GetBytes(); }
  virtual int GetBytesLength() { return L()->GetBytesLength(); }
  virtual unsigned char* ResizeBytes(int size) { return L()->ResizeBytes(size); }
  virtual ValueList& AddBytes(const char* name, const unsigned char* data, int length) {
    return L()->AddBytes(name, data, length);
  }
  virtual ValueList& AddInt64(const char* name, std::int64_t v) { return L()->AddInt64(name, v); }
  virtual ValueList& AddString(const char* name, const char* text) {
    return L()->AddString(name, text);
  }
  virtual ValueList& AddDouble(const char* name, double v) { return L()->AddDouble(name, v); }
  virtual ValueList& AddFloat(const char* name, float v) { return L()->AddFloat(name, v); }
  virtual ValueList& AddInt(const char* name, int v) { return L()->AddInt(name, v); }
  virtual int AddValue(Value* value) { return L()->AddValue(value); }
  virtual ValueList& SetInt64(std::int64_t v) { return L()->SetInt64(v); }
  virtual ValueList& SetString(const char* text) { return L()->SetString(text); }
  virtual ValueList& SetDouble(double v) { return L()->SetDouble(v); }
  virtual ValueList& SetFloat(float v) { return L()->SetFloat(v); }
  virtual ValueList& SetInt(int v) { return L()->SetInt(v); }
  virtual ValueList& SetBytes(const unsigned char* data, int length) {
    return L()->SetBytes(data, length);
  }
  virtual int WriteTo(Archive* archive) { return L()->WriteTo(archive); }

 private:
  ValueList* L() const { return static_cast<ValueList*>(Target()); }
};

}  // namespace corvane

#endif  // CORVANE_CONFIG_VALUE_LIST_H_
