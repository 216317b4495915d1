/*
 * Holds the program-wide parameter lists and the two placeholders that stand in for what a lookup
 * misses. The accessors go through BuiltMember, which builds the objects when needed or ends the
 * process, and so can answer references. GetParam and GetValue fall back to the placeholders and
 * GetText to kEmptyText, so a chain of lookups meets no null.
 */
#include "request/request_param.h"

#include "base/text_functions.h"

#include <cstdlib>
#include <new>

namespace corvane {
namespace {

struct RequestObjects {
  RequestParamList* form = nullptr;
  RequestParamList* query = nullptr;
  RequestParamList* cookies = nullptr;
  RequestValue* emptyValue = nullptr;
  RequestParam* emptyParam = nullptr;
};

// A local static is set up on the first call, so the lists can be used even while other static
// objects are being built.
RequestObjects& Objects() {
  static RequestObjects objects;
  return objects;
}

// One named array gives one address, so a caller can compare a text's pointer with EmptyText().
const char kEmptyText[] = "";

// One of the program-wide request objects, built on first use when main
// has not built them yet. A program that cannot even hold its empty lists
// cannot answer anything.
template <typename T>
T& BuiltMember(T* RequestObjects::*member) {
  if (Objects().*member == nullptr) BuildRequestLists();
  T* object = Objects().*member;
  if (object == nullptr) std::abort();
  return *object;
}

}  // namespace

RequestValue::~RequestValue() = default;

const char* RequestValue::GetText() const {
  const char* name = GetName();
  return name != nullptr ? name : kEmptyText;
}

RequestParam::~RequestParam() = default;

// The cast is unchecked: the children of a parameter must be RequestValue objects.
RequestValue& RequestParam::GetValue(int index) const {
  NamedObject* value = GetAt(index);
  return value != nullptr ? *static_cast<RequestValue*>(value) : EmptyRequestValue();
}

RequestParamList::~RequestParamList() = default;

RequestParam& RequestParamList::GetParam(const char* name) const {
  NamedObject* param = Find(name);
  return param != nullptr ? *static_cast<RequestParam*>(param) : EmptyRequestParam();
}

const char* EmptyText() { return kEmptyText; }

// The null tests let a repeated call keep what stands and try again for what failed. The empty
// value is built before the parameter that takes it as a child.
void BuildRequestLists() {
  RequestObjects& o = Objects();
  if (o.form == nullptr) o.form = new (std::nothrow) RequestParamList();
  if (o.query == nullptr) o.query = new (std::nothrow) RequestParamList();
  if (o.cookies == nullptr) o.cookies = new (std::nothrow) RequestParamList();
  if (o.emptyValue == nullptr) o.emptyValue = new (std::nothrow) RequestValue();
  if (o.emptyParam == nullptr) {
    o.emptyParam = new (std::nothrow) RequestParam();
    // The placeholder's only value is the shared empty value; neither is
    // ever destroyed, so the node never frees it.
    if (o.emptyParam != nullptr) o.emptyParam->Add(o.emptyValue);
  }
}

RequestParamList& FormParams() { return BuiltMember(&RequestObjects::form); }

RequestParamList& QueryParams() { return BuiltMember(&RequestObjects::query); }

RequestParamList& CookieParams() { return BuiltMember(&RequestObjects::cookies); }

RequestValue& EmptyRequestValue() { return BuiltMember(&RequestObjects::emptyValue); }

RequestParam& EmptyRequestParam() { return BuiltMember(&RequestObjects::emptyParam); }

bool IsAllUtf8(const RequestParamList& list) {
  // Slots count from 1, so the last one is GetCount() itself.
  for (int i = 1; i <= list.GetCount(); ++i) {
    const RequestParam* param = static_cast<const RequestParam*>(list.GetAt(i));
    if (param == nullptr) continue;
    if (!IsUtf8(param->GetName())) return false;
    for (int v = 1; v <= param->GetCount(); ++v) {
      if (!IsUtf8(param->GetValue(v).GetText())) return false;
    }
  }
  return true;
}

const char* ZeroByteParamName(const RequestParamList& list) {
  for (int i = 1; i <= list.GetCount(); ++i) {
    const RequestParam* param = static_cast<const RequestParam*>(list.GetAt(i));
    if (param != nullptr && param->HeldZeroByte()) {
      // An unnamed parameter answers "", since null would mean that none held a zero byte.
      return param->GetName() != nullptr ? param->GetName() : "";
    }
  }
  return nullptr;
}

}  // namespace corvane
