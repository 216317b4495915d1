/*
 * Collects the response in one growing buffer, which FlushOutput writes to standard output or
 * TakeOutput hands over as a string. Page text passes through AppendText, which drops it once
 * BeginRawResponse has closed the buffer to text; WriteBytes goes straight to Append and still
 * works then. So a raw response is begun first and filled with WriteBytes afterwards. The
 * formatting and escaping functions build on the same path.
 */
#include "request/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/text_functions.h"

namespace corvane {
namespace {

// The response so far. Grows on demand; a failed growth drops the write
// (a truncated page is all that can be done without memory).
struct ResponseBuffer {
  char* data = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;
  // Set by BeginRawResponse and cleared only by TakeOutput; FlushOutput leaves it as it is.
  bool textClosed = false;
};

ResponseBuffer& Response() {
  static ResponseBuffer buffer;
  return buffer;
}

bool Reserve(std::size_t extra) {
  ResponseBuffer& r = Response();
  // The size never exceeds the capacity, so the subtraction cannot wrap.
  if (extra <= r.capacity - r.size) return true;
  // With capacity 4096, size 4000 and 5000 more bytes, 8192 leaves only 4192 free, so the loop
  // goes on to 16384.
  std::size_t wanted = r.capacity < 4096 ? 4096 : r.capacity * 2;
  while (wanted - r.size < extra) wanted *= 2;
  // realloc can grow a large buffer in place (by remapping its pages), so a
  // long page never needs its old and new buffer at once.
  char* grown = static_cast<char*>(std::realloc(r.data, wanted));
  // A failed realloc leaves the old block valid, so the text so far is kept.
  if (grown == nullptr) return false;
  r.data = grown;
  r.capacity = wanted;
  return true;
}

void Append(const char* bytes, std::size_t size) {
  if (size == 0 || !Reserve(size)) return;
  ResponseBuffer& r = Response();
  std::memcpy(r.data + r.size, bytes, size);
  r.size += size;
}

void AppendText(const char* bytes, std::size_t size) {
  if (!Response().textClosed) Append(bytes, size);
}

}  // namespace

void WriteText(const char* text) { AppendText(text, TextLength(text)); }

std::size_t OutputSize() { return Response().size; }

void InsertText(std::size_t at, const char* text) {
  const std::size_t length = TextLength(text);
  ResponseBuffer& r = Response();
  if (r.textClosed || at > r.size || length == 0 || !Reserve(length)) return;
  // The ranges may overlap, which memcpy does not allow.
  std::memmove(r.data + at + length, r.data + at, r.size - at);
  std::memcpy(r.data + at, text, length);
  r.size += length;
}

void WriteTextPart(const char* text, std::size_t length) {
  if (text != nullptr) AppendText(text, length);
}

void WriteFormat(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  WriteFormatV(format, args);
  va_end(args);
}

void WriteFormatV(const char* format, std::va_list args) {
  char* text = FormatTextV(format, args);
  WriteText(text);
  ReleaseText(text);
}

char* FormatTextV(const char* format, std::va_list args) {
  if (format == nullptr) return nullptr;
  // Measuring uses up an argument list, so it works on a copy and leaves args for the real
  // formatting.
  std::va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) return nullptr;
  char* text = AllocateText(static_cast<std::size_t>(length) + 1);
  if (text == nullptr) return nullptr;
  std::vsnprintf(text, static_cast<std::size_t>(length) + 1, format, args);
  return text;
}

namespace {

// The entity that stands for `c` in HTML text and quoted attributes, or
// null when `c` stands for itself.
const char* HtmlEntityOf(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return nullptr;
  }
}

}  // namespace

void WriteHtml(const char* text) {
  if (text == nullptr) return;
  // Start of the plain characters not yet written. For "a<b" the loop writes "a" and the entity,
  // and the call after it writes "b".
  const char* run = text;
  for (const char* p = text; *p != '\0'; ++p) {
    const char* entity = HtmlEntityOf(*p);
    if (entity == nullptr) continue;
    AppendText(run, static_cast<std::size_t>(p - run));
    WriteText(entity);
    run = p + 1;
  }
  WriteText(run);
}

// Measures first, then fills; both passes must use the same entities or the buffer would not fit.
// A null text gives an empty string, and null means the allocation failed.
char* HtmlEscapedText(const char* text) {
  const char* source = text != nullptr ? text : "";
  std::size_t length = 0;
  for (const char* p = source; *p != '\0'; ++p) {
    const char* entity = HtmlEntityOf(*p);
    length += entity != nullptr ? std::strlen(entity) : 1;
  }
  char* escaped = AllocateText(length + 1);
  if (escaped == nullptr) return nullptr;
  char* out = escaped;
  for (const char* p = source; *p != '\0'; ++p) {
    const char* entity = HtmlEntityOf(*p);
    if (entity == nullptr) {
      *out++ = *p;
      continue;
    }
    const std::size_t size = std::strlen(entity);
    std::memcpy(out, entity, size);
    out += size;
  }
  *out = '\0';
  return escaped;
}

void BeginRawResponse() {
  ResponseBuffer& r = Response();
  r.size = 0;
  r.textClosed = true;
}

void WriteBytes(const void* data, std::size_t size) {
  Append(static_cast<const char*>(data), size);
}

int FlushOutput() {
  ResponseBuffer& r = Response();
  int ok = 1;
  std::size_t done = 0;
  while (done < r.size) {
    const ssize_t n = ::write(STDOUT_FILENO, r.data + done, r.size - done);
    // A signal interrupted the write before any byte went out, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = 0;
      break;
    }
    // A write may take only part of the data; the loop continues after it.
    done += static_cast<std::size_t>(n);
  }
  // Emptied after a failure too, so unsent bytes are not tried again.
  r.size = 0;
  return ok;
}

std::string TakeOutput() {
  ResponseBuffer& r = Response();
  std::string taken(r.data != nullptr ? r.data : "", r.size);
  r.size = 0;
  r.textClosed = false;
  return taken;
}

}  // namespace corvane
