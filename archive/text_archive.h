// The configuration file: an Archive over an indented, line-oriented text
// file. A writer builds the new file beside the target and replaces the
// target atomically on Commit; a reader classifies the file line by line and
// offers name searches that reposition it. Nothing is ever written that
// would read back as a different structure: names and texts the format
// cannot carry are refused (see text_format.h).
#ifndef CORVANE_ARCHIVE_TEXT_ARCHIVE_H_
#define CORVANE_ARCHIVE_TEXT_ARCHIVE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "archive/archive.h"
#include "archive/archive_stacks.h"
#include "archive/replace_file.h"
#include "archive/text_format.h"

namespace corvane {

class CommitGate;

class TextArchive : public Archive {
 public:
  static constexpr int kTraits = 15;
  static constexpr int kLineBufferSize = 1024;

  // Opens `path` for reading, or (bit 0 of `forWriting` set) prepares a new
  // temporary file beside it that Commit moves over it. Ask IsOpen().
  TextArchive(const char* path, int forWriting);
  // A writer without a successful Commit removes its temporary file.
  ~TextArchive() override;
  TextArchive(const TextArchive&) = delete;
  TextArchive& operator=(const TextArchive&) = delete;

  int IsOpen() override { return open_; }
  int GetTraits() override { return kTraits; }

  // Writer only: flushes the written lines to disk and renames them over the
  // target (through a symbolic link to the file it names), keeping the
  // target's owner, group and permission bits. 1 on success; 0 after any
  // failure, this one or an earlier write's, and then the target is
  // untouched and the temporary file removed. The archive is closed
  // afterwards either way.
  int Commit();
  // Writer only: why the target cannot be or was not replaced: the
  // problem found when the writer was opened (it then does not open) or by
  // a failed Commit; kNone while nothing has gone wrong.
  ReplaceProblem Problem() const { return problem_; }

  // A refused BeginNode still takes its EndNode, which then answers 0 and
  // closes nothing; every write between the two is refused as well, so the
  // refused node's whole subtree stays out of the file.
  int BeginNode(const char* name) override;
  int EndNode() override;
  int BeginArray(const char* name, const char* key) override;
  int EndArray() override;
  int WriteBytes(const unsigned char* data, int length) override;
  int WriteInt64(const char* name, std::int64_t value, const char* key) override;
  int WriteDouble(const char* name, double value, const char* key) override;
  int WriteString(const char* name, const char* text, const char* key) override;
  int WriteFloat(const char* name, float value, const char* key) override;
  int WriteInt(const char* name, int value, const char* key) override;
  // Writer only: `length` bytes of whole lines, written as they are: lines
  // in the form this writer gives them where it stands, or lines the file
  // held that carry no structure (comments, blank lines) or that the reader
  // takes as the entry they stand for. Only the last line may lack its
  // line feed (the file's own last line did); a line written after it gets
  // one first. 0 (nothing written) when the archive cannot write here
  // (inside a refused node or an array).
  int WriteLines(const char* text, std::size_t length);
  // Writer only: BeginNode and EndNode that write `line`, the node's begin
  // or end line as the file held it, instead of the writer's own; a null
  // `line` writes the writer's. `line` must read back as the begin line of
  // `name`, or as an end line for the node open, and so must never come
  // from anywhere but the file read.
  int BeginNodeAsRead(const char* name, const char* line);
  int EndNodeAsRead(const char* line);

  int NextToken() override;
  const char* CurrentName(const char** keyOut) override;
  int CurrentInt() override { return currentInt_; }
  float CurrentFloat() override { return currentFloat_; }
  const char* CurrentString() override { return currentText_; }
  double CurrentDouble() override { return currentDouble_; }
  std::int64_t CurrentInt64() override { return currentInt64_; }
  const char* CurrentLine() override { return lineBuffer_ ? lineBuffer_ : ""; }
  int CountArrayItems() override;
  int ReadArrayBytes(unsigned char* buffer, int capacity) override;
  int ReadBytes(unsigned char* buffer, int capacity) override;
  // Reads the next line, a carriage return before its line feed dropped. A
  // line longer than the format's limit keeps its first part, the rest is
  // passed over, and NextToken answers TokenNone for it.
  int ReadLine() override;
  int Rewind() override;
  // Reader: 1 when the line read last stands in CurrentLine() exactly as
  // the file holds it, line end included (none was missing or cut off, and
  // a carriage return was dropped before it only in a file of CRLF lines),
  // and holds no zero byte.
  int CurrentLineVerbatim() const { return lineVerbatim_; }
  // Reader: true when the file's first line ends in a carriage return and
  // a line feed: the file's lines end so, and a save writes them so.
  bool CrlfLines() const { return crlfLines_; }
  // Writer: ends every line written with a carriage return and a line feed
  // (a line feed already preceded by a carriage return stays as it is).
  void SetCrlfLines(bool crlf) { crlfLines_ = crlf; }
  // Reader: the number of bytes of CurrentLine().
  std::size_t CurrentLineLength() const { return lineLength_; }
  // Reader: where the next line starts, with the number of the line read
  // last, for a reader that looks ahead and may come back with ReturnTo.
  std::int64_t NextLinePosition() const { return Tell(); }
  // Reader, for a caller that looks at many lines at once: the bytes read
  // ahead and not yet taken (the next block is read when none is left),
  // lent until the next read; 0 at the end of the data.
  std::size_t PeekAhead(const char** bytes);
  // Reader: takes the first `count` bytes PeekAhead lent, which are `lines`
  // whole lines, each ending in a line feed, as ReadLine would have read
  // them; CurrentLine() stays what it was.
  void TakeAhead(std::size_t count, int lines);
  // Reader: the descriptor of the file read (the archive's own), or -1.
  int ReadDescriptor() const;
  // Reader: goes to a place NextLinePosition answered, or to the start of
  // a later line, the open nodes unchanged; `lineNumber` is the number of
  // the line before it (what CurrentLineNumber() answered there). 1, or 0
  // when the file cannot seek.
  int ReturnTo(std::int64_t position, int lineNumber);

