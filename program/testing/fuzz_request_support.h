// What the administration tool's fuzz targets share: a request run
// in-process with its body as standard input and its response captured, the
// checks every response passes (a well-formed header block), the
// configuration file that must stay sound, and the program-wide objects
// put back as the program built them between runs.
#ifndef CORVANE_PROGRAM_TESTING_FUZZ_REQUEST_SUPPORT_H_
#define CORVANE_PROGRAM_TESTING_FUZZ_REQUEST_SUPPORT_H_

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "admin/admin_application.h"
#include "edit/registry_key.h"
#include "base/text_functions.h"
#include "config/section.h"
#include "config/testing/fuzz_scratch.h"
#include "request/cgi_application.h"
#include "request/output.h"
#include "request/request_param.h"

namespace corvane {
namespace fuzz_request {

// The configuration a fuzzed request meets: general options, a site with
// two mirrors, a site with a path and a port, and a key written in Latin-1.
inline constexpr char kDemoConfig[] =
    "{ MAIN:\n"
    "    (int)Disable=0\n"
    "    (string)Log=/var/log/corvane/redirect.log\n"
    "    (string)E_AllDisabled=/var/www/corvane/all-mirrors-down.html\n"
    "} MAIN;\n"
    "{ REDIRLIST:\n"
    "    { shop.test:\n"
    "        (int)Disable=0\n"
    "        { m1.shop.test|8080:\n"
    "            (int)Disable=0\n"
    "            (int)Weight=5\n"
    "            (int)Responding=1\n"
    "        } m1.shop.test|8080;\n"
    "        { m2.shop.test:\n"
    "            (int)Disable=0\n"
    "            (int)Weight=3\n"
    "            (int)Responding=1\n"
    "        } m2.shop.test;\n"
    "    } shop.test;\n"
    "    { docs.test|8080/manual:\n"
    "        (int)Disable=0\n"
    "    } docs.test|8080/manual;\n"
    "    { caf\xE9.test:\n"
    "        (int)Disable=0\n"
    "    } caf\xE9.test;\n"
    "} REDIRLIST;\n";

// The running target's name, for its reports.
// The scratch registry's directory of the target.
inline std::string& Registry() {
  static std::string registry;
  return registry;
}

inline const char*& TargetName() {
  static const char* name = "fuzz";
  return name;
}

[[noreturn]] inline void Fail(const char* what, const std::string& response) {
  std::fprintf(stderr, "%s: %s\n--- response (%zu bytes) ---\n%.2000s\n---\n", TargetName(), what,
               response.size(), response.c_str());
  std::abort();
}

// Standard output taken into a memory file while a request runs.
class ResponseCapture {
 public:
  void Open() {
    output_ = memfd_create("response", 0);
    savedStdout_ = dup(STDOUT_FILENO);
    if (output_ < 0 || savedStdout_ < 0) Fail("cannot set up output capture", "");
  }

  // Runs `run` with `body` as standard input; answers what it wrote to
  // standard output. `run` answers the program's result, which must be 0.
  template <typename Run>
  std::string Take(const std::string& body, Run run) {
    const int in = memfd_create("request-body", 0);
    if (in < 0 || write(in, body.data(), body.size()) != static_cast<ssize_t>(body.size()) ||
        lseek(in, 0, SEEK_SET) != 0) {
      Fail("cannot prepare standard input", "");
    }
    std::FILE* bodyStream = fdopen(in, "rb");
    if (bodyStream == nullptr) Fail("cannot open standard input", "");
    std::FILE* savedStdin = stdin;
    stdin = bodyStream;
    if (ftruncate(output_, 0) != 0 || lseek(output_, 0, SEEK_SET) != 0 ||
        dup2(output_, STDOUT_FILENO) < 0) {
      Fail("cannot capture standard output", "");
    }
    const int result = run();
    dup2(savedStdout_, STDOUT_FILENO);
    stdin = savedStdin;
    std::fclose(bodyStream);

    std::string response;
    const off_t size = lseek(output_, 0, SEEK_END);
    response.resize(static_cast<std::size_t>(size));
    if (size > 0 && pread(output_, &response[0], response.size(), 0) != size) {
      Fail("cannot read the response back", "");
    }
    if (result != 0) Fail("the program answered non-zero", response);
    return response;
  }

