// The JSON API's changes: a body of JSON, checked field by field, applied
// through the pages' own submit when If-Match names the current version.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "admin/admin_application.h"
#include "admin/api_application.h"
#include "admin/api_json.h"
#include "admin/input_checks.h"
#include "admin/messages.h"
#include "history/version_store.h"
#include "request/cgi_application.h"
#include "request/request_param.h"
#include "request/request_reader.h"
#include "base/text_functions.h"

namespace corvane {

using namespace api;

namespace {

// The largest request body taken: the general options fit many times.
constexpr int kMostBody = 65536;

constexpr char kMsgNotJson[] =
    "A change is sent as JSON, with Content-Type: application/json - nothing was changed.";
constexpr char kMsgNoIfMatch[] =
    "A change must send If-Match with the ETag of the configuration it changes - nothing was "
    "changed.";
constexpr char kMsgStale[] =
    "The configuration has changed since it was read: read it again, with its new ETag - "
    "nothing was changed.";
constexpr char kMsgBodyTooLarge[] =
    "The request body may be at most %d bytes - nothing was changed.";
constexpr char kMsgBodyCut[] =
    "The request body is shorter than its Content-Length - nothing was changed.";
constexpr char kMsgNotJsonText[] =
    "The request body is not JSON (%s at byte %zu) - nothing was changed.";
constexpr char kMsgNotObject[] =
    "The request body must be a JSON object of the general options - nothing was changed.";
constexpr char kMsgUnknownField[] = "There is no such field in the general options: %.200s";
constexpr char kMsgFieldTwice[] = "The field %s is given twice!";
constexpr char kMsgNotBoolean[] = "The field %s must be true or false!";
constexpr char kMsgNotText[] = "The field %s must be a text without zero characters!";
constexpr char kMsgFieldMissing[] =
    "The field %s is missing: PUT sends all the general options - nothing was changed.";

// True when the If-Match header `header` names `tag`: one of its
// comma-separated tags is it, or it is "*".
bool IfMatches(const char* header, const char* tag) {
  const char* p = header;
  const std::size_t length = std::strlen(tag);
  while (*p != '\0') {
    while (*p == ' ' || *p == '\t' || *p == ',') ++p;
    const char* start = p;
    while (*p != '\0' && *p != ',' && *p != ' ' && *p != '\t') ++p;
    const std::size_t size = static_cast<std::size_t>(p - start);
    if (size == 1 && *start == '*') return true;
    if (length > 0 && size == length && std::strncmp(start, tag, size) == 0) return true;
  }
  return false;
}

// True when CONTENT_TYPE is application/json, parameters aside.
bool IsJsonBody() {
  const char* type = std::getenv("CONTENT_TYPE");
  if (type == nullptr) return false;
  const std::size_t length = sizeof kJson - 1;
  return strncasecmp(type, kJson, length) == 0 &&
         (type[length] == '\0' || type[length] == ';' || type[length] == ' ');
}

// Appends `text` to `form` as a form field's value, percent-encoded.
void AppendFormValue(char* form, std::size_t size, const char* text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::size_t used = std::strlen(form);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
       *p != '\0' && used + 4 < size; ++p) {
    form[used++] = '%';
    form[used++] = kHex[*p >> 4];
    form[used++] = kHex[*p & 0xF];
  }
  form[used] = '\0';
}

// Reads the request body (CONTENT_LENGTH bytes of standard input) as one
// JSON object into `request`; answers false after the problem is answered.
bool ReadJsonObject(rapidjson::Document* request) {
  const int length = ParseContentLength(std::getenv("CONTENT_LENGTH"));
  if (length > kMostBody) {
    char detail[128];
    std::snprintf(detail, sizeof detail, kMsgBodyTooLarge, kMostBody);
    RespondProblem(413, detail, nullptr, nullptr);
    return false;
  }
  static char text[kMostBody];
  const std::size_t got = std::fread(text, 1, static_cast<std::size_t>(length), stdin);
  if (got != static_cast<std::size_t>(length)) {
    RespondProblem(400, kMsgBodyCut, nullptr, nullptr);
    return false;
  }
  // Iterative: no nesting, however deep, can exhaust the stack.
  request->Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(text, got);
  if (request->HasParseError()) {
    char detail[256];
    std::snprintf(detail, sizeof detail, kMsgNotJsonText,
                  rapidjson::GetParseError_En(request->GetParseError()), request->GetErrorOffset());
    RespondProblem(400, detail, nullptr, nullptr);
    return false;
  }
  if (!request->IsObject()) {
    RespondProblem(400, kMsgNotObject, nullptr, nullptr);
    return false;
  }
  return true;
}

// The general options as a PUT sends them.
struct GeneralFields {
  bool disabled = false;
  const char* logFile = nullptr;
  const char* allDisabledPage = nullptr;
};

constexpr const char* kGeneralFields[] = {"disabled", "logFile", "allDisabledPage"};
constexpr int kGeneralFieldCount = sizeof kGeneralFields / sizeof kGeneralFields[0];

// Takes the general options out of `request`: every field once, of its
// type, no other, and paths the file can hold; answers false after the
// problem is answered.
bool TakeGeneralFields(const rapidjson::Document& request, GeneralFields* out) {
  const rapidjson::Value* values[kGeneralFieldCount] = {};
  for (auto member = request.MemberBegin(); member != request.MemberEnd(); ++member) {
    const char* name = member->name.GetString();
    int field = 0;
    while (field < kGeneralFieldCount &&
           (std::strcmp(name, kGeneralFields[field]) != 0 ||
            member->name.GetStringLength() != std::strlen(kGeneralFields[field]))) {
      ++field;
    }
    if (field == kGeneralFieldCount) {
      RespondProblemWith(400, kMsgUnknownField, name, name);
      return false;
    }
    const char* fieldName = kGeneralFields[field];
    if (values[field] != nullptr) {
      RespondProblemWith(400, kMsgFieldTwice, fieldName, fieldName);
      return false;
    }
    const rapidjson::Value& value = member->value;
    if (field == 0 && !value.IsBool()) {
      RespondProblemWith(400, kMsgNotBoolean, fieldName, fieldName);
      return false;
    }
    if (field > 0 &&
        (!value.IsString() || std::strlen(value.GetString()) != value.GetStringLength())) {
      RespondProblemWith(400, kMsgNotText, fieldName, fieldName);
      return false;
    }
    values[field] = &value;
  }
  for (int field = 0; field < kGeneralFieldCount; ++field) {
    if (values[field] == nullptr) {
      RespondProblemWith(400, kMsgFieldMissing, kGeneralFields[field], kGeneralFields[field]);
      return false;
    }
  }
  out->disabled = values[0]->GetBool();
  out->logFile = values[1]->GetString();
  out->allDisabledPage = values[2]->GetString();
  const char* refusal = CheckPathInput(out->logFile, PathField::kLogFile);
  const char* refused = kGeneralFields[1];
  if (refusal == nullptr) {
    refusal = CheckPathInput(out->allDisabledPage, PathField::kErrorPage);
    refused = kGeneralFields[2];
  }
  if (refusal != nullptr) {
    RespondProblem(400, refusal, refused, nullptr);
    return false;
  }
  return true;
}

// Puts `fields` into the request's form list as the general options form
// posts them; false when memory runs out.
bool PostGeneralForm(const GeneralFields& fields) {
  const std::size_t formSize =
      3 * (std::strlen(fields.logFile) + std::strlen(fields.allDisabledPage)) + 64;
  char* form = AllocateText(formSize);
  if (form == nullptr) return false;
  std::snprintf(form, formSize, "%sLogFile=", fields.disabled ? "Disable=ON&" : "");
  AppendFormValue(form, formSize, fields.logFile);
  std::strcat(form, "&E_AllDisabled_File=");
  AppendFormValue(form, formSize, fields.allDisabledPage);
  TextSource formText(form);
  ItemReader formReader(formText, kFormSeparator);
  StoreItems(formReader, FormParams(), 0);
  ReleaseText(form);
  return true;
}

// The answer to a saved change of the general options: what is stored, the
// version that records it, and why it was not recorded when it was not.
void RespondSavedGeneral(AdminApplication& application, const char* tag) {
  rapidjson::StringBuffer body;
  JsonWriter json(body);
  json.StartObject();
  json.Key("general");
  General(json, *application.Config());
  json.Key("version");
  const long long newest = application.History() != nullptr ? application.History()->Newest() : -1;
  if (newest >= 0) {
    json.Int64(newest);
  } else {
    json.Null();
  }
  if (application.HistoryNote()[0] != '\0') ShownMember(json, "note", application.HistoryNote());
  json.EndObject();
  Respond(200, kJson, body, tag, nullptr);
}

}  // namespace

