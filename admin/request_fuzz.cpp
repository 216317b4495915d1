// Fuzz target for a whole request to the administration tool, run in-process
// through the real program entry, as the web server would start it.
//
// Input: header lines "NAME=value" up to the first empty line, then the
// form body (standard input). NAME is one of kEnvironment; other lines are
// ignored; without a CONTENT_LENGTH line the body's length is announced.
// "@DIR@" anywhere stands for the scratch directory, so that a request can
// name configuration files there. The line "SETUP=..." picks the
// installation the request meets: "no-registry", "missing-file",
// "empty-file", or (anything else) the demo configuration. A request whose
// Config field names a file outside the scratch directory is not run: a
// DoConfig creates the file it names.
//
// Each run gets a fresh scratch directory (registry and configuration), a
// fresh application object and empty request lists. The response must be a
// well-formed header block ("Name: value" lines, one of them Content-Type,
// then an empty line; a Content-Length matches the body), a page must end
// the page frame, no request text may reach the page unescaped (the marker
// "<fuzz"), the program-wide objects must be back as they were, and the
// configuration file must read back whole, exactly as the writer writes it.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "admin/admin_application.h"
#include "admin/registry_key.h"
#include "base/text_functions.h"
#include "config/placeholders.h"
#include "config/section.h"
#include "config/testing/fuzz_scratch.h"
#include "request/cgi_application.h"
#include "request/output.h"
#include "request/program_entry.h"
#include "request/request_param.h"
#include "request/request_reader.h"

extern char** environ;

namespace corvane {
namespace {

// The environment a request may set; everything else stays unset.
const char* const kEnvironment[] = {
    "REQUEST_METHOD", "QUERY_STRING",   "CONTENT_LENGTH",       "CONTENT_TYPE",
    "HTTP_COOKIE",    "SCRIPT_NAME",    "HTTP_HOST",            "HTTP_ORIGIN",
    "HTTP_REFERER",   "HTTP_SEC_FETCH_SITE", "SERVER_NAME",     "SERVER_PORT",
    "REMOTE_ADDR",    "PATH_INFO",      "HTTPS",                "REQUEST_SCHEME",
    "REMOTE_USER",
};

const char kDemoConfig[] =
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
    "} REDIRLIST;\n";

std::string gDirectory;  // the scratch directory
std::string gConfigPath;
int gOutput = -1;        // memory file that receives standard output
int gSavedStdout = -1;

[[noreturn]] void Fail(const char* what, const std::string& response) {
  std::fprintf(stderr, "request_fuzz: %s\n--- response (%zu bytes) ---\n%.2000s\n---\n", what,
               response.size(), response.c_str());
  std::abort();
}

// The request lists' bytes, from memory, as many as the announced length.
class MemorySource : public ByteSource {
 public:
  MemorySource(const std::string& bytes, int length)
      : bytes_(bytes), left_(length < 0 ? 0 : static_cast<std::size_t>(length)) {}
  int Next() override {
    if (position_ >= bytes_.size() || left_ == 0) return -1;
    --left_;
    return static_cast<unsigned char>(bytes_[position_++]);
  }

