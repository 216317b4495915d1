// Fuzz target for the JSON API's request bodies, run in-process through the
// API as the program runs it.
//
// Input: the first byte picks one of the writes in kWrites (the digits
// "0" to "9" the write of that index, any other byte its value modulo
// their number); the rest is the body, sent as application/json with
// "If-Match: *", so that a body the checks let through is saved.
//
// Each run gets a fresh scratch directory holding the registry and the
// demo configuration (fuzz_request_support.h), the history still empty. The response
// must be a well-formed header block with a JSON content type and a body
// that is one JSON object; a problem has the RFC 9457 members; a status
// outside what the writes answer, or a 500, is a finding. A refused write
// leaves the file byte for byte as it was; a saved one leaves a file that
// reads back whole, as the writer writes it.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <rapidjson/document.h>

#include "api/api_application.h"
#include "program/testing/fuzz_request_support.h"
#include "config/placeholders.h"
#include "edit/edit_settings.h"
#include "config/testing/fuzz_scratch.h"
#include "request/output.h"
#include "request/request_param.h"

namespace corvane {
namespace {

using fuzz_request::Fail;

struct Write {
  const char* method;
  const char* path;
  const char* query;
};
const Write kWrites[] = {
    {"PUT", "/api/v1/general", ""},
    {"POST", "/api/v1/sites", ""},
    {"PATCH", "/api/v1/site", "site=shop.test"},
    {"DELETE", "/api/v1/site", "site=docs.test%7C8080%2Fmanual"},
    {"POST", "/api/v1/mirrors", "site=shop.test"},
    {"PATCH", "/api/v1/mirror", "site=shop.test&mirror=m1.shop.test%7C8080"},
    {"DELETE", "/api/v1/mirror", "site=shop.test&mirror=m2.shop.test"},
    {"POST", "/api/v1/history/0/restore", ""},
    {"PATCH", "/api/v1/site", "site=caf%5CxE9.test"},
    {"POST", "/api/v1/changes", ""},
};
constexpr std::size_t kWriteCount = sizeof kWrites / sizeof kWrites[0];

// The statuses a write with "If-Match: *" may answer: saved, added,
// refused by a check (400), not there (404), taken or read in part (409),
// too large (413).
bool IsExpectedStatus(int status) {
  for (int expected : {200, 201, 400, 404, 409, 413}) {
    if (status == expected) return true;
  }
  return false;
}

std::string gDirectory;
// The edit layer's settings of every run: the scratch registry.
EditSettings gSettings;
std::string gConfigPath;
fuzz_request::ResponseCapture gCapture;

void PrepareScratch() {
  fuzz_scratch::RemoveTree(gDirectory);
  if (mkdir(gDirectory.c_str(), 0700) != 0) Fail("cannot make the scratch directory", "");
  fuzz_request::RegisterConfig(gConfigPath);
  fuzz_request::WriteFile(gConfigPath, fuzz_request::kDemoConfig,
                          sizeof fuzz_request::kDemoConfig - 1);
}

void SetEnvironment(const Write& write, std::size_t length) {
  setenv("REQUEST_METHOD", write.method, 1);
  setenv("PATH_INFO", write.path, 1);
  setenv("QUERY_STRING", write.query, 1);
  setenv("CONTENT_LENGTH", std::to_string(length).c_str(), 1);
  setenv("CONTENT_TYPE", "application/json", 1);
  setenv("HTTP_IF_MATCH", "*", 1);
  setenv("REMOTE_USER", "fuzz", 1);
  setenv("SCRIPT_NAME", "/cgi-bin/corvane-admin", 1);
}

// Aborts unless `response` is a JSON answer the writes may give.
void CheckResponse(const std::string& response) {
  std::string contentType;
  int status = 0;
  const std::string body = fuzz_request::CheckHeaderBlock(response, &contentType, &status);
  if (!IsExpectedStatus(status)) Fail("a status a write does not answer", response);
  const bool problem = status >= 400;
  if (contentType != (problem ? "application/problem+json" : "application/json")) {
    Fail("the content type does not fit the status", response);
  }
  rapidjson::Document json;
  json.Parse<rapidjson::kParseValidateEncodingFlag>(body.c_str(), body.size());
  if (json.HasParseError() || !json.IsObject()) Fail("the body is not a JSON object", response);
  if (problem) {
    if (!json.HasMember("status") || !json["status"].IsInt() || json["status"].GetInt() != status ||
        !json.HasMember("detail") || !json["detail"].IsString() || !json.HasMember("title")) {
      Fail("a problem without its members", response);
    }
  } else if (!json.HasMember("version")) {
    Fail("a saved change without its version", response);
  }
}

}  // namespace
}  // namespace corvane

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  using namespace corvane;
  fuzz_request::TargetName() = "api_body_fuzz";
  BuildConfigPlaceholders();
  BuildRequestLists();
  gDirectory = fuzz_scratch::Make("corvane-api-body-fuzz");
  if (gDirectory.empty()) Fail("no scratch directory", "");
  gConfigPath = gDirectory + "/corvane.cfg";
  fuzz_request::Registry() = gDirectory + "/registry";
  gSettings.registry = fuzz_request::Registry();
  // The history stays small: every run starts it anew.
  gSettings.history.versions = 5;
  gCapture.Open();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  if (size == 0) return -1;
  // A digit picks the write of its index, any other byte its value's.
  const std::size_t pick = data[0] >= '0' && data[0] <= '9' ? data[0] - '0' : data[0];
  const Write& write = kWrites[pick % kWriteCount];
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  PrepareScratch();
  SetEnvironment(write, body.size());
  const std::string response = gCapture.Take(body, [] {
    ApiRequest api(gSettings);
    const int result = api.Run();
    FlushOutput();
    return result;
  });
  if (const char* show = std::getenv("CORVANE_FUZZ_SHOW"); show != nullptr && *show == '1') {
    std::fprintf(stderr, "%s\n", response.c_str());
  }
  fuzz_request::ResetProgramState(response);
  CheckResponse(response);
  const std::string content = fuzz_scratch::ReadWholeFile(gConfigPath);
  if (response.find("\nStatus: 4") != std::string::npos && content != fuzz_request::kDemoConfig) {
    Fail("a refused write changed the file", response);
  }
  fuzz_request::CheckConfigFile(gConfigPath, response);
  return 0;
}
