// Reading a section tree from an archive and writing it to one, and the
// bound root's Load and Save through the text configuration file.
#include <new>

#include "archive/archive.h"
#include "archive/text_archive.h"
#include "config/section.h"
#include "text/text_functions.h"

namespace corvane {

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

// Reads on until the open array's end line (or the end of the data).
void SkipArray(Archive* archive) {
  while (archive->ReadLine() != 0) {
    if (archive->NextToken() == TokenArrayEnd) return;
  }
}

// Adds the open array as one Bytes value of `section` (nothing for an
// array without lines; an array whose lines hold no byte gives a value of
// length 0) and leaves the archive after the array's end line.
void ReadArray(Section* section, Archive* archive) {
  const char* key = nullptr;
  const char* name = archive->CurrentName(&key);
  TextCopy nameCopy(name);
  TextCopy keyCopy(key);
  const int count = archive->CountArrayItems();
  unsigned char* buffer = count > 0 ? new (std::nothrow) unsigned char[count] : nullptr;
  if (buffer == nullptr) {
    SkipArray(archive);
    return;
  }
  int read = archive->ReadBytes(buffer, count);
  if (read > count) read = count;
  section->AddBytes(nameCopy.get(), buffer, read, keyCopy.get());
  delete[] buffer;
}

// Adds the current value line to `section`; `token` is its kind.
void ReadValueLine(Section* section, Archive* archive, int token) {
  const char* key = nullptr;
  const char* name = archive->CurrentName(&key);
  switch (token) {
    case TokenInt: section->AddInt(name, archive->CurrentInt(), key); break;
    case TokenFloat: section->AddFloat(name, archive->CurrentFloat(), key); break;
    case TokenString: section->AddString(name, archive->CurrentString(), key); break;
    case TokenDouble: section->AddDouble(name, archive->CurrentDouble(), key); break;
    case TokenInt64: section->AddInt64(name, archive->CurrentInt64(), key); break;
    default: break;
  }
}

}  // namespace

int Section::ReadFrom(Archive* archive) { return ReadNested(archive, 0) != 0 ? 1 : 0; }

// `depth` counts the nodes open above this section's contents (0 for the
// root). A node that would nest beyond kMaxDepth, or whose section cannot be
// created (its name is held by a value list, or memory ran out), is skipped
// whole, so its lines can neither land in this section nor end it early.
// Answers 1 when this section's end line was read, kDataRanOut when the
// data ended first: a skip that runs into the end rewinds the archive, so
// every enclosing level must stop reading too, or it would start over.
int Section::ReadNested(Archive* archive, int depth) {
  constexpr int kDataRanOut = 2;
  if (archive == nullptr || archive->IsOpen() == 0) return 0;
  while (archive->ReadLine() != 0) {
    const int token = archive->NextToken();
    switch (token) {
      case TokenNodeBegin: {
        Section* child =
            depth < kMaxDepth ? FindOrCreateSection(archive->CurrentName(nullptr)) : nullptr;
        const int read = child != nullptr ? child->ReadNested(archive, depth + 1)
                                          : (archive->SkipNode() != 0 ? 1 : kDataRanOut);
        if (read == kDataRanOut) return kDataRanOut;
        break;
      }
      case TokenNodeEnd:
        return 1;
      case TokenArrayBegin:
        ReadArray(this, archive);
        break;
      case TokenInt:
      case TokenFloat:
      case TokenString:
      case TokenDouble:
      case TokenInt64:
        ReadValueLine(this, archive, token);
        break;
      default:
        break;  // array ends, byte lines and unrecognised lines
    }
  }
  return kDataRanOut;
}

int Section::WriteTo(Archive* archive) { return WriteNested(archive, 0); }

// Value lists first, then subsections, each in slot order. Subsections
// without a name, placeholders and sections nested beyond kMaxDepth (which
// could not be read back) are left out. When the archive refuses a node's
// name, nothing of that subsection is written; its EndNode is still called,
// since the archive pairs it with the refused begin and closes nothing.
int Section::WriteNested(Archive* archive, int depth) {
  if (archive == nullptr || archive->IsOpen() == 0) return 0;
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

int Section::Load() {
  if (bound_ == 0 || GetName() == nullptr) return 0;
  TextArchive* archive = new (std::nothrow) TextArchive(GetName(), 0);
  if (archive == nullptr) return 0;
  const int opened = archive->IsOpen();
  if (opened != 0) ReadFrom(archive);
  delete archive;
  return opened != 0 ? 1 : 0;
}

// The archive writes to a temporary file beside the target and only Commit
// replaces the target, so a failed save leaves the old file as it was.
int Section::Save() {
  if (bound_ == 0 || GetName() == nullptr) return 0;
  TextArchive* archive = new (std::nothrow) TextArchive(GetName(), 1);
  if (archive == nullptr) return 0;
  int saved = 0;
  if (archive->IsOpen() != 0) {
    WriteTo(archive);
    saved = archive->Commit();
  }
  delete archive;
  return saved != 0 ? 1 : 0;
}

}  // namespace corvane
