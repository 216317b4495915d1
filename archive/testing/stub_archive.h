// An inert archive for tests: every abstract operation answers 0 (Rewind 1)
// and does nothing; IsOpen and GetTraits are the base's. Test doubles derive
// from it and fill in the side they need.
#ifndef CORVANE_ARCHIVE_TESTING_STUB_ARCHIVE_H_
#define CORVANE_ARCHIVE_TESTING_STUB_ARCHIVE_H_

#include <cstdint>

#include "archive/archive.h"

namespace corvane {
namespace testing_archives {

// A test double overrides just the methods its test exercises; the rest keep no state, so calls
// may come in any order and number.
class InertArchive : public Archive {
 public:
  explicit InertArchive(const char* name) : Archive(name) {}
  int BeginNode(const char*) override { return 0; }
  int EndNode() override { return 0; }
  int BeginArray(const char*, const char*) override { return 0; }
  int EndArray() override { return 0; }
  // Answers 0 even for valid data, where TextArchive answers 1 for bytes it wrote, so code that
  // checks its writes sees this one fail.
  int WriteBytes(const unsigned char*, int) override { return 0; }
  int WriteInt64(const char*, std::int64_t, const char*) override { return 0; }
  int WriteDouble(const char*, double, const char*) override { return 0; }
  int WriteString(const char*, const char*, const char*) override { return 0; }
  int WriteFloat(const char*, float, const char*) override { return 0; }
  int WriteInt(const char*, int, const char*) override { return 0; }
  // A loop that reads until TokenNone ends at its first call, before it asks for a name or value.
  int NextToken() override { return TokenNone; }
  // The key is set to null as well, so a caller's uninitialized pointer does not stay so; keyOut
  // itself may be null.
  const char* CurrentName(const char** keyOut) override {
    if (keyOut != nullptr) *keyOut = nullptr;
    return nullptr;
  }
  int CurrentInt() override { return 0; }
  float CurrentFloat() override { return 0; }
  // An empty literal, not null, so a caller can measure or compare it unchecked. It must not be
  // released or written to.
  const char* CurrentString() override { return ""; }
  double CurrentDouble() override { return 0; }
  std::int64_t CurrentInt64() override { return 0; }
  const char* CurrentLine() override { return ""; }
  int CountArrayItems() override { return 0; }
  int ReadArrayBytes(unsigned char*, int) override { return 0; }
  int ReadBytes(unsigned char*, int) override { return 0; }
  int ReadLine() override { return 0; }
  // Answers 1 so that code which gives up on a failed rewind still goes on to its lookups.
  int Rewind() override { return 1; }
  // Like the typed lookups below, leaves the caller's output untouched: check the 0 before using
  // it, or initialize it beforehand.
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

}  // namespace testing_archives
}  // namespace corvane

#endif  // CORVANE_ARCHIVE_TESTING_STUB_ARCHIVE_H_
