// The abstract reader and writer through which a configuration tree is
// stored: nested nodes, typed value lines and byte arrays on the writing
// side; line-by-line classification into tokens, typed getters of the
// current line and name searches on the reading side. An archive's name is
// its location (for a text archive, the file path).
#ifndef CORVANE_ARCHIVE_ARCHIVE_H_
#define CORVANE_ARCHIVE_ARCHIVE_H_

#include <cstdint>

#include "object/named_object.h"

namespace corvane {

// Classes of configuration file lines, as NextToken reports them. The codes
// 6 to 10 equal the value kinds Int, Float, String, Double and Int64.
enum ArchiveToken : int {
  TokenNone = 0,
  TokenNodeBegin = 1,
  TokenNodeEnd = 2,
  TokenArrayBegin = 3,
  TokenArrayEnd = 4,
  TokenInt = 6,
  TokenFloat = 7,
  TokenString = 8,
  TokenDouble = 9,
  TokenInt64 = 10,
  TokenOther = 11,
};

// 1-based index of a value line's type tag ("int", "float", "string",
// "double", "int64", compared without regard to case), or 0. The token of a
// value line is the index plus 5.
int LookupTypeName(const char* tag);

// The tag text of a type-name index 1 to 5; null for any other index.
const char* TypeNameAt(int index);

class Archive : public NamedObject {
 public:
  explicit Archive(const char* name) : NamedObject(name) {}
  ~Archive() override = default;

  // Non-zero when the archive can be read or written.
  virtual int IsOpen() { return 0; }
  // A constant describing the implementation; nothing reads it.
  virtual int GetTraits() { return 0; }

  // Writing. Each answers non-zero on success and 0 (writing nothing) when
  // refused. Every BeginNode, refused or not, is paired with one EndNode;
  // the EndNode of a refused node closes nothing.
  virtual int BeginNode(const char* name) = 0;
  virtual int EndNode() = 0;
  virtual int BeginArray(const char* name, const char* key) = 0;
  virtual int EndArray() = 0;
  virtual int WriteBytes(const unsigned char* data, int length) = 0;
  virtual int WriteInt64(const char* name, std::int64_t value, const char* key) = 0;
  virtual int WriteDouble(const char* name, double value, const char* key) = 0;
  virtual int WriteString(const char* name, const char* text, const char* key) = 0;
  virtual int WriteFloat(const char* name, float value, const char* key) = 0;
  virtual int WriteInt(const char* name, int value, const char* key) = 0;

  // Reading: ReadLine, then NextToken; then the Current... getters.
  virtual int NextToken() = 0;
  // Name part of the last line that had one. With `keyOut`, the name is cut
  // at its bracket key, and the key (or null) is stored through `keyOut`.
  virtual const char* CurrentName(const char** keyOut) = 0;
  virtual int CurrentInt() = 0;
  virtual float CurrentFloat() = 0;
  virtual const char* CurrentString() = 0;
  virtual double CurrentDouble() = 0;
  virtual std::int64_t CurrentInt64() = 0;
  virtual const char* CurrentLine() = 0;
  // Lines before the open array's end line; the position is unchanged.
  virtual int CountArrayItems() = 0;
  // Reads the open array up to its end line, storing at most `capacity`
  // bytes; answers the number of byte lines read.
  virtual int ReadArrayBytes(unsigned char* buffer, int capacity) = 0;
  virtual int ReadBytes(unsigned char* buffer, int capacity) = 0;
  // Reads the next line; 0 at the end of the data.
  virtual int ReadLine() = 0;
  // Back to the start with nothing open; 1.
  virtual int Rewind() = 0;

  // Searches. Each answers 1 when found, 0 when not, and leaves the reader
  // in a consistent state.
  virtual int FindBytes(const char* name, unsigned char* buffer, int capacity) = 0;
  virtual int FindInt64(const char* name, std::int64_t* out) = 0;
  virtual int FindDouble(const char* name, double* out) = 0;
  // Stores a new heap text (release with ReleaseText) through `out`.
  virtual int FindString(const char* name, char** out) = 0;
  virtual int FindFloat(const char* name, float* out) = 0;
  virtual int FindInt(const char* name, int* out) = 0;
  virtual int FindNode(const char* name) = 0;
  virtual int FindNextNode() = 0;
  virtual int SkipNode() = 0;
  virtual int RestartNode() = 0;
  virtual int FindEntry(const char* name, int kind) = 0;
  virtual int FindArray(const char* name) = 0;
  virtual int Navigate(const char* path) = 0;

  // The number of the line read last, counted from 1 at the start of the
  // data; 0 when not known (before the first line, after a search that
  // moved the reader, or in an archive that does not count).
  virtual int CurrentLineNumber() { return 0; }
};

}  // namespace corvane

#endif  // CORVANE_ARCHIVE_ARCHIVE_H_
