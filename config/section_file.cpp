// Reading a section tree from an archive and writing it to one, and the
// bound root's Load and Save through the text configuration file.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "archive/archive.h"
#include "archive/text_archive.h"
#include "archive/text_format.h"
#include "base/text_functions.h"
#include "config/kept_lines.h"
#include "config/section.h"

namespace corvane {

// What a read has passed over so far, and whether the line read last ended
// without a line feed. `report`, when not null, is told each line.
struct SectionReadState {
  int passedOver = 0;
  bool unterminated = false;
  ReadReport* report = nullptr;
  // The archive read, when it is the configuration file's: only its lines
  // can be kept.
  TextArchive* textArchive = nullptr;
  LineKeeper keeper;
};

void ReadReport::Note(int line, LineProblem problem) {
  // A line is counted once, by its first problem.
  if (count > 0 && line > 0 && count <= kKept && first[count - 1].line == line) return;
  if (count < kKept) first[count] = Entry{line, problem};
  ++count;
}

namespace {

// A heap copy of a text the archive lends only until its next read.
class TextCopy {
 public:
  explicit TextCopy(const char* text) : text_(DuplicateText(text)) {}
  ~TextCopy() { ReleaseText(text_); }
  TextCopy(const TextCopy&) = delete;
  TextCopy& operator=(const TextCopy&) = delete;
  const char* get() const { return text_; }