 private:
  int output_ = -1;
  int savedStdout_ = -1;
};

inline bool IsTokenChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// The header block at the start of `response`, checked: "Name: value"
// lines without control bytes, one of them Content-Type, then an empty
// line; a Content-Length matches the body. Answers the body; the content
// type and the Status line's code (200 without one) into the pointers.
inline std::string CheckHeaderBlock(const std::string& response, std::string* contentType,
                                    int* status) {
  std::size_t at = 0;
  long long contentLength = -1;
  contentType->clear();
  *status = 200;
  for (;;) {
    const std::size_t end = response.find('\n', at);
    if (end == std::string::npos) Fail("the header block does not end", response);
    const std::string line = response.substr(at, end - at);
    at = end + 1;
    if (line.empty()) break;
    std::size_t colon = 0;
    while (colon < line.size() && IsTokenChar(line[colon])) ++colon;
    if (colon == 0 || colon + 1 >= line.size() || line[colon] != ':' || line[colon + 1] != ' ') {
      Fail("a header line is not \"Name: value\"", response);
    }
    for (char c : line) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        Fail("a control byte or NUL in the header block", response);
      }
    }
    const std::string name = line.substr(0, colon);
    const std::string value = line.substr(colon + 2);
    if (name == "Content-Type") *contentType = value;
    if (name == "Status") *status = std::atoi(value.c_str());
    if (name == "Content-Length") {
      if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
        Fail("Content-Length is not a number", response);
      }
      contentLength = std::stoll(value);
    }
  }
  if (contentType->empty()) Fail("no Content-Type line", response);
  const std::string body = response.substr(at);
  if (contentLength >= 0 && static_cast<long long>(body.size()) != contentLength) {
    Fail("Content-Length differs from the body", response);
  }
  return body;
}

// Aborts unless the configuration file at `path` (when it is a regular
// file) reads back whole and is byte for byte what the writer writes for
// the tree read from it (an empty string value included, which a save
// keeps): whatever a request did, the file stays sound.
inline void CheckConfigFile(const std::string& path, const std::string& response) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  const std::string content = fuzz_scratch::ReadWholeFile(path);
  Section tree(kBoundToFile, path.c_str(), 0);
  if (tree.Load() == 0) Fail("the configuration file does not open", response);
  if (tree.IsReadWhole() == 0) Fail("the configuration file does not read back whole", response);
  if (tree.Save() == 0) Fail("the configuration file read back does not save", response);
  if (fuzz_scratch::ReadWholeFile(path) != content) {
    Fail("the configuration file is not as the writer writes it", response);
  }
}

// Writes `size` bytes of `text` as the whole file at `path`.
inline void WriteFile(const std::string& path, const char* text, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) Fail(("cannot write " + path).c_str(), "");
  std::fwrite(text, 1, size, file);
  std::fclose(file);
}

// Stores `configPath` as the registry's configuration file value.
inline void RegisterConfig(const std::string& configPath) {
  RegistryKey key(Registry().c_str());
  key.Open(1, RegistryRoot::kLocalMachine, kRegistryKeyPath);
  if (key.SetStringValue(kConfigFileValue, configPath.c_str()) == 0) {
    Fail("cannot write the registry value", "");
  }
}

// Empties the request lists and checks that the shared objects are as the
// program built them.
inline void ResetProgramState(const std::string& response) {
  if (CurrentApplication != nullptr) Fail("CurrentApplication outlived its object", response);
  if (!TakeOutput().empty()) Fail("text was written after the response went out", response);
  for (RequestParamList* list : {&FormParams(), &QueryParams(), &CookieParams()}) {
    for (int i = list->GetCount(); i >= 1; --i) list->RemoveAt(i);
    if (list->Compact() != 0) Fail("a request list kept a parameter", response);
  }
  const RequestParam& emptyParam = EmptyRequestParam();
  if (emptyParam.GetName() != nullptr || emptyParam.GetCount() != 1 ||
      emptyParam.GetAt(1) != &EmptyRequestValue() || EmptyRequestValue().GetName() != nullptr) {
    Fail("the shared empty parameter or value was changed", response);
  }
}

}  // namespace fuzz_request
}  // namespace corvane

#endif  // CORVANE_PROGRAM_TESTING_FUZZ_REQUEST_SUPPORT_H_
