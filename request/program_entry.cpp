#include "request/program_entry.h"

#include <cstdio>
#include <cstdlib>

#include "request/cgi_application.h"
#include "request/output.h"
#include "request/request_body.h"
#include "request/request_param.h"
#include "request/request_reader.h"
#include "request/response_headers.h"

namespace corvane {
namespace {

// Writes the one-line page of a body that was read but not kept (too large,
// or no memory for it); false, with nothing written, when it was kept.
bool AnswerBodyNotKept() {
  const BodyState state = RequestBodyState();
  if (state != BodyState::kTooLarge && state != BodyState::kNoMemory) return false;
  const bool tooLarge = state == BodyState::kTooLarge;
  WriteFormat("Content-Type: text/html%s\nStatus: %s\n%s\n", kTextCharset,
              tooLarge ? "413 Content Too Large" : "503 Service Unavailable", kProtectiveHeaders);
  if (tooLarge) {
    WriteFormat(
        "<!DOCTYPE html><html lang=\"en\"><title>Too large</title><p>A request may send at most "
        "%d bytes - nothing was changed.</p></html>\n",
        kMostRequestBody);
  } else {
    WriteText(
        "<!DOCTYPE html><html lang=\"en\"><title>No memory</title><p>There was no memory for the "
        "request - nothing was changed.</p></html>\n");
  }
  return true;
}

}  // namespace

void ReadRequest() {
  // The body is read whole first, as far as standard input goes, whatever
  // length the server announces.
  ReadRequestBody();
  BytesSource body(RequestBodyData(), RequestBodySize());
  ItemReader reader(body, kFormSeparator);
  StoreItems(reader, FormParams(), 0);
  TextSource queryText(std::getenv("QUERY_STRING"));
  ItemReader queryReader(queryText, kFormSeparator);
  StoreItems(queryReader, QueryParams(), 0);
  TextSource cookieText(std::getenv("HTTP_COOKIE"));
  ItemReader cookieReader(cookieText, kCookieSeparator);
  StoreItems(cookieReader, CookieParams(), 1);
}

int RunApplication(int argc, char** argv, char** envp) {
  int result = 1;
  if (AnswerBodyNotKept()) {
    result = 0;
  } else if (CurrentApplication != nullptr) {
    result = CurrentApplication->Run(argc, argv, envp, FormParams(), QueryParams(), CookieParams());
  }
  FlushOutput();
  return result;
}

int ProgramEntry(int argc, char** argv, char** envp) {
  ReadRequest();
  return RunApplication(argc, argv, envp);
}

}  // namespace corvane
