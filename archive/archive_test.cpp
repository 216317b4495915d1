#include <gtest/gtest.h>

#include "archive/archive.h"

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
  EXPECT_EQ(LookupTypeName(nullptr), 0);
  EXPECT_STREQ(TypeNameAt(4), "double");
  EXPECT_EQ(TypeNameAt(0), nullptr);
  EXPECT_EQ(TypeNameAt(6), nullptr);
}

// An archive that implements nothing beyond what it must.
class BareArchive : public Archive {
 public:
  BareArchive() : Archive("bare") {}
  int BeginNode(const char*) override { return 0; }
  int EndNode() override { return 0; }
  int BeginArray(const char*, const char*) override { return 0; }
  int EndArray() override { return 0; }
  int WriteBytes(const unsigned char*, int) override { return 0; }
  int WriteInt64(const char*, std::int64_t, const char*) override { return 0; }
  int WriteDouble(const char*, double, const char*) override { return 0; }
  int WriteString(const char*, const char*, const char*) override { return 0; }
  int WriteFloat(const char*, float, const char*) override { return 0; }
  int WriteInt(const char*, int, const char*) override { return 0; }
  int NextToken() override { return TokenNone; }
  const char* CurrentName(const char**) override { return nullptr; }
  int CurrentInt() override { return 0; }
  float CurrentFloat() override { return 0; }
  const char* CurrentString() override { return ""; }
  double CurrentDouble() override { return 0; }
  std::int64_t CurrentInt64() override { return 0; }
  const char* CurrentLine() override { return ""; }
  int CountArrayItems() override { return 0; }
  int ReadArrayBytes(unsigned char*, int) override { return 0; }
  int ReadBytes(unsigned char*, int) override { return 0; }
  int ReadLine() override { return 0; }
  int Rewind() override { return 1; }
  int FindBytes(const char*, unsigned char*, int) override { return 0; }
  int FindInt64(const char*, std::int64_t*) override { return 0; }
  int FindDouble(const char*, double*) override { return 0; }
  int FindString(const char*, char**) override { return 0; }
  int FindFloat(const char*, float*) override { return 0; }
  int FindInt(const char*, int*) override { return 0; }
  int FindNode(const char*) override { return 0; }
  int FindNextNode() override { return 0; }
  int SkipNode() override { return 0; }
  int RestartNode() override { return 0; }
  int FindEntry(const char*, int) override { return 0; }
  int FindArray(const char*) override { return 0; }
  int Navigate(const char*) override { return 0; }
};

TEST(Archive, BaseIsNeitherOpenNorDescribed) {
  BareArchive archive;
  EXPECT_EQ(archive.IsOpen(), 0);
  EXPECT_EQ(archive.GetTraits(), 0);
  EXPECT_STREQ(archive.GetName(), "bare");
}

}  // namespace
}  // namespace corvane
