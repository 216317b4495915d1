// Starting over, byte arrays, and the searches that move the reader to a
// node or entry by name. Every one is built on ReadLine and NextToken, so
// the open nodes and the open array stay what the lines read say they are.
#include <cstring>

#include "archive/text_archive.h"
#include "archive/text_numbers.h"
#include "base/text_functions.h"

namespace corvane {

namespace {

// A heap copy of the innermost open node's name, kept while a search runs so
// that the node can be put back when the search runs out of it.
class KeptNode {
 public:
  // A null name means that no node is open. Null from Name() while a node is open therefore means
  // that the copy failed.
  explicit KeptNode(const char* name) : name_(name ? DuplicateText(name) : nullptr) {}
  ~KeptNode() { ReleaseText(name_); }
  // Two owners would release the same text twice.
  KeptNode(const KeptNode&) = delete;
  KeptNode& operator=(const KeptNode&) = delete;
  const char* Name() const { return name_; }

 private:
  char* name_;
};

}  // namespace

// Takes ownership of `name`, heap text or null. The old name is released first, so the current
// arrayName_ must not be passed in.
void TextArchive::SetArrayName(char* name) {
  ReleaseText(arrayName_);
  arrayName_ = name;
}

int TextArchive::Rewind() {
  nodeNames_.Reset();
  SetArrayName(nullptr);
  nodePositions_.Clear();
  lineOverlong_ = 0;
  SeekTo(0);
  return 1;
}

// Names and positions are pushed in pairs and have to stay equally high. If either push fails, the
// reader starts over rather than keep a depth that does not match its place.
void TextArchive::RestoreNode(const char* name, std::int64_t position) {
  if (!nodeNames_.Push(name)) {
    Rewind();
    return;
  }
  if (!nodePositions_.Push(position)) {
    nodeNames_.Pop(nullptr, 0);
    Rewind();
    return;
  }
  SeekTo(position);
}

// Reads ahead to the end line, then seeks back. Reaching that line clears the array name, hence
// the copy. Lines that hold no byte count too, so the result can exceed that of ReadArrayBytes.
int TextArchive::CountArrayItems() {
  if (!arrayName_) return 0;
  char* kept = DuplicateText(arrayName_);
  if (!kept) return 0;
  std::int64_t position = Tell();
  const int lineNumber = lineNumber_;
  int count = 0;
  while (ReadLine()) {
    if (NextToken() == TokenArrayEnd) break;
    ++count;
  }
  SeekTo(position);
  lineNumber_ = lineNumber;
  SetArrayName(kept);
  return count;
}

// Returns the number of byte lines, not of bytes stored: three lines with capacity 2 store two and
// return 3. A null buffer only counts.
int TextArchive::ReadArrayBytes(unsigned char* buffer, int capacity) {
  int count = 0;
  while (ReadLine()) {
    if (NextToken() == TokenArrayEnd) break;
    unsigned char byte = 0;
    // The buffer holds just the start of an overlong line, which must not pass for a byte.
    if (lineOverlong_ || !ParseHexByte(lineBuffer_, &byte)) continue;
    if (buffer && count < capacity) buffer[count] = byte;
    ++count;
  }
  return count;
}

int TextArchive::ReadBytes(unsigned char* buffer, int capacity) {
  return ReadArrayBytes(buffer, capacity);
}

// Reads on until `hit` accepts a token. NextToken has already opened a node by then, so a direct
// child stands at depth + 1. A miss inside a node returns to that node's contents, a miss at the
// top to the start of the file.
template <typename Hit>
int TextArchive::SearchLevel(Hit hit) {
  KeptNode kept(TopName());
  if (TopName() && !kept.Name()) {
    Rewind();
    return 0;
  }
  const int depth = Depth();
  // Taken now because the node's end line pops it; used only if a node was open.
  const std::int64_t position = nodePositions_.Top();
  while (ReadLine()) {
    const int token = NextToken();
    if (token == TokenNodeEnd) {
      // The node the search started in has closed: it holds no hit.
      if (Depth() < depth && kept.Name()) {
        RestoreNode(kept.Name(), position);
        return 0;
      }
      continue;
    }
    if (hit(token, depth)) return 1;
  }
  Rewind();
  return 0;
}

int TextArchive::FindNode(const char* name) {
  // Node lines are no tokens while an array is open, so a search started inside one would pass
  // over them.
  SetArrayName(nullptr);
  return SearchLevel([&](int token, int depth) {
    return token == TokenNodeBegin &&
           (!name || (Depth() == depth + 1 && CompareNoCase(TopName(), name) == 0));
  });
}

int TextArchive::FindNextNode() { return FindNode(nullptr); }

int TextArchive::SkipNode() {
  // Nested nodes close at this depth or deeper; only the starting node's end goes below it. At the
  // top nothing can, so the loop runs to the end of the file.
  int depth = Depth();
  SetArrayName(nullptr);
  while (ReadLine()) {
    if (NextToken() == TokenNodeEnd && Depth() < depth) return 1;
  }
  Rewind();
  return 0;
}

int TextArchive::RestartNode() {
  if (Depth() == 0) {
    Rewind();
    return 0;
  }
  SeekTo(nodePositions_.Top());
  SetArrayName(nullptr);
  return 1;
}

// Kind 0 takes any entry. The range test needs the value tokens to lie together between TokenInt
// and TokenInt64. The name is compared with its key, so `Port[k]` is not found as Port.
int TextArchive::FindEntry(const char* name, int kind) {
  return SearchLevel([&](int token, int depth) {
    const bool entry = token == TokenArrayBegin || (token >= TokenInt && token <= TokenInt64);
    return entry && Depth() == depth && (kind == 0 || kind == token) && name &&
           CompareNoCase(name, currentName_) == 0;
  });
}

int TextArchive::FindArray(const char* name) { return FindEntry(name, TokenArrayBegin); }

int TextArchive::FindInt(const char* name, int* out) {
  if (!FindEntry(name, TokenInt)) return 0;
  if (out) *out = currentInt_;
  return 1;
}

int TextArchive::FindFloat(const char* name, float* out) {
  if (!FindEntry(name, TokenFloat)) return 0;
  if (out) *out = currentFloat_;
  return 1;
}

int TextArchive::FindDouble(const char* name, double* out) {
  if (!FindEntry(name, TokenDouble)) return 0;
  if (out) *out = currentDouble_;
  return 1;
}

int TextArchive::FindInt64(const char* name, std::int64_t* out) {
  if (!FindEntry(name, TokenInt64)) return 0;
  if (out) *out = currentInt64_;
  return 1;
}

// The caller owns the copy and frees it with ReleaseText. A failed copy returns 0 although the
// entry was found.
int TextArchive::FindString(const char* name, char** out) {
  if (!FindEntry(name, TokenString)) return 0;
  char* copy = DuplicateText(currentText_);
  if (out)
    *out = copy;
  else
    ReleaseText(copy);
  return copy ? 1 : 0;
}

int TextArchive::FindBytes(const char* name, unsigned char* buffer, int capacity) {
  if (!buffer || !FindArray(name)) return 0;
  return ReadArrayBytes(buffer, capacity);
}

// Returns the place behind the element, to be passed in again: `//ab/c` gives ab and returns `/c`.
// An element that does not fit with its terminator empties `out` and returns null.
const char* NextPathElement(const char* path, const char* separators, char* out,
                            std::size_t outSize) {
  if (!path || !out || !*path || outSize == 0) return nullptr;
  const char* stops = separators ? separators : "";
  path += std::strspn(path, stops);
  if (!*path) return nullptr;
  std::size_t length = std::strcspn(path, stops);
  if (length >= outSize) {
    out[0] = '\0';
    return nullptr;
  }
  std::memcpy(out, path, length);
  out[length] = '\0';
  return path + length;
}

// The path always starts at the top of the file. If a later element is missing, the reader stays
// in the last node found; an empty path succeeds at the top.
int TextArchive::Navigate(const char* path) {
  Rewind();
  char element[kMaxNameLength + 1];
  const char* rest = path;
  while (true) {
    const char* next = NextPathElement(rest, "/", element, sizeof element);
    if (!next) {
      // No further element, or one too long to be any node's name.
      return (rest && rest[std::strspn(rest, "/")] != '\0') ? 0 : 1;
    }
    if (!FindNode(element)) return 0;
    rest = next;
  }
}

}  // namespace corvane
