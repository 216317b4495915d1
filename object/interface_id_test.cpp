// Which interface ids each class of the object library answers itself, and
// that every other id comes back null without touching the count.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

#include "object/comparator.h"
#include "object/named_object.h"
#include "object/node.h"

namespace corvane {
namespace {

enum class Kind { Base, Named, Node, Comparator };

// The most derived handle class that `handle` is.
Kind KindOf(InterfaceHandle* handle) {
  if (dynamic_cast<NodeHandle*>(handle) != nullptr) return Kind::Node;
  if (dynamic_cast<NamedHandle*>(handle) != nullptr) return Kind::Named;
  if (dynamic_cast<ComparatorHandle*>(handle) != nullptr) return Kind::Comparator;
  return Kind::Base;
}

TEST(InterfaceId, EachClassAnswersItsOwnIdsAndNothingElse) {
  struct Case {
    const char* label;
    std::function<RefObject*()> make;
    std::set<int> answered;
  } cases[] = {
      {"RefObject", [] { return new RefObject; }, {IidBase}},
      {"NamedObject", [] { return new NamedObject("n"); }, {IidBase, IidNamed}},
      {"Node", [] { return new Node("n"); }, {IidBase, IidNamed, IidNode}},
      {"NameComparator", [] { return new NameComparator; }, {IidBase, IidComparator}},
  };
  const int ids[] = {IidBase,  IidNamed,     IidNode,  IidComparator, IidGroup, IidSection,
                     IidValueList, IidValue, 1, 19, -1};
  const Kind kindFor[] = {Kind::Base, Kind::Named, Kind::Node, Kind::Comparator};
  const int kindIds[] = {IidBase, IidNamed, IidNode, IidComparator};

  for (const Case& c : cases) {
    std::unique_ptr<RefObject> object(c.make());
    for (int id : ids) {
      InterfaceHandle* handle = object->GetInterface(id);
      if (c.answered.count(id) == 0) {
        EXPECT_EQ(handle, nullptr) << c.label << " id " << id;
        EXPECT_EQ(object->RefCount(), 0) << c.label << " id " << id;
        continue;
      }
      ASSERT_NE(handle, nullptr) << c.label << " id " << id;
      EXPECT_EQ(handle->Target(), object.get());
      EXPECT_EQ(object->RefCount(), 1) << c.label << " id " << id;
      for (int k = 0; k < 4; ++k) {
        if (kindIds[k] == id) {
          EXPECT_EQ(KindOf(handle), kindFor[k]) << c.label << " id " << id;
        }
      }
      EXPECT_EQ(handle->Release(), 0);
      EXPECT_EQ(object->RefCount(), 0);
    }
  }
}

}  // namespace
}  // namespace corvane
