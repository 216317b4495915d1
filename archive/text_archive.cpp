#include "archive/text_archive.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/replace_file.h"
#include "text/text_functions.h"

namespace corvane {

namespace {

constexpr char kIndent[] = "    ";
static_assert(sizeof(kIndent) - 1 == kIndentWidth, "one indentation step");

}  // namespace

TextArchive::TextArchive(const char* path, int forWriting) : Archive(path) {
  lineBuffer_ = AllocateText(kLineBufferSize);
  if (lineBuffer_) lineBuffer_[0] = '\0';
  writeMode_ = forWriting & 1;
  if (!path || !*path || !lineBuffer_) return;
  if (writeMode_) {
    targetPath_ = ResolveLinkTarget(path);
    if (!targetPath_) return;
    int fd = CreateTempBeside(targetPath_, &tempPath_);
    if (fd < 0) return;
    file_ = fdopen(fd, "w");
    if (!file_) {
      close(fd);
      Discard();
      return;
    }
  } else {
    file_ = std::fopen(path, "r");
    struct stat info;
    // A directory opens as a stream but is no configuration file.
    if (file_ && (fstat(fileno(file_), &info) != 0 || S_ISDIR(info.st_mode))) {
      std::fclose(file_);
      file_ = nullptr;
    }
  }
  open_ = file_ ? 1 : 0;
}

TextArchive::~TextArchive() {
  Discard();
  ReleaseText(arrayName_);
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
    Discard();
    return 0;
  }
  int ok = !writeFailed_ && std::fflush(file_) == 0 && !std::ferror(file_) &&
           CopyModeOfTarget(fileno(file_), targetPath_) && fsync(fileno(file_)) == 0;
  int closed = std::fclose(file_) == 0;
  file_ = nullptr;
  open_ = 0;
  if (ok && closed && std::rename(tempPath_, targetPath_) == 0) {
    SyncDirectoryOf(targetPath_);
    ReleaseText(tempPath_);
    tempPath_ = nullptr;
    return 1;
  }
  Discard();
  return 0;
}

int TextArchive::EmitLine(const char* format, ...) {
  int depth = nodePositions_.Count();
  if (depth > (kMaxLineLength - 1) / kIndentWidth) return 0;
  char line[kMaxLineLength + 2];
  std::va_list args;
  va_start(args, format);
  int length = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (length < 0 || depth * kIndentWidth + length > kMaxLineLength) return 0;
  for (int i = 0; i < depth; ++i) {
    if (std::fputs(kIndent, file_) < 0) writeFailed_ = 1;
  }
  if (std::fwrite(line, 1, static_cast<std::size_t>(length), file_) !=
      static_cast<std::size_t>(length)) {
    writeFailed_ = 1;
  }
  return 1;
}

int TextArchive::BeginNode(const char* name) {
  if (!Writable() || !IsValidNodeName(name) || !EmitLine("{ %s:\n", name)) {
    ++refusedNodes_;
    return 0;
  }
  if (!PushNode(name)) {
    // The begin line is out: close it again so the file stays balanced.
    EmitLine("} %s;\n", name);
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
  EmitLine("} %s;\n", name);
  return 1;
}

int TextArchive::BeginArray(const char* name, const char* key) {
  if (!Writable() || arrayName_ || !IsValidArrayName(name) || !IsValidArrayKey(key) ||
      NamePartLength(name, key) > kMaxNameLength) {
    return 0;
  }
  char* copy = DuplicateText(name);
  if (!copy) return 0;
  int written = (key && *key) ? EmitLine("[ %s[%s]:\n", name, key) : EmitLine("[ %s:\n", name);
  if (!written) {
    ReleaseText(copy);
    return 0;
  }
  arrayName_ = copy;
  return 1;
}

int TextArchive::EndArray() {
  if (!Writable() || !arrayName_) return 0;
  EmitLine("] %s;\n", arrayName_);
  ReleaseText(arrayName_);
  arrayName_ = nullptr;
  return 1;
}

int TextArchive::WriteBytes(const unsigned char* data, int length) {
  if (!Writable() || !data || length < 0) return 0;
  // A byte line is at most "FF" and its line feed.
  if (nodePositions_.Count() > (kMaxLineLength - 3) / kIndentWidth) return 0;
  for (int i = 0; i < length; ++i) EmitLine("%X\n", static_cast<unsigned>(data[i]));
  return 1;
}

int TextArchive::WriteValue(const char* type, const char* name, const char* key,
                            const char* text) {
  if (!Writable() || !IsValidListName(name) || !IsValidKey(key) ||
      NamePartLength(name, key) > kMaxNameLength) {
    return 0;
  }
  if (key && *key) return EmitLine("(%s)%s[%s]=%s\n", type, name, key, text);
  return EmitLine("(%s)%s=%s\n", type, name, text);
}

int TextArchive::WriteInt(const char* name, int value, const char* key) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return WriteValue("int", name, key, text);
}

int TextArchive::WriteInt64(const char* name, std::int64_t value, const char* key) {
  char text[24];
  std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  return WriteValue("int64", name, key, text);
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