void ApiRequest::PutGeneral() {
  // Checked before anything is read: a form on another site cannot send
  // this type without the browser asking first, and the tool grants no
  // cross-origin access.
  if (!IsJsonBody()) {
    RespondProblem(415, kMsgNotJson, nullptr, nullptr);
    return;
  }
  const char* ifMatch = std::getenv("HTTP_IF_MATCH");
  if (ifMatch == nullptr || ifMatch[0] == '\0') {
    RespondProblem(428, kMsgNoIfMatch, nullptr, nullptr);
    return;
  }
  rapidjson::Document request;
  GeneralFields fields;
  if (!ReadJsonObject(&request) || !TakeGeneralFields(request, &fields)) return;

  // From here on as the pages' submit: the lock held exclusively from
  // before the load until the response is written, so that the version
  // check and the save are one step.
  application_ = new (std::nothrow) AdminApplication(kActionDoGeneral);
  AdminApplication* application = application_;
  if (application == nullptr || !application->IsLoaded()) {
    const int code = application != nullptr ? application->ErrorCode() : kErrorConfigNotLoaded;
    RespondProblem(503, FindErrorMessage(code), nullptr, nullptr);
    return;
  }
  TagOf(application->ConfigPath(), application->History(), tag_, sizeof tag_);
  if (!IfMatches(ifMatch, tag_)) {
    RespondProblem(412, kMsgStale, nullptr, nullptr, tag_);
    return;
  }
  if (!PostGeneralForm(fields)) {
    RespondProblem(503, kMsgInitFailure, nullptr, nullptr);
    return;
  }
  switch (application->ApplyApiChange(kActionDoGeneral, FormParams(), QueryParams())) {
    case AdminApplication::ApiOutcome::kBusy:
      RespondProblem(503, application->StatusMessage(), nullptr, nullptr);
      break;
    case AdminApplication::ApiOutcome::kReadInPart:
      RespondProblem(409, application->StatusMessage(), nullptr, nullptr);
      break;
    case AdminApplication::ApiOutcome::kRefused:
      // The input passed the checks above: the save itself failed.
      RespondProblem(500, application->StatusMessage(), nullptr, nullptr);
      break;
    case AdminApplication::ApiOutcome::kSaved:
      TagOf(application->ConfigPath(), application->History(), tag_, sizeof tag_);
      RespondSavedGeneral(*application, tag_);
      break;
  }
}

}  // namespace corvane
