#include "config/section.h"

#include <new>

#include "base/text_functions.h"
#include "config/placeholders.h"
#include "object/comparator.h"

namespace corvane {

Section::Section() : Group(0, 1), bound_(0), mode_(0) {}

Section::Section(const char* name) : Group(name, 0), bound_(0), mode_(0) {}

Section::Section(BoundToFile, const char* path, int mode)
    : Group(path, 0), bound_(1), mode_(mode) {}

Section::Section(const Section& source)
    : Group(source), bound_(source.bound_), mode_(source.mode_) {}

Section::~Section() = default;

InterfaceHandle* Section::GetInterface(int id) {
  if (id == IidSection) return MakeHandle<SectionHandle>(this);
  return Group::GetInterface(id);
}

Section* Section::Clone() const { return new (std::nothrow) Section(*this); }

// A child counts as a value list or a section by its class; the group's
// value-list flag always agrees, and a child of any other class (placed
// through the node's own operations) counts as neither.
ValueList& Section::GetValueListAt(int index) const {
  ValueList* list = dynamic_cast<ValueList*>(GetAt(index));
  return (list != nullptr && list->IsValueList()) ? *list : EmptyValueList();
}

ValueList& Section::GetValueList(const char* name) const { return GetValueListAt(IndexOf(name)); }

Section& Section::GetSectionAt(int index) const {
  Section* section = dynamic_cast<Section*>(GetAt(index));
  return (section != nullptr && !section->IsValueList()) ? *section : EmptySection();
}

Section& Section::GetSection(const char* name) const { return GetSectionAt(IndexOf(name)); }

Section* Section::CopyFiltered(Comparator* comparator) const {
  Section* copy = new (std::nothrow) Section(GetName());
  if (copy == nullptr) return nullptr;
  for (int i = 1; i <= GetCount(); ++i) {
    NamedObject* child = GetAt(i);
    if (child == nullptr) continue;
    if (comparator != nullptr && comparator->Accepts(child) == 0) continue;
    NamedObject* clone = child->Clone();
    if (clone != nullptr && copy->Add(clone) == 0) delete clone;
  }
  return copy;
}

namespace {

// The first value list of `section` for which `matches(list)` holds.
template <typename Match>
ValueList& FirstListWhere(const Section& section, Match matches) {
  for (int i = 1; i <= section.GetCount(); ++i) {
    ValueList& list = section.GetValueListAt(i);
    if (list.IsNull() == 0 && matches(list)) return list;
  }
  return EmptyValueList();
}

}  // namespace

ValueList& Section::FindValueListByInt64(std::int64_t v) const {
  return FirstListWhere(*this, [v](const ValueList& l) { return l.GetInt64() == v; });
}

ValueList& Section::FindValueListByDouble(double v) const {
  return FirstListWhere(*this, [v](const ValueList& l) { return l.GetDouble() == v; });
}

ValueList& Section::FindValueListByFloat(float v) const {
  return FirstListWhere(*this, [v](const ValueList& l) { return l.GetFloat() == v; });
}

ValueList& Section::FindValueListByInt(int v) const {
  return FirstListWhere(*this, [v](const ValueList& l) { return l.GetInt() == v; });
}

ValueList& Section::FindValueListByString(const char* text) const {
  return FirstListWhere(*this, [text](const ValueList& l) {
    return CompareNoCase(l.GetString(), text) == 0;
  });
}

ValueList* Section::FindOrCreateValueList(const char* name) {
  NamedObject* child = Find(name);
  if (child != nullptr) {
    ValueList* list = dynamic_cast<ValueList*>(child);
    return (list != nullptr && list->IsValueList()) ? list : nullptr;
  }
  ValueList* list = new (std::nothrow) ValueList(name);
  if (list == nullptr) return nullptr;
  // Find has just answered that no child bears the name.
  if (AddAbsent(list) == 0) {
    delete list;
    return nullptr;
  }
  return list;
}

Section* Section::FindOrCreateSection(const char* name) {
  NamedObject* child = Find(name);
  if (child != nullptr) {
    Section* section = dynamic_cast<Section*>(child);
    return (section != nullptr && !section->IsValueList()) ? section : nullptr;
  }
  Section* section = new (std::nothrow) Section(name);
  if (section == nullptr) return nullptr;
  // Find has just answered that no child bears the name.
  if (AddAbsent(section) == 0) {
    delete section;
    return nullptr;
  }
  return section;
}

Section& Section::AddSection(const char* name) {
  FindOrCreateSection(name);
  return *this;
}

Section& Section::AddValueList(const char* name) {
  FindOrCreateValueList(name);
  return *this;
}

int Section::AddBytes(const char* listName, const unsigned char* data, int length,
                      const char* key) {
  ValueList* list = FindOrCreateValueList(listName);
  if (list == nullptr) return 0;
  list->AddBytes(key, data, length);
  return 1;
}

int Section::AddInt64(const char* listName, std::int64_t v, const char* key) {
  ValueList* list = FindOrCreateValueList(listName);
  if (list == nullptr) return 0;
  list->AddInt64(key, v);
  return 1;
}

int Section::AddDouble(const char* listName, double v, const char* key) {
  ValueList* list = FindOrCreateValueList(listName);
  if (list == nullptr) return 0;
  list->AddDouble(key, v);
  return 1;
}

int Section::AddString(const char* listName, const char* text, const char* key) {
  ValueList* list = FindOrCreateValueList(listName);
  if (list == nullptr) return 0;
  list->AddString(key, text);
  return 1;
}

int Section::AddFloat(const char* listName, float v, const char* key) {
  ValueList* list = FindOrCreateValueList(listName);
  if (list == nullptr) return 0;
  list->AddFloat(key, v);
  return 1;
}

int Section::AddInt(const char* listName, int v, const char* key) {
  ValueList* list = FindOrCreateValueList(listName);
  if (list == nullptr) return 0;
  list->AddInt(key, v);
  return 1;
}

int Section::SetBytes(const char* listName, const unsigned char* data, int length) {
  ValueList* list = FindOrCreateValueList(listName);
  if (list == nullptr) return 0;
  list->SetBytes(data, length);
  return 1;
}

int Section::SetInt64(const char* listName, std::int64_t v) {
  ValueList* list = FindOrCreateValueList(listName);
  if (list == nullptr) return 0;
  list->SetInt64(v);
  return 1;
}

int Section::SetDouble(const char* listName, double v) {
  ValueList* list = FindOrCreateValueList(listName);
  if (list == nullptr) return 0;
  list->SetDouble(v);
  return 1;
}

int Section::SetString(const char* listName, const char* text) {
  ValueList* list = FindOrCreateValueList(listName);
  if (list == nullptr) return 0;
  list->SetString(text);
  return 1;
}

int Section::SetFloat(const char* listName, float v) {
  ValueList* list = FindOrCreateValueList(listName);
  if (list == nullptr) return 0;
  list->SetFloat(v);
  return 1;
}

int Section::SetInt(const char* listName, int v) {
  ValueList* list = FindOrCreateValueList(listName);
  if (list == nullptr) return 0;
  list->SetInt(v);
  return 1;
}

}  // namespace corvane
