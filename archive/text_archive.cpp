#include "archive/text_archive.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/commit_gate.h"
#include "archive/replace_file.h"
#include "base/escapes.h"
#include "base/text_functions.h"

namespace corvane {

namespace {

// `value` in decimal, as "%lld" writes it, at the end of `out` (24 bytes);
// answers where the text begins.
const char* DecimalText(std::int64_t value, char* out) {
  char* p = out + 23;
  *p = '\0';
  // Negated through unsigned arithmetic, so that the smallest value works.
  std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--p = '-';
  return p;
}

}  // namespace

TextArchive::TextArchive(const char* path, int forWriting) : Archive(path) {
  lineBuffer_ = AllocateText(kLineBufferSize);
  if (lineBuffer_) lineBuffer_[0] = '\0';
  writeMode_ = forWriting & 1;
  // A writer that does not open says why; kFailed unless a check knows more.
  if (writeMode_) problem_ = ReplaceProblem::kFailed;
  if (!path || !*path || !lineBuffer_) return;
  if (writeMode_) {
    targetPath_ = ResolveLinkTarget(path);
    if (!targetPath_) return;
    problem_ = CheckReplaceable(targetPath_);
    if (problem_ != ReplaceProblem::kNone) return;
    problem_ = ReplaceProblem::kFailed;
    int fd = CreateTempBeside(targetPath_, &tempPath_);
    if (fd < 0) return;
    file_ = fdopen(fd, "w");
    if (!file_) {
      close(fd);
      Discard();
      return;
    }
    // Large writes: a whole configuration goes out in few system calls.
    std::setvbuf(file_, nullptr, _IOFBF, 64 * 1024);
    // The gate set for this save sees the bytes as they go out.
    gate_ = CurrentCommitGate();
  } else {
    file_ = std::fopen(path, "r");
    struct stat info;
    // A directory opens as a stream but is no configuration file.
    if (file_ && (fstat(fileno(file_), &info) != 0 || S_ISDIR(info.st_mode))) {
      std::fclose(file_);
      file_ = nullptr;
    }
    if (file_) {
      // The reader takes the file in blocks of its own, so the stream needs
      // no buffer; a small file gets a block no larger than itself.
      std::setvbuf(file_, nullptr, _IONBF, 0);
      const std::size_t whole = static_cast<std::size_t>(info.st_size) + 1;
      readBufferSize_ = whole < kSmallestReadBuffer ? kSmallestReadBuffer
                        : whole < kReadBufferSize   ? whole
                                                    : kReadBufferSize;
    }
  }
  open_ = file_ ? 1 : 0;
  if (open_) problem_ = ReplaceProblem::kNone;
}

TextArchive::~TextArchive() {
  Discard();
  SetArrayName(nullptr);
  ReleaseText(lineBuffer_);
  ReleaseText(readBuffer_);
  ReleaseText(targetPath_);
  nodePositions_.Clear();
}

void TextArchive::Discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  open_ = 0;
  if (tempPath_) {
    unlink(tempPath_);
    ReleaseText(tempPath_);
    tempPath_ = nullptr;
  }
}

int TextArchive::Commit() {
  if (!CanWrite() || !tempPath_) {
    if (problem_ == ReplaceProblem::kNone) problem_ = ReplaceProblem::kFailed;
    Discard();
    return 0;
  }
  problem_ = ReplaceProblem::kFailed;
  int ok = !writeFailed_ && std::fflush(file_) == 0 && !std::ferror(file_);
  if (ok) {
    problem_ = KeepModeOfTarget(fileno(file_), targetPath_);
    ok = problem_ == ReplaceProblem::kNone && fsync(fileno(file_)) == 0;
    if (problem_ == ReplaceProblem::kNone && !ok) problem_ = ReplaceProblem::kFailed;
  }
  int closed = std::fclose(file_) == 0;
  file_ = nullptr;
  open_ = 0;
  if (ok && closed && PassCommitGate(tempPath_, gate_) &&
      std::rename(tempPath_, targetPath_) == 0) {
    SyncDirectoryOf(targetPath_);
    ReleaseText(tempPath_);
    tempPath_ = nullptr;
    problem_ = ReplaceProblem::kNone;
    return 1;
  }
  if (problem_ == ReplaceProblem::kNone) problem_ = ReplaceProblem::kFailed;
  Discard();
  return 0;
}

// A line is the indentation of the open nodes and the pieces one after
// another, built in one buffer and handed to the stream in one call. A line
// longer than the format allows is refused whole (0).
int TextArchive::EmitLine(std::initializer_list<const char*> pieces) {
  const int depth = nodePositions_.Count();
  if (depth > (kMaxLineLength - 1) / kIndentWidth) return 0;
  char line[kMaxLineLength + 1];
  std::size_t length = static_cast<std::size_t>(depth) * kIndentWidth;
  for (std::size_t i = 0; i < length; ++i) line[i] = ' ';
  for (const char* piece : pieces) {
    const std::size_t size = TextLength(piece);
    if (size > kMaxLineLength - length) return 0;
    std::memcpy(line + length, piece, size);
    length += size;
  }
  Put(line, length);
  return 1;
}

void TextArchive::PutRaw(const char* bytes, std::size_t length) {
  if (length == 0) return;
  if (std::fwrite(bytes, 1, length, file_) != length) writeFailed_ = 1;
  if (gate_ != nullptr) gate_->Take(reinterpret_cast<const unsigned char*>(bytes), length);
  lastWasReturn_ = bytes[length - 1] == '\r';
}