 private:
  char* text_;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\0' || c == '\r' || c == '\n'; }

// The current line after its indentation.
const char* LineContent(Archive* archive) {
  const char* p = archive->CurrentLine();
  while (IsBlank(*p)) ++p;
  return p;
}

// True when the current line, which the reader did not take in, holds
// nothing to lose: a blank line, a comment, or a string value line with
// nothing after its "=", which is how an empty string is written.
bool HoldsNothing(Archive* archive) {
  const char* p = LineContent(archive);
  if (IsLineEnd(*p) || *p == ';') return true;
  if (*p != '(') return false;
  const char* close = std::strchr(p, ')');
  const char* equals = close != nullptr ? std::strchr(close, '=') : nullptr;
  if (equals == nullptr || equals == close + 1 || !IsLineEnd(equals[1])) return false;
  char tag[kMaxNameLength + 1];
  const std::size_t tagLength = static_cast<std::size_t>(close - p - 1);
  if (tagLength >= sizeof tag) return false;
  std::memcpy(tag, p + 1, tagLength);
  tag[tagLength] = '\0';
  // A value line's token is its type's index plus 5.
  return LookupTypeName(tag) + 5 == TokenString;
}

// True when the current line ends in a line feed. Only the last line of a
// file may end without one: any other such line held a zero byte, or was
// cut at the reader's line limit.
bool EndsInLineFeed(Archive* archive) {
  const char* line = archive->CurrentLine();
  const std::size_t length = std::strlen(line);
  return length > 0 && line[length - 1] == '\n';
}

// Counts the line `line` as passed over, for `problem`.
void PassOver(SectionReadState* state, int line, LineProblem problem) {
  ++state->passedOver;
  if (state->report != nullptr) state->report->Note(line, problem);
}

// Notes the line the reader stands on, which it has just read: a line
// before it that ended without a line feed was not the file's last line.
void NoteLine(Archive* archive, SectionReadState* state) {
  if (state->unterminated) {
    const int line = archive->CurrentLineNumber();
    PassOver(state, line > 1 ? line - 1 : 0, LineProblem::kBrokenLine);
  }
  state->unterminated = !EndsInLineFeed(archive);
}

// True when the value line about to be added under `key` would be dropped
// because its list already holds a value of that key.
bool KeyIsHeld(Section* section, const char* listName, const char* key) {
  return key != nullptr && section->GetValueList(listName).Find(key) != nullptr;
}

// Reads on until the open array's end line; false when the data ends first.
bool SkipArray(Archive* archive) {
  while (archive->ReadLine() != 0) {
    if (archive->NextToken() == TokenArrayEnd) return true;
  }
  return false;
}

// Adds the open array as one Bytes value of `section` (nothing for an
// array without lines; an array whose lines hold no byte gives a value of
// length 0) and leaves the archive after the array's end line. Answers
// true when the array was taken in whole: it has its end line, every line
// before it is a byte, and the value was added; else `why` says what was
// wrong.
bool ReadArray(Section* section, Archive* archive, LineProblem* why) {
  const char* key = nullptr;
  const char* name = archive->CurrentName(&key);
  // A name or key that the writer would refuse: a save would drop it.
  if (!IsValidArrayName(name) || !IsValidArrayKey(key) ||
      NamePartLength(name, key) > kMaxNameLength) {
    *why = LineProblem::kBadName;
    SkipArray(archive);
    return false;
  }
  TextCopy nameCopy(name);
  TextCopy keyCopy(key);
  const int count = archive->CountArrayItems();
  *why = LineProblem::kBrokenArray;
  if (count == 0) return SkipArray(archive);
  unsigned char* buffer = new (std::nothrow) unsigned char[count];
  if (buffer == nullptr) {
    *why = LineProblem::kNoMemory;
    SkipArray(archive);
    return false;
  }
  int read = archive->ReadBytes(buffer, count);
  // Without its end line the array ran to the end of the data, and the
  // line read last is one of its own lines.
  const bool ended = *LineContent(archive) == ']';
  const bool held = KeyIsHeld(section, nameCopy.get(), keyCopy.get());
  if (read > count) read = count;
  const int added = section->AddBytes(nameCopy.get(), buffer, read, keyCopy.get());
  delete[] buffer;
  if (!ended || read != count) return false;
  *why = held ? LineProblem::kDuplicate : LineProblem::kNameTaken;
  return !held && added != 0;
}

// True when `text` is a decimal integer of one to nine digits with at most
// a minus sign before them and no leading zero ("0" itself aside).
bool IsPlainInt(const char* text) {
  const char* p = text[0] == '-' ? text + 1 : text;
  if (p[0] == '0') return p[1] == '\0';
  int digits = 0;
  for (; *p >= '0' && *p <= '9'; ++p) ++digits;
  return *p == '\0' && digits >= 1 && digits <= 9;
}

// True when `text`, the value text of a number line of kind `token`, is
// one number that fits the kind and nothing more (blanks after it aside).
// The reader takes the leading number of a text and saturates what does not
// fit: saved again, such a line would carry another value.
bool IsWholeNumber(int token, const char* text) {
  // Nearly every number of a configuration is a short decimal: at most nine
  // digits without a leading zero always fit and are whole.
  if ((token == TokenInt || token == TokenInt64) && IsPlainInt(text)) return true;
  char* end = nullptr;
  errno = 0;
  switch (token) {
    case TokenInt: {
      const long long value = std::strtoll(text, &end, 0);
      if (value < INT_MIN || value > INT_MAX) return false;
      break;
    }
    case TokenInt64: std::strtoll(text, &end, 0); break;
    case TokenFloat:
    case TokenDouble:
      // Decimal notation only: no hexadecimal, infinity or not-a-number.
      if (std::strpbrk(text, "xXiInN") != nullptr) return false;
      if (token == TokenFloat) {
        std::strtof(text, &end);
      } else {
        std::strtod(text, &end);
      }
      break;
    default: return true;
  }
  if (errno == ERANGE || end == text) return false;
  while (IsBlank(*end)) ++end;
  return *end == '\0';
}

// Adds the current value line to `section`; `token` is its kind. Answers
// false when the value was dropped or read as another value, and `why`
// says which.
bool ReadValueLine(Section* section, Archive* archive, int token, LineProblem* why) {
  const char* key = nullptr;
  const char* name = archive->CurrentName(&key);
  // A name or key that the writer would refuse: a save would drop it.
  if (!IsValidListName(name) || !IsValidKey(key) || NamePartLength(name, key) > kMaxNameLength) {
    *why = LineProblem::kBadName;
    return false;
  }
  const bool held = KeyIsHeld(section, name, key);
  const bool number = IsWholeNumber(token, archive->CurrentString());
  *why = held      ? LineProblem::kDuplicate
         : !number ? LineProblem::kBadNumber
                   : LineProblem::kNameTaken;
  const bool whole = !held && number;
  int added = 0;
  switch (token) {
    case TokenInt: added = section->AddInt(name, archive->CurrentInt(), key); break;
    case TokenFloat: added = section->AddFloat(name, archive->CurrentFloat(), key); break;
    case TokenString: added = section->AddString(name, archive->CurrentString(), key); break;
    case TokenDouble: added = section->AddDouble(name, archive->CurrentDouble(), key); break;
    case TokenInt64: added = section->AddInt64(name, archive->CurrentInt64(), key); break;
    default: break;
  }
  return whole && added != 0;
}

}  // namespace

int Section::ReadFrom(Archive* archive) { return ReadReportingFrom(archive, nullptr); }

int Section::ReadReportingFrom(Archive* archive, ReadReport* report) {
  SectionReadState state;
  state.report = report;
  state.textArchive = dynamic_cast<TextArchive*>(archive);
  const int result = ReadNested(archive, 0, &state);
  readWhole_ = result != 0 && state.passedOver == 0 ? 1 : 0;
  return result != 0 ? 1 : 0;
}

// `depth` counts the nodes open above this section's contents (0 for the
// root). A node that would nest beyond kMaxDepth, whose name the file could
// not carry back, or whose section cannot be created (its name is held by a
// value list, or memory ran out), is skipped whole, so its lines can neither land in this section nor end it early.
// Answers 1 when this section's end line was read, kDataRanOut when the
// data ended first: a skip that runs into the end rewinds the archive, so
// every enclosing level must stop reading too, or it would start over.
// Whatever is passed over on the way is counted in `state`.
int Section::ReadNested(Archive* archive, int depth, SectionReadState* state) {
  constexpr int kDataRanOut = 2;
  if (archive == nullptr || archive->IsOpen() == 0) return 0;
  while (archive->ReadLine() != 0) {
    NoteLine(archive, state);
    const int token = archive->NextToken();
    const int line = archive->CurrentLineNumber();
    bool taken = true;
    LineProblem why = LineProblem::kNotUnderstood;
    switch (token) {
      case TokenNodeBegin: {
        // A node whose name the writer would refuse is skipped too: a save
        // would drop it with all it holds.
        const char* name = archive->CurrentName(nullptr);
        const bool nameKept = IsValidNodeName(name);
        Section* child = depth < kMaxDepth && nameKept ? FindOrCreateSection(name) : nullptr;
        if (child == nullptr) {
          PassOver(state, line,
                   depth >= kMaxDepth ? LineProblem::kTooDeep
                   : !nameKept        ? LineProblem::kBadName
                                      : LineProblem::kNameTaken);
          if (archive->SkipNode() == 0) return kDataRanOut;
          NoteLine(archive, state);
        } else if (child->ReadOrKeep(archive, depth + 1, state) == kDataRanOut) {
          PassOver(state, line, LineProblem::kNoEndLine);
          return kDataRanOut;
        }
        break;
      }
      case TokenNodeEnd: return 1;
      case TokenArrayBegin:
        taken = ReadArray(this, archive, &why);
        if (!taken) PassOver(state, line, why);
        NoteLine(archive, state);
        continue;
      case TokenInt:
      case TokenFloat:
      case TokenString:
      case TokenDouble:
      case TokenInt64: taken = ReadValueLine(this, archive, token, &why); break;
      default:
        // Array ends, byte lines and unrecognised lines.
        taken = HoldsNothing(archive);
        break;
    }
    if (!taken) PassOver(state, line, why);
  }
  return kDataRanOut;
}

// Below the top level, whose few sections nearly every request looks at, a
// new subsection whose lines are all in the writer's form keeps them as
// they are until they are needed; the reader has then closed its node.
int Section::ReadOrKeep(Archive* archive, int depth, SectionReadState* state) {
  constexpr int kKeptFrom = 2;
  TextArchive* text = state->textArchive;
  if (depth >= kKeptFrom && text != nullptr && !state->unterminated && !IsDeferred() &&
      GetCount() == 0) {
    const char* lines = state->keeper.Take(text, depth, &keptSource_, &keptLength_);
    if (lines != nullptr) {
      keptLines_ = lines;
      keptDepth_ = depth;
      SetDeferred(true);
      return 1;
    }
  }
  return ReadNested(archive, depth, state);
}

int Section::WriteTo(Archive* archive) { return WriteNested(archive, 0); }

// Value lists first, then subsections, each in slot order. Subsections
// without a name, placeholders and sections nested beyond kMaxDepth (which
// could not be read back) are left out. When the archive refuses a node's
// name, nothing of that subsection is written; its EndNode is still called,
// since the archive pairs it with the refused begin and closes nothing.
int Section::WriteNested(Archive* archive, int depth) {
  if (archive == nullptr || archive->IsOpen() == 0) return 0;
  // Kept lines are the writer's own form for where they were read: written
  // there, they go out as they are.
  if (IsDeferred() && depth == keptDepth_) {
    TextArchive* text = dynamic_cast<TextArchive*>(archive);
    if (text != nullptr && text->Depth() == depth) {
      if (!KeptLinesStillHold(keptSource_)) return 0;
      if (text->WriteLines(keptLines_, keptLength_) != 0) return 1;
    }
  }
  for (int i = 1; i <= GetCount(); ++i) {
    ValueList& list = GetValueListAt(i);
    if (list.IsNull() == 0) list.WriteTo(archive);
  }
  if (depth >= kMaxDepth) return 1;
  for (int i = 1; i <= GetCount(); ++i) {
    Section& section = GetSectionAt(i);
    if (section.IsNull() != 0 || section.GetName() == nullptr) continue;
    if (archive->BeginNode(section.GetName()) != 0) section.WriteNested(archive, depth + 1);
    archive->EndNode();
  }
  return 1;
}

int Section::Load() { return LoadReporting(nullptr); }

int Section::LoadReporting(ReadReport* report) {
  if (bound_ == 0 || GetName() == nullptr) return 0;
  // A pipe would block the reader, a device might never end: only a regular
  // file is a configuration file. (What does not exist fails to open below.)
  struct stat info;
  if (stat(GetName(), &info) == 0 && !S_ISREG(info.st_mode)) return 0;
  TextArchive* archive = new (std::nothrow) TextArchive(GetName(), 0);
  if (archive == nullptr) return 0;
  const int opened = archive->IsOpen();
  if (opened != 0) ReadReportingFrom(archive, report);
  delete archive;
  return opened != 0 ? 1 : 0;
}

// The archive writes to a temporary file beside the target and only Commit
// replaces the target, so a failed save leaves the old file as it was.
int Section::Save() { return SaveReporting(nullptr); }

int Section::SaveReporting(ReplaceProblem* problem) {
  if (problem != nullptr) *problem = ReplaceProblem::kFailed;
  if (bound_ == 0 || GetName() == nullptr || KeptLinesWereLost()) return 0;
  TextArchive* archive = new (std::nothrow) TextArchive(GetName(), 1);
  if (archive == nullptr) return 0;
  int saved = 0;
  if (archive->IsOpen() != 0) {
    BeginKeptLinesCheck();
    WriteTo(archive);
    // Lines kept from a file edited in place since, or lost while the tree
    // was written, leave the file as it is.
    const bool edited = !KeptLinesCheckPassed();
    if (!edited && !KeptLinesWereLost()) saved = archive->Commit();
    if (edited && problem != nullptr) {
      *problem = ReplaceProblem::kEditedMeanwhile;
      problem = nullptr;
    }
  }
  if (problem != nullptr) *problem = archive->Problem();
  delete archive;
  return saved != 0 ? 1 : 0;
}

}  // namespace corvane