 private:
  const std::string& bytes_;
  std::size_t left_;
  std::size_t position_ = 0;
};

struct Request {
  std::vector<std::pair<std::string, std::string>> environment;
  std::string setup;
  std::string body;
};

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

Request Decode(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  ReplaceAll(input, "@DIR@", gDirectory);
  Request request;
  std::size_t at = 0;
  while (at < input.size()) {
    std::size_t end = input.find('\n', at);
    if (end == std::string::npos) end = input.size();
    const std::string line = input.substr(at, end - at);
    at = end + 1;
    if (line.empty()) break;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (name == "SETUP") request.setup = value;
    for (const char* known : kEnvironment) {
      if (name == known) request.environment.emplace_back(name, value);
    }
  }
  if (at < input.size()) request.body = input.substr(at);
  // Without a CONTENT_LENGTH line the body's own length is announced (an
  // empty value stands for a request that announces nothing).
  bool announced = false;
  for (const auto& item : request.environment) announced |= item.first == "CONTENT_LENGTH";
  if (!announced && !request.body.empty()) {
    request.environment.emplace_back("CONTENT_LENGTH", std::to_string(request.body.size()));
  }
  return request;
}

const char* Setting(const Request& request, const char* name) {
  const char* found = nullptr;
  for (const auto& item : request.environment) {
    if (item.first == name) found = item.second.c_str();
  }
  return found;
}

// True when `path` names something inside the scratch directory.
bool StartsInScratch(const std::string& path) {
  return path.compare(0, gDirectory.size() + 1, gDirectory + "/") == 0 &&
         path.find("/..") == std::string::npos;
}

// True when a DoConfig of this request can only touch the scratch
// directory: the Config field, read as the program reads it, names a file
// inside it, or is absent.
bool StaysInScratch(const Request& request) {
  RequestParamList form;
  const char* length = Setting(request, "CONTENT_LENGTH");
  MemorySource body(request.body, ParseContentLength(length != nullptr ? length : nullptr));
  ItemReader reader(body, kFormSeparator);
  StoreItems(reader, form, 0);
  return form.Find("Config") == nullptr || StartsInScratch(form.GetParam("Config").GetText());
}

void WriteFile(const std::string& path, const char* text, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) Fail(("cannot write " + path).c_str(), "");
  std::fwrite(text, 1, size, file);
  std::fclose(file);
}

// A fresh scratch directory for one request: registry and configuration
// as `setup` asks, and nothing that an earlier request left.
void PrepareScratch(const std::string& setup) {
  fuzz_scratch::RemoveTree(gDirectory);
  if (mkdir(gDirectory.c_str(), 0700) != 0) Fail("cannot make the scratch directory", "");
  if (setup == "no-registry") return;
  RegistryKey key;
  key.Open(1, RegistryRoot::kLocalMachine, kRegistryKeyPath);
  if (key.SetStringValue(kConfigFileValue, gConfigPath.c_str()) == 0) {
    Fail("cannot write the registry value", "");
  }
  if (setup == "missing-file") return;
  if (setup == "empty-file") {
    WriteFile(gConfigPath, "", 0);
  } else {
    WriteFile(gConfigPath, kDemoConfig, sizeof kDemoConfig - 1);
  }
}

void SetEnvironment(const Request& request) {
  for (const char* name : kEnvironment) unsetenv(name);
  for (const auto& item : request.environment) {
    setenv(item.first.c_str(), item.second.c_str(), 1);
  }
}

// Runs the program entry with `body` as standard input; answers what it
// wrote to standard output.
std::string RunEntry(const std::string& body) {
  const int in = memfd_create("request-body", 0);
  if (in < 0 || write(in, body.data(), body.size()) != static_cast<ssize_t>(body.size()) ||
      lseek(in, 0, SEEK_SET) != 0) {
    Fail("cannot prepare standard input", "");
  }
  std::FILE* bodyStream = fdopen(in, "rb");
  if (bodyStream == nullptr) Fail("cannot open standard input", "");
  std::FILE* savedStdin = stdin;
  stdin = bodyStream;
  if (ftruncate(gOutput, 0) != 0 || lseek(gOutput, 0, SEEK_SET) != 0 ||
      dup2(gOutput, STDOUT_FILENO) < 0) {
    Fail("cannot capture standard output", "");
  }

  static char program[] = "corvane-admin";
  static char* argv[] = {program, nullptr};
  int result;
  {
    // As the program does: the request is read before the application
    // takes the configuration's lock.
    ReadRequest();
    AdminApplication application;
    result = RunApplication(1, argv, environ);
  }

  dup2(gSavedStdout, STDOUT_FILENO);
  stdin = savedStdin;
  std::fclose(bodyStream);

  std::string response;
  const off_t size = lseek(gOutput, 0, SEEK_END);
  response.resize(static_cast<std::size_t>(size));
  if (size > 0 && pread(gOutput, &response[0], response.size(), 0) != size) {
    Fail("cannot read the response back", "");
  }
  if (result != 0) Fail("the program entry answered non-zero", response);
  return response;
}

bool IsTokenChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Aborts unless `response` starts with a well-formed header block.
void CheckResponse(const std::string& response) {
  std::size_t at = 0;
  std::string contentType;
  long long contentLength = -1;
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
    if (name == "Content-Type") contentType = value;
    if (name == "Content-Length") {
      if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
        Fail("Content-Length is not a number", response);
      }
      contentLength = std::stoll(value);
    }
  }
  if (contentType.empty()) Fail("no Content-Type line", response);
  const std::string body = response.substr(at);
  if (contentLength >= 0 && static_cast<long long>(body.size()) != contentLength) {
    Fail("Content-Length differs from the body", response);
  }
  if (contentType == "text/html; charset=utf-8") {
    const std::string end = "</html>\n";
    if (body.size() < end.size() || body.compare(body.size() - end.size(), end.size(), end) != 0) {
      Fail("the page does not end with the page frame", response);
    }
    for (std::size_t p = body.find('<'); p != std::string::npos; p = body.find('<', p + 1)) {
      if (strncasecmp(body.c_str() + p, "<fuzz", 5) == 0) {
        Fail("request text reached the page unescaped", response);
      }
    }
  }
}