void TextArchive::Put(const char* bytes, std::size_t length) {
  if (length == 0) return;
  if (lineOpen_)
    PutRaw(crlfLines_ && !lastWasReturn_ ? "\r\n" : "\n", crlfLines_ && !lastWasReturn_ ? 2 : 1);
  if (!crlfLines_) {
    PutRaw(bytes, length);
  } else {
    // Each line feed that no carriage return precedes gets one: the lines
    // kept as read hold their line feed alone.
    const char* end = bytes + length;
    for (const char* at = bytes; at < end;) {
      const char* feed =
          static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
      if (feed == nullptr) {
        PutRaw(at, static_cast<std::size_t>(end - at));
        break;
      }
      PutRaw(at, static_cast<std::size_t>(feed - at));
      const bool returned = feed > at ? feed[-1] == '\r' : lastWasReturn_;
      PutRaw(returned ? "\n" : "\r\n", returned ? 1 : 2);
      at = feed + 1;
    }
  }
  lineOpen_ = bytes[length - 1] != '\n';
}

int TextArchive::BeginNode(const char* name) {
  if (!Writable() || !IsValidNodeName(name) || !EmitLine({"{ ", name, ":\n"})) {
    ++refusedNodes_;
    return 0;
  }
  if (!PushNode(name)) {
    // The begin line is out: close it again so the file stays balanced.
    EmitLine({"} ", name, ";\n"});
    ++refusedNodes_;
    return 0;
  }
  return 1;
}

int TextArchive::EndNode() {
  if (refusedNodes_ > 0) {
    --refusedNodes_;
    return 0;
  }
  if (!CanWrite() || nodePositions_.Count() == 0) return 0;
  char name[kMaxNameLength + 1];
  PopNode(name, sizeof name);
  EmitLine({"} ", name, ";\n"});
  return 1;
}

int TextArchive::WriteLines(const char* text, std::size_t length) {
  if (!Writable() || arrayName_ || !text) return 0;
  Put(text, length);
  return 1;
}

int TextArchive::BeginNodeAsRead(const char* name, const char* line) {
  if (!line) return BeginNode(name);
  if (!Writable() || arrayName_ || !IsValidNodeName(name) || !PushNode(name)) {
    ++refusedNodes_;
    return 0;
  }
  Put(line, TextLength(line));
  return 1;
}

int TextArchive::EndNodeAsRead(const char* line) {
  if (!line || refusedNodes_ > 0) return EndNode();
  if (!CanWrite() || nodePositions_.Count() == 0) return 0;
  PopNode(nullptr, 0);
  Put(line, TextLength(line));
  return 1;
}

int TextArchive::BeginArray(const char* name, const char* key) {
  if (!Writable() || arrayName_ || !IsValidArrayName(name) || !IsValidArrayKey(key) ||
      NamePartLength(name, key) > kMaxNameLength) {
    return 0;
  }
  char* copy = DuplicateText(name);
  if (!copy) return 0;
  int written =
      (key && *key) ? EmitLine({"[ ", name, "[", key, "]:\n"}) : EmitLine({"[ ", name, ":\n"});
  if (!written) {
    ReleaseText(copy);
    return 0;
  }
  SetArrayName(copy);
  return 1;
}

int TextArchive::EndArray() {
  if (!Writable() || !arrayName_) return 0;
  EmitLine({"] ", arrayName_, ";\n"});
  SetArrayName(nullptr);
  return 1;
}

int TextArchive::WriteBytes(const unsigned char* data, int length) {
  if (!Writable() || !data || length < 0) return 0;
  // A byte line is at most "FF" and its line feed.
  if (nodePositions_.Count() > (kMaxLineLength - 3) / kIndentWidth) return 0;
  for (int i = 0; i < length; ++i) {
    // As "%X" writes a byte: no leading zero.
    const unsigned byte = data[i];
    char text[3] = {kHexDigits[byte >> 4], kHexDigits[byte & 15], '\0'};
    EmitLine({byte < 16 ? text + 1 : text, "\n"});
  }
  return 1;
}

int TextArchive::WriteValue(const char* type, const char* name, const char* key, const char* text) {
  if (!Writable() || !IsValidListName(name) || !IsValidKey(key) ||
      NamePartLength(name, key) > kMaxNameLength) {
    return 0;
  }
  if (key && *key) return EmitLine({"(", type, ")", name, "[", key, "]=", text, "\n"});
  return EmitLine({"(", type, ")", name, "=", text, "\n"});
}

int TextArchive::WriteInt(const char* name, int value, const char* key) {
  char text[24];
  return WriteValue("int", name, key, DecimalText(value, text));
}

int TextArchive::WriteInt64(const char* name, std::int64_t value, const char* key) {
  char text[24];
  return WriteValue("int64", name, key, DecimalText(value, text));
}

int TextArchive::WriteFloat(const char* name, float value, const char* key) {
  if (!std::isfinite(value)) return 0;  // would read back as no number
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return WriteValue("float", name, key, text);
}

int TextArchive::WriteDouble(const char* name, double value, const char* key) {
  if (!std::isfinite(value)) return 0;  // would read back as no number
  char text[32];
  FormatDouble(value, text, sizeof text);
  return WriteValue("double", name, key, text);
}

int TextArchive::WriteString(const char* name, const char* text, const char* key) {
  if (!IsValidStringText(text)) return 0;
  return WriteValue("string", name, key, text ? text : "");
}

}  // namespace corvane
