// Which interface ids each class of the object library answers itself, with
// which handle class, and that every other id comes back null without
// touching the count.
#include <gtest/gtest.h>

#include "object/comparator.h"
#include "object/named_object.h"
#include "object/node.h"
#include "object/testing/interface_table.h"

namespace corvane {
namespace {

using testing_interfaces::ExpectAnswersExactly;
using testing_interfaces::InterfaceRow;

TEST(InterfaceId, EachClassAnswersItsOwnIdsAndNothingElse) {
  const InterfaceRow rows[] = {
      {"RefObject", [] { return new RefObject; }, {{IidBase, typeid(InterfaceHandle)}}},
      {"NamedObject",
       [] { return new NamedObject("n"); },
       {{IidBase, typeid(InterfaceHandle)}, {IidNamed, typeid(NamedHandle)}}},
      {"Node",
       [] { return new Node("n"); },
       {{IidBase, typeid(InterfaceHandle)},
        {IidNamed, typeid(NamedHandle)},
        {IidNode, typeid(NodeHandle)}}},
      {"NameComparator",
       [] { return new NameComparator; },
       {{IidBase, typeid(InterfaceHandle)}, {IidComparator, typeid(ComparatorHandle)}}},
  };
  for (const InterfaceRow& row : rows) ExpectAnswersExactly(row);
}

}  // namespace
}  // namespace corvane