// `content` without the lines of empty string values ("(string)Log="): the
// writer writes an empty string so, and the reader reads such a line as no
// value, so the next save leaves it out.
std::string WithoutEmptyStrings(const std::string& content) {
  std::string kept;
  std::size_t at = 0;
  while (at < content.size()) {
    std::size_t end = content.find('\n', at);
    end = end == std::string::npos ? content.size() : end + 1;
    const std::string line = content.substr(at, end - at);
    at = end;
    const std::size_t start = line.find_first_not_of(' ');
    const bool emptyString = start != std::string::npos &&
                             line.compare(start, 8, "(string)") == 0 &&
                             line.find('=') == line.size() - 2 && line.back() == '\n';
    if (!emptyString) kept += line;
  }
  return kept;
}

// Aborts unless the configuration file at `path` (when it is a regular
// file) reads back whole and is byte for byte what the writer writes for
// the tree read from it (empty strings aside): whatever a request did, the
// file stays sound.
void CheckConfigFile(const std::string& path, const std::string& response) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  const std::string content = fuzz_scratch::ReadWholeFile(path);
  Section tree(kBoundToFile, path.c_str(), 0);
  if (tree.Load() == 0) Fail("the configuration file does not open", response);
  if (tree.IsReadWhole() == 0) Fail("the configuration file does not read back whole", response);
  if (tree.Save() == 0) Fail("the configuration file read back does not save", response);
  if (fuzz_scratch::ReadWholeFile(path) != WithoutEmptyStrings(content)) {
    Fail("the configuration file is not as the writer writes it", response);
  }
}

// The configuration file that the registry names now, or "" when none.
std::string RegisteredPath() {
  RegistryKey key;
  if (key.OpenForRead(RegistryRoot::kLocalMachine, kRegistryKeyPath) == 0) return "";
  char* value = key.ReadValue(kConfigFileValue);
  const std::string path = value != nullptr ? value : "";
  ReleaseText(value);
  return path;
}

// Empties the request lists and checks that the shared objects are as the
// program built them.
void ResetProgramState(const std::string& response) {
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

}  // namespace
}  // namespace corvane

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  using namespace corvane;
  BuildConfigPlaceholders();
  BuildRequestLists();
  gDirectory = fuzz_scratch::Make("corvane-request-fuzz");
  if (gDirectory.empty()) Fail("no scratch directory", "");
  gConfigPath = gDirectory + "/corvane.cfg";
  setenv("CORVANE_REGISTRY", (gDirectory + "/registry").c_str(), 1);
  gOutput = memfd_create("response", 0);
  gSavedStdout = dup(STDOUT_FILENO);
  if (gOutput < 0 || gSavedStdout < 0) Fail("cannot set up output capture", "");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  const Request request = Decode(data, size);
  // A DoConfig may create the file it names: never outside the scratch
  // directory.
  if (!StaysInScratch(request)) return -1;
  PrepareScratch(request.setup);
  SetEnvironment(request);
  const std::string response = RunEntry(request.body);
  // CORVANE_FUZZ_SHOW=1 shows each response, to check a seed by eye.
  if (const char* show = std::getenv("CORVANE_FUZZ_SHOW"); show != nullptr && *show == '1') {
    std::fprintf(stderr, "%s\n", response.c_str());
  }
  ResetProgramState(response);
  CheckResponse(response);
  CheckConfigFile(gConfigPath, response);
  const std::string registered = RegisteredPath();
  if (registered != gConfigPath && StartsInScratch(registered)) {
    CheckConfigFile(registered, response);
  }
  return 0;
}
