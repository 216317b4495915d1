// The interface check every class of the object model passes, written once
// for the tables of each layer: an object answers exactly the ids of its
// row, each with a handle of exactly the class named there that holds one
// reference on the object, and every other id with null, the count untouched.
#ifndef CORVANE_OBJECT_TESTING_INTERFACE_TABLE_H_
#define CORVANE_OBJECT_TESTING_INTERFACE_TABLE_H_

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

#include "object/ref_object.h"

namespace corvane {
namespace testing_interfaces {

// One id an object answers and the class of the handle it answers with.
struct Answer {
  int id;
  const std::type_info& handleClass;
};

struct InterfaceRow {
  const char* label;
  std::function<RefObject*()> make;
  std::vector<Answer> answers;
};

// Every interface id of the system, and ids that none is.
inline const int kProbedIds[] = {
    IidBase, IidNamed, IidNode, IidComparator, IidGroup, IidSection, IidValueList, IidValue,
    1,       19,       -1};

inline const Answer* AnswerFor(const InterfaceRow& row, int id) {
  for (const Answer& answer : row.answers) {
    if (answer.id == id) return &answer;
  }
  return nullptr;
}

inline void ExpectAnswersExactly(const InterfaceRow& row) {
  std::unique_ptr<RefObject> object(row.make());
  ASSERT_NE(object, nullptr) << row.label;
  for (int id : kProbedIds) {
    InterfaceHandle* handle = object->GetInterface(id);
    const Answer* answer = AnswerFor(row, id);
    if (answer == nullptr) {
      EXPECT_EQ(handle, nullptr) << row.label << " id " << id;
      EXPECT_EQ(object->RefCount(), 0) << row.label << " id " << id;
      continue;
    }
    ASSERT_NE(handle, nullptr) << row.label << " id " << id;
    EXPECT_EQ(handle->Target(), object.get()) << row.label << " id " << id;
    EXPECT_EQ(object->RefCount(), 1) << row.label << " id " << id;
    const InterfaceHandle& given = *handle;
    EXPECT_TRUE(typeid(given) == answer->handleClass)
        << row.label << " id " << id << " answers a " << typeid(given).name();
    EXPECT_EQ(handle->Release(), 0) << row.label << " id " << id;
    EXPECT_EQ(object->RefCount(), 0) << row.label << " id " << id;
  }
}

}  // namespace testing_interfaces
}  // namespace corvane

#endif  // CORVANE_OBJECT_TESTING_INTERFACE_TABLE_H_
