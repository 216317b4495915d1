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

  // Searches. All but Navigate read forward from where the reader stands,
  // line by line: lines before it are not searched. Names compare without regard to the case of
  // ASCII letters. After a miss inside an open node, that node is open again
  // and the reader stands at the start of its contents; after a miss with no
  // node open, the search has read to the end and rewound (nothing open).
  //
  // The typed searches are FindEntry for the token of their type: 1 with the
  // value stored through `out`, or 0 with `out` untouched. FindBytes is
  // FindArray, then ReadArrayBytes: the number of byte lines of the array
  // found (at most `capacity` stored), 0 when not found or `buffer` is null.
  virtual int FindBytes(const char* name, unsigned char* buffer, int capacity) = 0;
  virtual int FindInt64(const char* name, std::int64_t* out) = 0;
  virtual int FindDouble(const char* name, double* out) = 0;
  // Stores a new heap text (release with ReleaseText) through `out`; null
  // and 0 when the copy cannot be made.
  virtual int FindString(const char* name, char** out) = 0;
  virtual int FindFloat(const char* name, float* out) = 0;
  virtual int FindInt(const char* name, int* out) = 0;
  // Opens the next node named `name` that is a direct child of the level
  // the search starts on (deeper nodes of that name are passed over); a
  // null name takes the next node begin line at any depth. Closes an open
  // array first. 1: the node is the innermost open one and the reader
  // stands just after its begin line. 0: as for every search above.
  virtual int FindNode(const char* name) = 0;
  // FindNode(null): the next node begin line, at any depth.
  virtual int FindNextNode() = 0;
  // Reads past the innermost open node's end line: 1 with that node closed;
  // 0 (at the end, rewound) when none closes it, as always at depth 0.
  virtual int SkipNode() = 0;
  // Back to the start of the innermost open node's contents, just after its
  // begin line; the open nodes stay, an open array is closed: 1. With no
  // node open, rewinds and answers 0.
  virtual int RestartNode() = 0;
  // Finds the next value or array begin line on the level the search starts
  // on (not inside a child node) whose whole name part, bracket key included
  // ("Port[k]", not "Port"), equals `name`; a null name finds nothing.
  // `kind` is the token the line must have (TokenArrayBegin, or TokenInt to
  // TokenInt64); 0 takes either. An array open at the start stays open.
  // 1: the reader stands just after the line; a value line's value is in
  // the Current... getter of its kind, a found array is open with its bytes
  // next (ReadArrayBytes). 0: as for every search above.
  virtual int FindEntry(const char* name, int kind) = 0;
  // FindEntry(name, TokenArrayBegin).
  virtual int FindArray(const char* name) = 0;
  // Rewinds, then opens one node for each element of `path`, from the top
  // of the file: elements are separated by "/", each names a direct child
  // of the node before it, and empty elements are ignored ("/A//B/" walks
  // as "A/B"). 1 when every element was found, with the last one's node
  // open and the reader just after its begin line, or when the path has no
  // element (at the start, nothing open). 0 when an element is missing or
  // longer than any name: at the first element the reader is back at the
  // start with nothing open; later, it stands at the start of the contents
  // of the last node found, which is open.
  virtual int Navigate(const char* path) = 0;

  // The number of the line read last, counted from 1 at the start of the
  // data; 0 when not known (before the first line, after a search that
  // moved the reader, or in an archive that does not count).
  virtual int CurrentLineNumber() { return 0; }
};

}  // namespace corvane

#endif  // CORVANE_ARCHIVE_ARCHIVE_H_
