// The one response stream of the program. Everything the response holds
// (header block, page, image) is collected here and leaves in one piece
// when the program entry flushes it, so that an image response can still
// discard the page text that the frame wrote before it.
// Lines end in "\n"; nothing is translated.
#ifndef CORVANE_REQUEST_OUTPUT_H_
#define CORVANE_REQUEST_OUTPUT_H_

#include <cstdarg>
#include <cstddef>
#include <string>

namespace corvane {

// Appends `text` verbatim; a null text writes nothing.
void WriteText(const char* text);

// Appends the first `length` bytes of `text` verbatim.
void WriteTextPart(const char* text, std::size_t length);

// Appends the printf-style formatted text, whatever its length.
void WriteFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
void WriteFormatV(const char* format, std::va_list args) __attribute__((format(printf, 1, 0)));

// Appends `text` with & < > " and ' replaced by their HTML entities; a null
// text writes nothing.
void WriteHtml(const char* text);

// A new heap text (release with ReleaseText) holding `text` escaped as
// WriteHtml writes it (null reads as empty), or null when memory is
// exhausted.
char* HtmlEscapedText(const char* text);

// A new heap text (release with ReleaseText) holding the formatted text, or
// null when memory is exhausted or the format is invalid.
char* FormatTextV(const char* format, std::va_list args) __attribute__((format(printf, 1, 0)));

// Starts a response that is not a page (an image): discards all text
// buffered so far and drops any text written afterwards. Only WriteBytes
// reaches the response from then on.
void BeginRawResponse();

// Appends raw bytes; works before and after BeginRawResponse.
void WriteBytes(const void* data, std::size_t size);

// How many bytes the response holds so far, and `text` put into it at
// `at` (a size answered before), what followed moved behind it.
std::size_t OutputSize();
void InsertText(std::size_t at, const char* text);

// Writes the whole buffered response to standard output and empties the
// buffer. 1 on success, 0 when a write failed.
int FlushOutput();

// For tests: hands out what was written since the last take (or flush) and
// starts afresh, text accepted again.
std::string TakeOutput();

}  // namespace corvane

#endif  // CORVANE_REQUEST_OUTPUT_H_
