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
#include "edit/registry_key.h"
#include "program/testing/fuzz_request_support.h"
#include "base/text_functions.h"
#include "config/placeholders.h"
#include "edit/edit_settings.h"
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

using fuzz_request::Fail;

// The environment a request may set; everything else stays unset.
const char* const kEnvironment[] = {
    "REQUEST_METHOD", "QUERY_STRING", "CONTENT_LENGTH", "CONTENT_TYPE", "HTTP_COOKIE",
    "SCRIPT_NAME",    "HTTP_HOST",    "HTTP_ORIGIN",    "HTTP_REFERER", "HTTP_SEC_FETCH_SITE",
    "SERVER_NAME",    "SERVER_PORT",  "REMOTE_ADDR",    "PATH_INFO",    "HTTPS",
    "REQUEST_SCHEME", "REMOTE_USER",
};

std::string gDirectory;  // the scratch directory
// The edit layer's settings of every run: the scratch registry.
EditSettings gSettings;
std::string gConfigPath;
fuzz_request::ResponseCapture gCapture;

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

// A fresh scratch directory for one request: registry and configuration
// as `setup` asks, and nothing that an earlier request left.
void PrepareScratch(const std::string& setup) {
  fuzz_scratch::RemoveTree(gDirectory);
  if (mkdir(gDirectory.c_str(), 0700) != 0) Fail("cannot make the scratch directory", "");
  if (setup == "no-registry") return;
  fuzz_request::RegisterConfig(gConfigPath);
  if (setup == "missing-file") return;
  if (setup == "empty-file") {
    fuzz_request::WriteFile(gConfigPath, "", 0);
  } else {
    fuzz_request::WriteFile(gConfigPath, fuzz_request::kDemoConfig,
                            sizeof fuzz_request::kDemoConfig - 1);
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
  static char program[] = "corvane-admin";
  static char* argv[] = {program, nullptr};
  return gCapture.Take(body, [] {
    // As the program does: the request is read before the application
    // takes the configuration's lock.
    ReadRequest();
    AdminApplication application(gSettings);
    return RunApplication(1, argv, environ);
  });
}

// Aborts unless `response` starts with a well-formed header block, and a
// page ends the page frame and holds no request text unescaped.
void CheckResponse(const std::string& response) {
  std::string contentType;
  int status = 0;
  const std::string body = fuzz_request::CheckHeaderBlock(response, &contentType, &status);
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

// The configuration file that the registry names now, or "" when none.
std::string RegisteredPath() {
  RegistryKey key(fuzz_request::Registry().c_str());
  if (key.OpenForRead(RegistryRoot::kLocalMachine, kRegistryKeyPath) == 0) return "";
  char* value = key.ReadValue(kConfigFileValue);
  const std::string path = value != nullptr ? value : "";
  ReleaseText(value);
  return path;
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
  fuzz_request::Registry() = gDirectory + "/registry";
  gSettings.registry = fuzz_request::Registry();
  fuzz_request::TargetName() = "request_fuzz";
  gCapture.Open();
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
  fuzz_request::ResetProgramState(response);
  CheckResponse(response);
  fuzz_request::CheckConfigFile(gConfigPath, response);
  const std::string registered = RegisteredPath();
  if (registered != gConfigPath && StartsInScratch(registered)) {
    fuzz_request::CheckConfigFile(registered, response);
  }
  return 0;
}
