/*
 * Builds, copies and destroys sections of the configuration tree, finds their children by slot,
 * name or value, and creates missing children on demand. Read-only lookups end in GetValueListAt
 * or GetSectionAt, which turn a missing or wrong-kind child into the shared placeholder. The typed
 * Add and Set operations all run through ChangeList, which gets its list from FindOrCreateChild
 * and reports failure as 0. A section may also hold its contents as unread lines in a mapped file;
 * BuildDeferred turns these into children once.
 */
#include "config/section.h"

#include <new>
#include <type_traits>

#include "base/text_functions.h"
#include "config/kept_lines.h"
#include "config/placeholders.h"
#include "object/comparator.h"

namespace corvane {

Section::Section() : Group(0, 1), bound_(0), mode_(0) {}

Section::Section(const char* name) : Group(name, 0), bound_(0), mode_(0) {}

Section::Section(BoundToFile, const char* path, int mode)
    : Group(path, 0), bound_(1), mode_(mode) {}

// The kept-line fields are left out and start null, so the copy's destructor never drops a
// KeptSource that the copy does not hold.
Section::Section(const Section& source)
    : Group(source),
      bound_(source.bound_),
      mode_(source.mode_),
      crlfLines_(source.crlfLines_),
      mixedOrder_(source.mixedOrder_),
      lines_(EntryLines::CopyOf(source.lines_)) {}

Section::~Section() {
  // Still set when the section was deferred and never built. BuildDeferred clears the pointer, so
  // the source is dropped once on either path.
  if (keptSource_ != nullptr) keptSource_->Drop();
  delete lines_;
}

bool Section::AddLines(EntryLines::Part part, const char* bytes, std::size_t length) {
  // Returning before the allocation keeps lines_ null for a section with no lines of its own.
  if (length == 0) return true;
  if (lines_ == nullptr) lines_ = new (std::nothrow) EntryLines;
  return lines_ != nullptr && lines_->Add(part, bytes, length);
}

void Section::BuildDeferred() {
  // The fields move into locals and the deferred flag is cleared before the build, because the
  // build adds children to this same section: a look at its contents meanwhile must find nothing
  // left to build.
  const char* lines = keptLines_;
  const std::size_t length = keptLength_;
  KeptSource* source = keptSource_;
  keptLines_ = nullptr;
  keptLength_ = 0;
  keptSource_ = nullptr;
  SetDeferred(false);
  // The lines were read whole, so only memory, or the file cut short under
  // its mapping, can fail here; then this section says it was not read
  // whole, as after a read that passed lines over, and no save may write
  // the tree that lost them over the file.
  if (lines != nullptr && !BuildFromKeptLines(this, lines, length)) {
    readWhole_ = 0;
    NoteKeptLinesLost();
  }
  // Dropped last, since `lines` points into the file that the source keeps mapped.
  if (source != nullptr) source->Drop();
}

InterfaceHandle* Section::GetInterface(int id) {
  if (id == IidSection) return MakeHandle<SectionHandle>(this);
  return Group::GetInterface(id);
}

Section* Section::Clone() const { return new (std::nothrow) Section(*this); }

// A child counts as a value list or a section by its class; the group's
// value-list flag always agrees, and a child of any other class (placed
// through the node's own operations) counts as neither.
ValueList& Section::GetValueListAt(int index) const {
  // An empty slot gives null, which the cast passes on, so it ends at the placeholder just like a
  // child of another class. The placeholder is one shared object: code that means to change a list
  // goes through FindOrCreateValueList instead.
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
  // Only the name is taken over. A filtered copy of the root therefore bears the file's path but
  // is not bound, so Save on it answers 0 and leaves the file alone.
  Section* copy = new (std::nothrow) Section(GetName());
  if (copy == nullptr) return nullptr;
  for (int i = 1; i <= GetCount(); ++i) {
    NamedObject* child = GetAt(i);
    if (child == nullptr) continue;
    if (comparator != nullptr && comparator->Accepts(child) == 0) continue;
    NamedObject* clone = child->Clone();
    // The copy owns the clone once Add accepts it; on 0 it still belongs to this loop.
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
    // Subsections and empty slots arrive here as the placeholder. Testing IsNull() first keeps its
    // default values from matching, for instance when the number sought equals the getter's
    // default.
    if (list.IsNull() == 0 && matches(list)) return list;
  }
  return EmptyValueList();
}

// The typed Add and Set operations: `change(list)` on the value list
// `listName` of `section`, created when absent; 0 when it cannot be.
template <typename Change>
int ChangeList(Section& section, const char* listName, Change change) {
  // The 1 below says only that the list exists; what `change` achieved is not passed on. A list
  // created here stays even if the change adds nothing to it.
  ValueList* list = section.FindOrCreateValueList(listName);
  if (list == nullptr) return 0;
  change(*list);
  return 1;
}

}  // namespace

