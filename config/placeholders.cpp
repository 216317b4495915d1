#include "config/placeholders.h"

#include <cstdlib>
#include <new>

#include "config/section.h"
#include "config/value.h"
#include "config/value_list.h"

namespace corvane {

namespace {

// Lookups answer references, so there is no way to go on without the
// placeholder: a program that cannot allocate it at start-up stops.
template <typename T>
T* BuildPlaceholder() {
  T* object = new (std::nothrow) T();
  if (object == nullptr) std::abort();
  return object;
}

}  // namespace

// Function-local statics: built on first use (thread-safe), deliberately
// never deleted, so they outlive every other static object.
Section& EmptySection() {
  static Section* const placeholder = BuildPlaceholder<Section>();
  return *placeholder;
}

ValueList& EmptyValueList() {
  static ValueList* const placeholder = BuildPlaceholder<ValueList>();
  return *placeholder;
}

Value& EmptyValue() {
  static Value* const placeholder = BuildPlaceholder<Value>();
  return *placeholder;
}

void BuildConfigPlaceholders() {
  EmptySection();
  EmptyValueList();
  EmptyValue();
}

}  // namespace corvane
