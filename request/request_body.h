// The request body: the bytes a web server hands the program on standard
// input, as many as CONTENT_LENGTH announces. The program reads it whole
// before it writes any response, whatever the response: a server still
// sending the body when the program has answered and ended reports an
// error writing to it, and cuts the response off or drops it. A body
// longer than the limit is read to its end all the same and thrown away,
// so that the refusal reaches the client whole.
#ifndef CORVANE_REQUEST_REQUEST_BODY_H_
#define CORVANE_REQUEST_REQUEST_BODY_H_

#include <cstddef>
#include <cstdio>

namespace corvane {

// The longest body kept. A page's form is a few hundred bytes; the JSON
// API's changes, a thousand of them in one request included, fit many
// times over.
constexpr int kMostRequestBody = 4 * 1024 * 1024;

// How the last body read ended.
enum class BodyState {
  kWhole,     // every announced byte was read and kept (none announced too)
  kCut,       // the stream ended before the announced length; what came is kept
  kTooLarge,  // more than kMostRequestBody announced: read to its end, nothing kept
  kNoMemory,  // no memory to keep it: read to its end, nothing kept
};

// Reads `announced` bytes of `stream` (fewer when it ends first) as the
// body, in place of the one read before. Memory grows with the bytes that
// come, never with the announced length alone.
void ReadRequestBody(std::FILE* stream, int announced);

// ReadRequestBody of standard input, the length announced by
// CONTENT_LENGTH (ParseContentLength).
void ReadRequestBody();

// The body kept (not zero-terminated; may hold zero bytes), its size and
// how its reading ended. Before any read: empty and whole.
const char* RequestBodyData();
std::size_t RequestBodySize();
BodyState RequestBodyState();

}  // namespace corvane

#endif  // CORVANE_REQUEST_REQUEST_BODY_H_
