// Reading a section tree from an archive and writing it to one, and the
// bound root's Load and Save through the text configuration file.
#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "archive/archive.h"
#include "archive/text_archive.h"
#include "archive/text_format.h"
#include "base/text_functions.h"
#include "config/entry_lines.h"
#include "config/kept_lines.h"
#include "config/section.h"

namespace corvane {

// What a read has passed over so far, and whether the line read last ended
// without a line feed. `report`, when not null, is told each line.
struct SectionReadState {
  int passedOver = 0;
  bool unterminated = false;
  // What the line read last lost when it ended without a line feed.
  LineProblem cut = LineProblem::kZeroByte;
  ReadReport* report = nullptr;
  // The archive read, when it is the configuration file's: only its lines
  // can be kept.
  TextArchive* textArchive = nullptr;
  LineKeeper keeper;
  // Comment and blank lines read since the last entry, which belong to
  // the next one, or to the end of the section when none follows.
  LineGatherer gathered;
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

// True when the current line is a comment or blank: the administrator's
// own, kept where it stands.
bool IsCommentOrBlank(Archive* archive) {
  const char* p = LineContent(archive);
  return IsLineEnd(*p) || *p == ';';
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
    PassOver(state, line > 1 ? line - 1 : 0, state->cut);
  }
  state->unterminated = !EndsInLineFeed(archive);
  // The reader keeps the first kMaxLineLength - 1 bytes of a longer line;
  // a zero byte ends the text sooner.
  state->cut = std::strlen(archive->CurrentLine()) >= static_cast<std::size_t>(kMaxLineLength - 1)
                   ? LineProblem::kLongLine
                   : LineProblem::kZeroByte;
}

// True when the value line about to be added under `key` would be dropped
// because its list already holds a value of that key.
bool KeyIsHeld(Section* section, const char* listName, const char* key) {
  return key != nullptr && section->GetValueList(listName).Find(key) != nullptr;
}

// Gives the gathered lines to `section` as its `part`, and gathers anew.
// False when memory ran out and the lines were lost.
bool GiveGathered(SectionReadState* state, Section* section, EntryLines::Part part) {
  LineGatherer& gathered = state->gathered;
  const bool given =
      gathered.IsEmpty() || section->AddLines(part, gathered.Bytes(), gathered.Length());
  gathered.Clear();
  return given;
}

// Adds `value` (taken; null when memory ran out) to the list `listName` of
// `section` under `key` (null for none): the value when the list took it,
// else null (the value destroyed). `*listFound` tells whether the list
// could be found or created.
Value* AddToList(Section* section, const char* listName, const char* key, Value* value,
                 bool* listFound, const char** nameOut = nullptr) {
  ValueList* list = section->FindOrCreateValueList(listName);
  *listFound = list != nullptr;
  if (nameOut != nullptr && list != nullptr) *nameOut = list->GetName();
  if (value == nullptr) return nullptr;
  if (list != nullptr && key != nullptr && key[0] != '\0') value->SetName(key);
  if (list == nullptr || list->AddValue(value) == 0) {
    delete value;
    return nullptr;
  }
  return value;
}

// True when a line read ends in a carriage return, before its line feed or
// where a zero byte cut it: kept as it stood, it would read back as another
// line (a reader takes one return before a line feed as part of the line
// end). Such a line is written in the writer's form.
bool CutAtCarriageReturn(const char* text, std::size_t length) {
  if (length > 0 && text[length - 1] == '\n') --length;
  return length > 0 && text[length - 1] == '\r';
}

// Gives the value just read the lines gathered before it and, when the
// writer would write it otherwise, its own line as read (`ownLine`, null
// for none), and gathers anew. False when memory ran out and lines were
// lost.
bool KeepValueLines(Value* value, SectionReadState* state, const char* ownLine) {
  LineGatherer& gathered = state->gathered;
  if (gathered.IsEmpty() && ownLine == nullptr) return true;
  EntryLines* lines = new (std::nothrow) EntryLines;
  bool kept =
      lines != nullptr && lines->Add(EntryLines::kLead, gathered.Bytes(), gathered.Length());
  if (kept && ownLine != nullptr)
    kept = lines->Add(EntryLines::kOwn, ownLine, std::strlen(ownLine));
  gathered.Clear();
  if (!kept) {
    delete lines;
    return false;
  }
  value->KeepLines(lines);
  return true;
}

// Adds the current line, a string value line with nothing after its "="
// (HoldsNothing), to `section` as an empty string: the writer writes an
// empty string so, and the reader passes it over, so that kept out of the
// tree a save would drop it. False, with `why` set, when it was dropped.
bool ReadEmptyString(Section* section, Archive* archive, int depth, SectionReadState* state,
                     LineProblem* why) {
  const char* p = LineContent(archive);
  const char* close = std::strchr(p, ')');
  const char* equals = std::strchr(close, '=');
  std::string name(close + 1, static_cast<std::size_t>(equals - close - 1));
  // "name[key]", cut as the archive cuts a value line's name.
  std::string key;
  const std::size_t bracket = name.find('[', 1);
  if (bracket != std::string::npos) {
    const std::size_t end = name.find(']', bracket);
    key =
        name.substr(bracket + 1, end == std::string::npos ? std::string::npos : end - bracket - 1);
    name.erase(bracket);
  }
  const char* keyText = key.empty() ? nullptr : key.c_str();
  if (!IsValidListName(name.c_str()) || !IsValidKey(keyText) ||
      NamePartLength(name.c_str(), keyText) > kMaxNameLength) {
    *why = LineProblem::kBadName;
    return false;
  }
  if (KeyIsHeld(section, name.c_str(), keyText)) {
    *why = LineProblem::kDuplicate;
    return false;
  }
  bool listFound = false;
  const char* listName = name.c_str();
  Value* value = AddToList(section, name.c_str(), keyText, new (std::nothrow) Value(""), &listFound,
                           &listName);
  if (value == nullptr) {
    *why = listFound ? LineProblem::kNoMemory : LineProblem::kNameTaken;
    return false;
  }
  const char* line = archive->CurrentLine();
  const bool writersForm =
      IsWritersValueLine(line, std::strlen(line), depth, "string", listName, keyText, "");
  if (!KeepValueLines(value, state, writersForm ? nullptr : line)) {
    *why = LineProblem::kNoMemory;
    return false;
  }
  return true;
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
bool ReadArray(Section* section, Archive* archive, SectionReadState* state, LineProblem* why) {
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
  bool listFound = false;
  Value* value = AddToList(section, nameCopy.get(), keyCopy.get(),
                           new (std::nothrow) Value(buffer, read), &listFound);
  delete[] buffer;
  // An array is written in the writer's form; what stood before it stays.
  const bool linesKept = value == nullptr || KeepValueLines(value, state, nullptr);
  if (!ended || read != count) return false;
  *why = held         ? LineProblem::kDuplicate
         : !listFound ? LineProblem::kNameTaken
                      : LineProblem::kNoMemory;
  return !held && value != nullptr && linesKept;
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
bool ReadValueLine(Section* section, Archive* archive, int token, int depth,
                   SectionReadState* state, LineProblem* why) {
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
  // The value as the writer writes it, to tell whether its line is in
  // the writer's form.
  char text[64];
  const char* written = text;
  Value* value = nullptr;
  switch (token) {
    case TokenInt:
      value = new (std::nothrow) Value(archive->CurrentInt());
      std::snprintf(text, sizeof text, "%d", archive->CurrentInt());
      break;
    case TokenFloat:
      value = new (std::nothrow) Value(archive->CurrentFloat());
      std::snprintf(text, sizeof text, "%f", static_cast<double>(archive->CurrentFloat()));
      break;
    case TokenString:
      value = new (std::nothrow) Value(archive->CurrentString());
      written = archive->CurrentString();
      break;
    case TokenDouble:
      value = new (std::nothrow) Value(archive->CurrentDouble());
      FormatDouble(archive->CurrentDouble(), text, sizeof text);
      break;
    case TokenInt64:
      value = new (std::nothrow) Value(static_cast<std::int64_t>(archive->CurrentInt64()));
      std::snprintf(text, sizeof text, "%" PRId64, archive->CurrentInt64());
      break;
    default: return false;
  }
  bool listFound = false;
  // The list's name is the one its first line gave it, which a save
  // writes on every line of the list.
  const char* listName = name;
  value = AddToList(section, name, key, value, &listFound, &listName);
  if (value == nullptr) {
    if (listFound && !held) *why = LineProblem::kNoMemory;
    return false;
  }
  const char* line = archive->CurrentLine();
  const bool writersForm = IsWritersValueLine(line, std::strlen(line), depth, TypeNameAt(token - 5),
                                              listName, key, written);
  // A number that did not fit is saved as the value it was read as, in the
  // writer's form: its own line would not read back whole.
  const bool asRead = !writersForm && whole && !CutAtCarriageReturn(line, std::strlen(line));
  if (!KeepValueLines(value, state, asRead ? line : nullptr)) {
    *why = LineProblem::kNoMemory;
    return false;
  }
  return whole;
}

}  // namespace

int Section::ReadFrom(Archive* archive) { return ReadReportingFrom(archive, nullptr); }

int Section::ReadReportingFrom(Archive* archive, ReadReport* report) {
  SectionReadState state;
  state.report = report;
  state.textArchive = dynamic_cast<TextArchive*>(archive);
  const int result = ReadNested(archive, 0, &state);
  // The last line may end without a line feed; cut at the limit it would
  // lose its rest all the same.
  if (state.unterminated && state.cut == LineProblem::kLongLine) {
    PassOver(&state, archive->CurrentLineNumber(), LineProblem::kLongLine);
  }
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
        } else {
          if (!KeepBeginLines(child, archive, depth, state)) {
            taken = false;
            why = LineProblem::kNoMemory;
          }
          if (child->ReadOrKeep(archive, depth + 1, state) == kDataRanOut) {
            PassOver(state, line, LineProblem::kNoEndLine);
            return kDataRanOut;
          }
          // The reader stands on the child's end line.
          if (!KeepEndLine(child, archive, depth)) {
            PassOver(state, archive->CurrentLineNumber(), LineProblem::kNoMemory);
          }
        }
        break;
      }
      case TokenNodeEnd:
        if (!GiveGathered(state, this, EntryLines::kTail)) {
          PassOver(state, line, LineProblem::kNoMemory);
        }
        mixedOrder_ = ListAfterSection();
        return 1;
      case TokenArrayBegin:
        taken = ReadArray(this, archive, state, &why);
        if (!taken) PassOver(state, line, why);
        NoteLine(archive, state);
        continue;
      case TokenInt:
      case TokenFloat:
      case TokenString:
      case TokenDouble:
      case TokenInt64: taken = ReadValueLine(this, archive, token, depth, state, &why); break;
      default:
        // Array ends, byte lines and unrecognised lines. Comments and
        // blank lines wait for the entry they belong to.
        taken = HoldsNothing(archive);
        if (IsCommentOrBlank(archive)) {
          const char* text = archive->CurrentLine();
          if (!state->gathered.Append(text, std::strlen(text))) {
            taken = false;
            why = LineProblem::kNoMemory;
          }
        } else if (taken) {
          taken = ReadEmptyString(this, archive, depth, state, &why);
        }
        break;
    }
    if (!taken) PassOver(state, line, why);
  }
  // At the end of the data: the end of the file, for the root.
  if (!GiveGathered(state, this, EntryLines::kTail)) {
    PassOver(state, 0, LineProblem::kNoMemory);
  }
  mixedOrder_ = ListAfterSection();
  return kDataRanOut;
}

