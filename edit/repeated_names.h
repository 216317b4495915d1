// A JSON text that gives one name twice in an object means two things:
// one reader takes the first, another the last. The API and corvanectl
// refuse such a text before they look at any of it.
#ifndef CORVANE_EDIT_REPEATED_NAMES_H_
#define CORVANE_EDIT_REPEATED_NAMES_H_

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// A name that some object in `root` (a parsed JSON value of any nesting)
// holds more than once; false when none does. Walks without recursion, so
// that no nesting the iterative parse accepts can exhaust the stack, and
// in O(n log n) for an object of n members.
template <typename JsonValue>
bool FindRepeatedName(const JsonValue& root, std::string* name) {
  // A document's members are plain values.
  using Value = typename JsonValue::ValueType;
  std::vector<const Value*> pending{&root};
  std::vector<std::string_view> names;
  while (!pending.empty()) {
    const Value* value = pending.back();
    pending.pop_back();
    if (value->IsArray()) {
      for (const auto& item : value->GetArray()) pending.push_back(&item);
    } else if (value->IsObject()) {
      names.clear();
      for (const auto& member : value->GetObject()) {
        names.emplace_back(member.name.GetString(), member.name.GetStringLength());
        pending.push_back(&member.value);
      }
      std::sort(names.begin(), names.end());
      const auto twice = std::adjacent_find(names.begin(), names.end());
      if (twice != names.end()) {
        name->assign(twice->data(), twice->size());
        return true;
      }
    }
  }
  return false;
}

}  // namespace corvane

#endif  // CORVANE_EDIT_REPEATED_NAMES_H_