ValueList& Section::FindValueListByInt64(std::int64_t v) const {
  return FirstListWhere(*this, [v](const ValueList& l) { return l.GetInt64() == v; });
}

ValueList& Section::FindValueListByDouble(double v) const {
  // The comparison is exact and NaN matches nothing. A caller passing 0.1f asks for about
  // 0.1000000015, which does not equal a list's 0.1.
  return FirstListWhere(*this, [v](const ValueList& l) { return l.GetDouble() == v; });
}

ValueList& Section::FindValueListByFloat(float v) const {
  return FirstListWhere(*this, [v](const ValueList& l) { return l.GetFloat() == v; });
}

ValueList& Section::FindValueListByInt(int v) const {
  return FirstListWhere(*this, [v](const ValueList& l) { return l.GetInt() == v; });
}

ValueList& Section::FindValueListByString(const char* text) const {
  return FirstListWhere(
      *this, [text](const ValueList& l) { return CompareNoCase(l.GetString(), text) == 0; });
}

template <typename Child>
Child* Section::FindOrCreateChild(const char* name) {
  // Picks the value-list flag the child must show: set for ValueList, clear for Section.
  constexpr bool kWantsList = std::is_same<Child, ValueList>::value;
  NamedObject* child = Find(name);
  if (child != nullptr) {
    Child* found = dynamic_cast<Child*>(child);
    // A name held by the other kind answers null rather than adding a second child, which keeps
    // names unique. With a section "MAIN" present, asking for a value list "main" gives null, and
    // SetInt on it gives 0.
    return (found != nullptr && (found->IsValueList() != 0) == kWantsList) ? found : nullptr;
  }
  Child* created = new (std::nothrow) Child(name);
  if (created == nullptr) return nullptr;
  // Find has just answered that no child bears the name.
  if (AddAbsent(created) == 0) {
    // A refused child was never taken over, so it is freed here.
    delete created;
    return nullptr;
  }
  return created;
}

ValueList* Section::FindOrCreateValueList(const char* name) {
  return FindOrCreateChild<ValueList>(name);
}

Section* Section::FindOrCreateSection(const char* name) { return FindOrCreateChild<Section>(name); }

Section& Section::AddSection(const char* name) {
  // The result is dropped, so a failure does not show. The answer is this section, not the child:
  // AddSection("A").AddSection("B") makes siblings.
  FindOrCreateSection(name);
  return *this;
}

Section& Section::AddValueList(const char* name) {
  FindOrCreateValueList(name);
  return *this;
}

int Section::AddBytes(const char* listName, const unsigned char* data, int length,
                      const char* key) {
  // The key comes last in this interface but first in the list's own; the other Add operations
  // swap it the same way.
  return ChangeList(*this, listName, [&](ValueList& list) { list.AddBytes(key, data, length); });
}

int Section::AddInt64(const char* listName, std::int64_t v, const char* key) {
  return ChangeList(*this, listName, [&](ValueList& list) { list.AddInt64(key, v); });
}

int Section::AddDouble(const char* listName, double v, const char* key) {
  return ChangeList(*this, listName, [&](ValueList& list) { list.AddDouble(key, v); });
}

int Section::AddString(const char* listName, const char* text, const char* key) {
  return ChangeList(*this, listName, [&](ValueList& list) { list.AddString(key, text); });
}

int Section::AddFloat(const char* listName, float v, const char* key) {
  return ChangeList(*this, listName, [&](ValueList& list) { list.AddFloat(key, v); });
}

int Section::AddInt(const char* listName, int v, const char* key) {
  return ChangeList(*this, listName, [&](ValueList& list) { list.AddInt(key, v); });
}

int Section::SetBytes(const char* listName, const unsigned char* data, int length) {
  return ChangeList(*this, listName, [&](ValueList& list) { list.SetBytes(data, length); });
}

int Section::SetInt64(const char* listName, std::int64_t v) {
  return ChangeList(*this, listName, [&](ValueList& list) { list.SetInt64(v); });
}

int Section::SetDouble(const char* listName, double v) {
  return ChangeList(*this, listName, [&](ValueList& list) { list.SetDouble(v); });
}

int Section::SetString(const char* listName, const char* text) {
  return ChangeList(*this, listName, [&](ValueList& list) { list.SetString(text); });
}

int Section::SetFloat(const char* listName, float v) {
  return ChangeList(*this, listName, [&](ValueList& list) { list.SetFloat(v); });
}

int Section::SetInt(const char* listName, int v) {
  // With integers 5 and 7 in the list, setting 1 leaves 1 and 7; an absent list is created holding
  // just the 1.
  return ChangeList(*this, listName, [&](ValueList& list) { list.SetInt(v); });
}

}  // namespace corvane
