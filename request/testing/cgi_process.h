// Runs a CGI program the way a web server does, for end-to-end tests: a
// given environment, the request body on standard input, the whole
// response collected from standard output.
#ifndef CORVANE_REQUEST_TESTING_CGI_PROCESS_H_
#define CORVANE_REQUEST_TESTING_CGI_PROCESS_H_

#include <cstddef>
#include <string>
#include <vector>

namespace corvane {

struct CgiResult {
  std::string response;  // every byte written to standard output
  int exitCode;          // -1 when the program did not exit normally
  // The bytes of the body the program let in: fewer than the body has when
  // it ended without reading them (the pipe holds at most 64 KiB).
  std::size_t bodySent = 0;
};

// `environment` with the sanitizer option variables of this process added,
// so that a sanitizer build of a program started by a test obeys them, and
// with no settings file (CORVANE_SETTINGS set empty) unless it names one:
// a program a test starts never reads the host's /etc/corvane, nor the
// roles file beside its settings.
std::vector<std::string> HermeticEnvironment(std::vector<std::string> environment);

// Runs `program` with exactly HermeticEnvironment(`environment`) and
// `body` on standard input, which is closed after it.
CgiResult RunCgi(const std::string& program, const std::vector<std::string>& environment,
                 const std::string& body);

}  // namespace corvane

#endif  // CORVANE_REQUEST_TESTING_CGI_PROCESS_H_