bool Section::ListAfterSection() const {
  bool sectionSeen = false;
  for (int i = 1; i <= GetCount(); ++i) {
    if (!GetSectionAt(i).IsNull()) {
      sectionSeen = true;
    } else if (sectionSeen && !GetValueListAt(i).IsNull()) {
      return true;
    }
  }
  return false;
}

// The lines gathered before the child's begin line, which the reader has
// just read, and that line when the writer would write it otherwise. False
// when memory ran out and lines were lost.
bool Section::KeepBeginLines(Section* child, Archive* archive, int depth, SectionReadState* state) {
  const bool kept = GiveGathered(state, child, EntryLines::kLead);
  const char* text = archive->CurrentLine();
  const std::size_t length = std::strlen(text);
  // A section read twice is written once, under its first begin line.
  if (child->lines_ != nullptr && child->lines_->Get(EntryLines::kOwn) != nullptr) return kept;
  if (IsWritersNodeLine(text, length, depth, true, child->GetName()) ||
      CutAtCarriageReturn(text, length)) {
    return kept;
  }
  return child->AddLines(EntryLines::kOwn, text, length) && kept;
}

// The child's end line, on which the reader stands, when the writer would
// write it otherwise; false when memory ran out.
bool Section::KeepEndLine(Section* child, Archive* archive, int depth) {
  const char* text = archive->CurrentLine();
  const std::size_t length = std::strlen(text);
  if (child->lines_ != nullptr && child->lines_->Get(EntryLines::kEnd) != nullptr) return true;
  if (IsWritersNodeLine(text, length, depth, false, child->GetName()) ||
      CutAtCarriageReturn(text, length)) {
    return true;
  }
  return child->AddLines(EntryLines::kEnd, text, length);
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

int Section::WriteTo(Archive* archive) {
  return WriteNested(archive, dynamic_cast<TextArchive*>(archive), 0);
}

// Value lists first, then subsections, each in slot order; in the order
// of the slots when the file held a list after a subsection. Subsections
// without a name, placeholders and sections nested beyond kMaxDepth (which
// could not be read back) are left out. When the archive refuses a node's
// name, nothing of that subsection is written; its EndNode is still called,
// since the archive pairs it with the refused begin and closes nothing.
int Section::WriteNested(Archive* archive, TextArchive* text, int depth) {
  if (archive == nullptr || archive->IsOpen() == 0) return 0;
  // Kept lines are the writer's own form for where they were read: written
  // there, they go out as they are.
  if (IsDeferred() && depth == keptDepth_ && text != nullptr && text->Depth() == depth) {
    if (!KeptLinesStillHold(keptSource_)) return 0;
    if (text->WriteLines(keptLines_, keptLength_) != 0) return 1;
  }
  for (int pass = mixedOrder_ ? 1 : 0; pass < 2; ++pass) {
    for (int i = 1; i <= GetCount(); ++i) {
      ValueList& list = GetValueListAt(i);
      if (pass == 0 || mixedOrder_) {
        if (list.IsNull() == 0) list.WriteTo(archive);
      }
      if (pass == 0 || depth >= kMaxDepth) continue;
      Section& section = GetSectionAt(i);
      if (section.IsNull() == 0 && section.GetName() != nullptr) {
        WriteChild(section, archive, text, depth);
      }
    }
  }
  const char* tail = lines_ != nullptr ? lines_->Get(EntryLines::kTail) : nullptr;
  if (text != nullptr && tail != nullptr) text->WriteLines(tail, TextLength(tail));
  return 1;
}

// The child's lines before it, then the child between its begin and end
// lines: as the file held them while they still name it, else the
// writer's.
void Section::WriteChild(Section& child, Archive* archive, TextArchive* text, int depth) {
  const EntryLines* lines = child.lines_;
  if (text == nullptr || lines == nullptr) {
    if (archive->BeginNode(child.GetName()) != 0) child.WriteNested(archive, text, depth + 1);
    archive->EndNode();
    return;
  }
  const char* lead = lines->Get(EntryLines::kLead);
  if (lead != nullptr) text->WriteLines(lead, TextLength(lead));
  const char* begin = lines->Get(EntryLines::kOwn);
  const char* end = lines->Get(EntryLines::kEnd);
  if (begin != nullptr && !BeginLineNames(begin, child.GetName())) begin = nullptr;
  if (end != nullptr && !EndLineNames(end, child.GetName())) end = nullptr;
  if (text->BeginNodeAsRead(child.GetName(), begin) != 0) {
    child.WriteNested(archive, text, depth + 1);
  }
  text->EndNodeAsRead(end);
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
  crlfLines_ = archive->CrlfLines();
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
    archive->SetCrlfLines(crlfLines_);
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