  int FindBytes(const char* name, unsigned char* buffer, int capacity) override;
  int FindInt64(const char* name, std::int64_t* out) override;
  int FindDouble(const char* name, double* out) override;
  int FindString(const char* name, char** out) override;
  int FindFloat(const char* name, float* out) override;
  int FindInt(const char* name, int* out) override;
  int FindNode(const char* name) override;
  int FindNextNode() override;
  // Reads on, without recursion, until the innermost open node is closed.
  int SkipNode() override;
  int RestartNode() override;
  int FindEntry(const char* name, int kind) override;
  int FindArray(const char* name) override;
  int Navigate(const char* path) override;
  int CurrentLineNumber() override { return lineNumber_ > 0 ? lineNumber_ : 0; }

  // Number of open nodes.
  int Depth() const { return nodePositions_.Count(); }
  // Name of the innermost open node (borrowed), or null.
  const char* TopName() const { return nodeNames_.Top(); }
  // Name of the open array (borrowed), or null.
  const char* ArrayName() const { return arrayName_; }

 private:
  // Writing.
  int CanWrite() const { return open_ && writeMode_ && file_; }
  // Open for writing and not inside a refused node.
  int Writable() const { return CanWrite() && refusedNodes_ == 0; }
  int EmitLine(std::initializer_list<const char*> pieces);
  // Hands `length` bytes to the stream, after the line feed that a line
  // written without one still lacks.
  void Put(const char* bytes, std::size_t length);
  // Hands `length` bytes to the stream and the gate as they are.
  void PutRaw(const char* bytes, std::size_t length);
  int WriteValue(const char* type, const char* name, const char* key, const char* text);
  void Discard();

  // Reading.
  int PushNode(const char* name);
  int PopNode(char* out, std::size_t outSize);
  std::int64_t Tell() const;
  int SeekTo(std::int64_t position);
  int ClassifyValue(const char* p);
  int ClassifyArrayBegin(const char* p);
  int ClassifyArrayEnd(const char* p);
  int ClassifyNodeBegin(const char* p);
  int ClassifyNodeEnd(const char* p);
  // Makes `name` (a heap text the archive owns from now on, or null for no
  // open array) the open array's name; the name before it is released.
  void SetArrayName(char* name);
  // Puts back the node a search started in and stands at its contents.
  void RestoreNode(const char* name, std::int64_t position);
  // The walk shared by FindNode and FindEntry: reads on until
  // `hit(token, depth)` holds for a line (depth being the one the search
  // started at): 1; or, on a miss, puts back the node the search started in
  // or rewinds at the end: 0.
  template <typename Hit>
  int SearchLevel(Hit hit);

  std::FILE* file_ = nullptr;
  int writeMode_ = 0;
  int open_ = 0;
  NameStack nodeNames_;
  char* arrayName_ = nullptr;
  char* lineBuffer_ = nullptr;
  PositionStack nodePositions_;
  int currentInt_ = 0;
  float currentFloat_ = 0.0f;
  double currentDouble_ = 0.0;
  std::int64_t currentInt64_ = 0;
  char currentName_[kMaxNameLength + 1] = {};
  char currentType_[kMaxNameLength + 1] = {};
  char currentText_[kMaxTextLength + 1] = {};

  // Reader: the block of the file read ahead, and the bytes taken so far;
  // the block is as large as the file was when opened, within these
  // bounds.
  static constexpr std::size_t kReadBufferSize = 64 * 1024;
  static constexpr std::size_t kSmallestReadBuffer = 4 * 1024;
  std::size_t readBufferSize_ = kReadBufferSize;
  int Refill();
  char* readBuffer_ = nullptr;
  std::size_t readStart_ = 0;
  std::size_t readEnd_ = 0;
  std::int64_t position_ = 0;
  int lineOverlong_ = 0;        // the line last read was cut at the limit
  int lineVerbatim_ = 0;        // the line last read is as the file holds it
  std::size_t lineLength_ = 0;  // bytes of the line last read
  int lineNumber_ = 0;          // of the line last read; -1 when not known
  int writeFailed_ = 0;         // a write went wrong: Commit must fail
  bool lineOpen_ = false;       // writer: the last line written has no line feed yet
  bool crlfLines_ = false;      // the file's lines end in CRLF
  bool lastWasReturn_ = false;  // writer: the last byte written was a carriage return
  CommitGate* gate_ = nullptr;  // writer: the gate that sees the bytes written
  int refusedNodes_ = 0;        // refused BeginNode calls still awaiting their EndNode
  ReplaceProblem problem_ = ReplaceProblem::kNone;
  char* targetPath_ = nullptr;  // writer: the file Commit replaces
  char* tempPath_ = nullptr;    // writer: the file being written
};

// Copies the next element of `path` (runs of any character of `separators`
// are passed over) into `out` and answers the rest of the path after it;
// null when there is no further element, when an argument is null, or when
// the element does not fit `outSize` - 1 characters (`out` then empty).
const char* NextPathElement(const char* path, const char* separators, char* out,
                            std::size_t outSize);

// Writes `value` as a double value line carries it: six significant digits,
// the shorter of fixed and exponent form, trailing zeros removed, exponent
// with "E", a sign and at least three digits. Answers the length.
int FormatDouble(double value, char* out, std::size_t outSize);

}  // namespace corvane

#endif  // CORVANE_ARCHIVE_TEXT_ARCHIVE_H_
