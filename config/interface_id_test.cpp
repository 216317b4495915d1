// Which interface ids each class of the configuration tree answers, with
// which handle class, and that every other id comes back null without
// touching the count. Each class answers its own id and those of the class
// it is built on.
#include <gtest/gtest.h>

#include "config/group.h"
#include "config/section.h"
#include "config/value.h"
#include "config/value_list.h"
#include "object/testing/interface_table.h"

namespace corvane {
namespace {

using testing_interfaces::ExpectAnswersExactly;
using testing_interfaces::InterfaceRow;

TEST(InterfaceId, EachConfigurationClassAnswersItsChainAndNothingElse) {
  const InterfaceRow rows[] = {
      {"Group",
       [] { return new Group("g", 0); },
       {{IidBase, typeid(InterfaceHandle)},
        {IidNamed, typeid(NamedHandle)},
        {IidNode, typeid(NodeHandle)},
        {IidGroup, typeid(GroupHandle)}}},
      {"Section",
       [] { return new Section("s"); },
       {{IidBase, typeid(InterfaceHandle)},
        {IidNamed, typeid(NamedHandle)},
        {IidNode, typeid(NodeHandle)},
        {IidGroup, typeid(GroupHandle)},
        {IidSection, typeid(SectionHandle)}}},
      {"ValueList",
       [] { return new ValueList("L"); },
       {{IidBase, typeid(InterfaceHandle)},
        {IidNamed, typeid(NamedHandle)},
        {IidNode, typeid(NodeHandle)},
        {IidGroup, typeid(GroupHandle)},
        {IidValueList, typeid(ValueListHandle)}}},
      {"Value",
       [] { return new Value(3); },
       {{IidBase, typeid(InterfaceHandle)},
        {IidNamed, typeid(NamedHandle)},
        {IidValue, typeid(ValueHandle)}}},
  };
  for (const InterfaceRow& row : rows) ExpectAnswersExactly(row);
}

}  // namespace
}  // namespace corvane
