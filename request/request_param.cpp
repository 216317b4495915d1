#include "request/request_param.h"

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

RequestObjects& Objects() {
  static RequestObjects objects;
  return objects;
}

// A program that cannot even hold its empty lists cannot answer anything.
template <typename T>
T& Built(T* object) {
  if (object == nullptr) std::abort();
  return *object;
}

const char kEmptyText[] = "";

}  // namespace

RequestValue::~RequestValue() = default;

const char* RequestValue::GetText() const {
  const char* name = GetName();
  return name != nullptr ? name : kEmptyText;
}

RequestParam::~RequestParam() = default;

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

RequestParamList& FormParams() {
  if (Objects().form == nullptr) BuildRequestLists();
  return Built(Objects().form);
}

RequestParamList& QueryParams() {
  if (Objects().query == nullptr) BuildRequestLists();
  return Built(Objects().query);
}

RequestParamList& CookieParams() {
  if (Objects().cookies == nullptr) BuildRequestLists();
  return Built(Objects().cookies);
}

RequestValue& EmptyRequestValue() {
  if (Objects().emptyValue == nullptr) BuildRequestLists();
  return Built(Objects().emptyValue);
}

RequestParam& EmptyRequestParam() {
  if (Objects().emptyParam == nullptr) BuildRequestLists();
  return Built(Objects().emptyParam);
}

}  // namespace corvane
