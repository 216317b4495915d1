#include "archive/archive.h"

#include "base/text_functions.h"

namespace corvane {

namespace {

// The one table of value-line type tags, in index order.
constexpr const char* kTypeNames[] = {"int", "float", "string", "double", "int64"};
constexpr int kTypeNameCount = sizeof(kTypeNames) / sizeof(kTypeNames[0]);
static_assert(kTypeNameCount + 5 == TokenInt64, "type tags map onto the value tokens");

}  // namespace

int LookupTypeName(const char* tag) {
  for (int i = 0; i < kTypeNameCount; ++i) {
    if (CompareNoCase(tag, kTypeNames[i]) == 0) return i + 1;
  }
  return 0;
}

const char* TypeNameAt(int index) {
  return (index >= 1 && index <= kTypeNameCount) ? kTypeNames[index - 1] : nullptr;
}

}  // namespace corvane
