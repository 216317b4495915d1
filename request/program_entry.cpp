#include "request/program_entry.h"

#include <cstdio>
#include <cstdlib>

#include "request/cgi_application.h"
#include "request/output.h"
#include "request/request_param.h"
#include "request/request_reader.h"

namespace corvane {

void ReadRequest() {
  // The body is read only as far as standard input goes, whatever length
  // the server announces.
  const int formLength = ParseContentLength(std::getenv("CONTENT_LENGTH"));
  if (formLength > 0) {
    StreamSource body(stdin, formLength);
    ItemReader reader(body, kFormSeparator);
    StoreItems(reader, FormParams(), 0);
  }
  TextSource queryText(std::getenv("QUERY_STRING"));
  ItemReader queryReader(queryText, kFormSeparator);
  StoreItems(queryReader, QueryParams(), 0);
  TextSource cookieText(std::getenv("HTTP_COOKIE"));
  ItemReader cookieReader(cookieText, kCookieSeparator);
  StoreItems(cookieReader, CookieParams(), 1);
}

int RunApplication(int argc, char** argv, char** envp) {
  int result = 1;
  if (CurrentApplication != nullptr) {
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
