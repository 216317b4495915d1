/*
 * Holds one configuration setting as a list of typed values in 1-based slots and writes it out to
 * an archive. Reads search for a slot by kind or name and pass it to GetValue, which turns a miss
 * into the shared EmptyValue(), so callers get a reference without checking. The adders build a
 * value, which AddNamed names and offers to the node; the setters fall back on those adders when
 * the list has no value of the kind. WriteTo walks the slots in order and either repeats the lines
 * a value was read from or formats the value anew.
 */
#include "config/value_list.h"

#include <new>

#include "archive/archive.h"
#include "archive/text_archive.h"
#include "base/text_functions.h"
#include "config/entry_lines.h"
#include "config/placeholders.h"

namespace corvane {

// The value kinds travel through the archive as its value-line tokens.
static_assert(static_cast<int>(ValueKind::Int) == TokenInt, "kind and token codes agree");
// Changing the codes on one side alone stops the build here. Bytes has no such check, since
// WriteTo sends it as an array and not as a value line.
static_assert(static_cast<int>(ValueKind::Float) == TokenFloat, "kind and token codes agree");
static_assert(static_cast<int>(ValueKind::String) == TokenString, "kind and token codes agree");
static_assert(static_cast<int>(ValueKind::Double) == TokenDouble, "kind and token codes agree");
static_assert(static_cast<int>(ValueKind::Int64) == TokenInt64, "kind and token codes agree");

ValueList::ValueList() : Group(1, 1) {}

ValueList::ValueList(const char* name) : Group(name, 1) {}

ValueList::ValueList(const ValueList& source) : Group(source) {}

ValueList::~ValueList() = default;

InterfaceHandle* ValueList::GetInterface(int id) {
  if (id == IidValueList) return MakeHandle<ValueListHandle>(this);
  return Group::GetInterface(id);
}

// Null when the allocation fails; otherwise the caller owns the copy.
ValueList* ValueList::Clone() const { return new (std::nothrow) ValueList(*this); }

// Slot 0, a removed slot and an index past the end all end in a null cast, so the searches can
// pass their 0 for "not found" straight in.
Value& ValueList::GetValue(int index) const {
  // A child that is not a Value (placed through the node's own operations)
  // is treated as an empty slot.
  Value* value = dynamic_cast<Value*>(GetAt(index));
  return value != nullptr ? *value : EmptyValue();
}

Value& ValueList::FindValue(const char* name) const { return GetValue(IndexOf(name)); }

// The bound is inclusive because slots count from 1, and GetCount() includes emptied slots, which
// the null check skips. A list of a string, Int 80 and Int 81 answers 2 for Int and 0 for Bytes.
int ValueList::IndexOfKind(ValueKind kind) const {
  for (int i = 1; i <= GetCount(); ++i) {
    const Value* value = dynamic_cast<const Value*>(GetAt(i));
    if (value != nullptr && value->GetKind() == kind) return i;
  }
  return 0;
}

// Gives the methods that change a value a null to test, where GetValue would hand them
// EmptyValue(), which stores nothing.
Value* ValueList::FirstOfKind(ValueKind kind) const {
  return dynamic_cast<Value*>(GetAt(IndexOfKind(kind)));
}

// The kind must match exactly, with no conversion: a list holding only Int 1 answers 0.0 from
// GetDouble().
int ValueList::GetInt() const { return GetValue(IndexOfKind(ValueKind::Int)).GetInt(); }

float ValueList::GetFloat() const { return GetValue(IndexOfKind(ValueKind::Float)).GetFloat(); }

double ValueList::GetDouble() const { return GetValue(IndexOfKind(ValueKind::Double)).GetDouble(); }

const char* ValueList::GetString() const {
  return GetValue(IndexOfKind(ValueKind::String)).GetString();
}

std::int64_t ValueList::GetInt64() const {
  return GetValue(IndexOfKind(ValueKind::Int64)).GetInt64();
}

const unsigned char* ValueList::GetBytes() const {
  return GetValue(IndexOfKind(ValueKind::Bytes)).GetBytes();
}

int ValueList::GetBytesLength() const {
  return GetValue(IndexOfKind(ValueKind::Bytes)).GetBytesLength();
}

unsigned char* ValueList::ResizeBytes(int size) {
  Value* value = FirstOfKind(ValueKind::Bytes);
  return value != nullptr ? value->ResizeBytes(size) : nullptr;
}

// The name has to be set before the value is offered, since the list checks it against the names
// it already holds. A null value, as a failed allocation gives, adds nothing.
void ValueList::AddNamed(Value* value, const char* name) {
  if (value == nullptr) return;
  // A new value has no name yet; most values keep none.
  if (name != nullptr && name[0] != '\0') value->SetName(name);
  // Slots start at 1, so 0 means the list refused the value, which then still belongs to this
  // method.
  if (AddValue(value) == 0) delete value;
}

// The list is answered even when the value was refused or could not be allocated, so a chain goes
// on and its result does not tell which values were taken.
ValueList& ValueList::AddBytes(const char* name, const unsigned char* data, int length) {
  AddNamed(new (std::nothrow) Value(data, length), name);
  return *this;
}

ValueList& ValueList::AddInt64(const char* name, std::int64_t v) {
  AddNamed(new (std::nothrow) Value(v), name);
  return *this;
}

ValueList& ValueList::AddString(const char* name, const char* text) {
  AddNamed(new (std::nothrow) Value(text), name);
  return *this;
}

ValueList& ValueList::AddDouble(const char* name, double v) {
  AddNamed(new (std::nothrow) Value(v), name);
  return *this;
}

ValueList& ValueList::AddFloat(const char* name, float v) {
  AddNamed(new (std::nothrow) Value(v), name);
  return *this;
}

ValueList& ValueList::AddInt(const char* name, int v) {
  AddNamed(new (std::nothrow) Value(v), name);
  return *this;
}

int ValueList::AddValue(Value* value) { return Add(value); }

ValueList& ValueList::SetInt64(std::int64_t v) {
  Value* value = FirstOfKind(ValueKind::Int64);
  // The added value has no name, so it cannot be refused as a duplicate.
  if (value == nullptr) return AddInt64(nullptr, v);
  value->SetInt64(v);
  return *this;
}

// Null text depends on the path: a String value already there becomes "0" through SetFromText,
// while a newly added one holds an empty string.
ValueList& ValueList::SetString(const char* text) {
  Value* value = FirstOfKind(ValueKind::String);
  if (value == nullptr) return AddString(nullptr, text);
  value->SetFromText(text);
  return *this;
}

ValueList& ValueList::SetDouble(double v) {
  Value* value = FirstOfKind(ValueKind::Double);
  if (value == nullptr) return AddDouble(nullptr, v);
  value->SetDouble(v);
  return *this;
}

ValueList& ValueList::SetFloat(float v) {
  Value* value = FirstOfKind(ValueKind::Float);
  if (value == nullptr) return AddFloat(nullptr, v);
  value->SetFloat(v);
  return *this;
}

ValueList& ValueList::SetInt(int v) {
  Value* value = FirstOfKind(ValueKind::Int);
  if (value == nullptr) return AddInt(nullptr, v);
  value->SetInt(v);
  return *this;
}

ValueList& ValueList::SetBytes(const unsigned char* data, int length) {
  // Removal comes first so that the new value can fill the freed slot, though an empty slot nearer
  // the front is taken before it. The old value's name is not carried over.
  RemoveAt(IndexOfKind(ValueKind::Bytes));
  return AddBytes(nullptr, data, length);
}

int ValueList::WriteTo(Archive* archive) const {
  const char* list = GetName();
  if (list == nullptr || archive == nullptr) return 0;
  // The configuration file takes each value's lines as it held them: those
  // before it, and its own while it still reads as the value.
  TextArchive* text = dynamic_cast<TextArchive*>(archive);
  for (int i = 1; i <= GetCount(); ++i) {
    const Value& value = GetValue(i);
    const char* key = value.GetName();
    const EntryLines* lines = text != nullptr ? value.Lines() : nullptr;
    if (lines != nullptr && value.IsEmpty() == 0) {
      const char* lead = lines->Get(EntryLines::kLead);
      // Written before the own line is checked, so the lines above a value survive even when the
      // value itself is formatted anew.
      if (lead != nullptr) text->WriteLines(lead, TextLength(lead));
      const char* own = value.LineAsRead();
      if (own != nullptr && ValueLineNames(own, list, key)) {
        text->WriteLines(own, TextLength(own));
        // Without this the switch would write the value a second time.
        continue;
      }
    }
    switch (value.GetKind()) {
      case ValueKind::Bytes:
        // A refused array begin writes nothing of the value, so no stray
        // byte or end lines follow. An array without byte lines reads back
        // as nothing, so a value of length 0 is not written at all: the
        // next save then writes the same file.
        if (value.GetBytesLength() > 0 && archive->BeginArray(list, key) != 0) {
          archive->WriteBytes(value.GetBytes(), value.GetBytesLength());
          archive->EndArray();
        }
        break;
      case ValueKind::Int: archive->WriteInt(list, value.GetInt(), key); break;
      case ValueKind::Float: archive->WriteFloat(list, value.GetFloat(), key); break;
      case ValueKind::String: archive->WriteString(list, value.GetString(), key); break;
      case ValueKind::Double: archive->WriteDouble(list, value.GetDouble(), key); break;
      case ValueKind::Int64: archive->WriteInt64(list, value.GetInt64(), key); break;
      default: break;  // None (and empty slots) leave no line
    }
  }
  // Slots that wrote no line count too: four slots, two of them written, answer 5.
  return GetCount() + 1;
}

}  // namespace corvane
