/*
 * Checks the mapping between type tags and their 1-based indexes in both directions, and what a
 * minimal archive reports for its state, traits and name.
 */
#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/testing/stub_archive.h"

namespace corvane {
namespace {

TEST(TypeNames, LookupIgnoresCaseAndRejectsOthers) {
  EXPECT_EQ(LookupTypeName("int"), 1);
  EXPECT_EQ(LookupTypeName("INT"), 1);
  EXPECT_EQ(LookupTypeName("String"), 3);
  EXPECT_EQ(LookupTypeName("Int64"), 5);
  EXPECT_EQ(LookupTypeName("long"), 0);
  EXPECT_EQ(LookupTypeName("bytes"), 0);
  EXPECT_EQ(LookupTypeName(""), 0);
  // A null tag is answered like an unknown one.
  EXPECT_EQ(LookupTypeName(nullptr), 0);
  EXPECT_STREQ(TypeNameAt(4), "double");
  // Valid indexes run from 1 to 5, so 0 and 6 are the nearest misses on either side.
  EXPECT_EQ(TypeNameAt(0), nullptr);
  EXPECT_EQ(TypeNameAt(6), nullptr);
}

// An archive that implements nothing beyond what it must.
class BareArchive : public testing_archives::InertArchive {
 public:
  BareArchive() : InertArchive("bare") {}
};

TEST(Archive, BaseIsNeitherOpenNorDescribed) {
  BareArchive archive;
  EXPECT_EQ(archive.IsOpen(), 0);
  EXPECT_EQ(archive.GetTraits(), 0);
  EXPECT_STREQ(archive.GetName(), "bare");
}

}  // namespace
}  // namespace corvane
